#pragma once

#include "themes/ThemeStyle.h"

#include <string>
#include <vector>

namespace ovra {

// The card grid's arithmetic for the layout handles and the point picker: half-cell snapping, the
// handles a style shows, and writing a dropped handle back into the style. Plain logic, no views.
namespace GridSnap {

inline constexpr double columns = 24;
inline constexpr double rows = 16;

struct Cell {
    double col = 0;
    double row = 0;
    bool operator==(const Cell&) const = default;
};

// One value on the half-cell grid: doubled, rounded half away from zero, halved, held in
// 0...limit; a value that isn't finite gives 0.
double snap(double value, double limit);
// A point of a W × H area on the grid; an area without width or height gives (0, 0).
Cell snap(double x, double y, double width, double height);

struct Handle {
    std::string id;      // "card", "block:<part>" or "widget:<index>"
    std::string symbol;
    double col = 0;
    double row = 0;
    bool operator==(const Handle&) const = default;
};

// The card's handle (classic with a placement), the grid blocks' (the starter grid without a
// stored one), then one per scene widget in list order.
std::vector<Handle> handles(const ThemeStyle& style);
// The style with the handle moved to the point; unknown ids, a widget index out of range or a card
// without a placement leave it as it was.
ThemeStyle commit(ThemeStyle style, const std::string& id, double col, double row);

} // namespace GridSnap

} // namespace ovra
