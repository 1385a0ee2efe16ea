#pragma once

#include "platform/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

struct OverlayTheme;
struct WidgetSpot;
struct WidgetStyle;

// The grid rules of the user's boards: widget boxes go in steps of 80 points with 16-point gutters
// (n steps measure 80·n − 16), two steps make a tile.
namespace WidgetGrid {

constexpr double step = 80;
constexpr double gutter = 16;
constexpr double tile = 2 * step;

// The widget with its box snapped to whole steps within its kind's limits, and `size` 1.
WidgetSpot onGrid(const WidgetSpot& spot);
// The widget re-placed from a page of size `from` to one of size `to`.
WidgetSpot adapted(const WidgetSpot& spot, Size from, Size to);
// Each widget of a list re-placed; the list as it is when there is no source size.
std::vector<WidgetSpot> adapted(const std::vector<WidgetSpot>& spots, std::optional<Size> from, Size to);
// The size label of a length: "1", "1.5", "2".
std::string tiles(double length);
// The widget style in effect: the theme scene's, with each field the user set replacing it.
WidgetStyle look(const OverlayTheme& theme, const std::optional<WidgetStyle>& mine);

} // namespace WidgetGrid

} // namespace ovra
