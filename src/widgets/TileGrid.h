#pragma once

#include "platform/Geometry.h"

#include <string>
#include <vector>

namespace ovra {

enum class WidgetKind;
enum class WidgetScreen;
struct WidgetSpot;

// The page's 80-point grid: a frame drawn on a page becomes a stored spot.
namespace TileGrid {

constexpr double pitch = 80;
constexpr double inset = 8;
constexpr double bandTolerance = 0.5;
// Centre fractions below `leadingZone` are leading (or top), above `trailingZone` trailing (or
// bottom), the rest, both ends included, centre.
constexpr double leadingZone = 0.36;
constexpr double trailingZone = 0.64;

// The spot re-expressed for `box` on a page: origin snapped to the grid, alignment and fractional
// position derived anew; the box's size is not written.
WidgetSpot spot(const WidgetSpot& spot, Rect box, Size page);
// Whether the Home page leaves this widget to its own clock or meetings list: a time widget showing
// the clock, a meetings widget showing the list. Home boards keep them; Home doesn't draw them.
bool hiddenOnHome(const WidgetSpot& spot);
// The looks a widget of the kind may take on Home: its style list without the hidden ones, in order.
std::vector<std::string> homeStyles(WidgetKind kind);
// A new widget of the kind, near the page's top left corner: it stores the first look it may take
// on that screen only when that isn't the kind's default.
WidgetSpot starter(WidgetKind kind, WidgetScreen screen);

} // namespace TileGrid

} // namespace ovra
