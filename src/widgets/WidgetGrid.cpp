/*
 * Fits widget boxes to the step grid and carries them from one page size to another. Lengths
 * become step counts by adding one gutter before dividing, since n steps contain only n − 1 inner
 * gutters. onGrid settles a widget's size, while adapted keeps its size and moves it relative to
 * the nearest edge or the centre.
 */
#include "widgets/WidgetGrid.h"

#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "themes/WidgetSpot.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

using namespace WidgetGrid;

// A length of 144 gives (144 + 16) / 80 = 2 steps.
double whole(double length) { return std::round((length + gutter) / step); }

// Steps along one side: the nearest whole count, within what the kind allows.
double steps(double length, double minimum, double maximum)
{
    // The minimum rounds up and the maximum down, so the result stays within both: limits of 100
    // and 300 allow 2 to 3 steps. When no whole count fits, the minimum wins, which also keeps the
    // clamp's bounds in order.
    double fewest = std::max(std::ceil((minimum + gutter) / step), 1.0);
    double most = std::max(std::floor((maximum + gutter) / step), fewest);
    double n = whole(length);
    // Clamping would let NaN through.
    if (!std::isfinite(n))
        n = fewest;
    return std::clamp(n, fewest, most);
}

} // namespace

WidgetSpot WidgetGrid::onGrid(const WidgetSpot& spot)
{
    auto [low, high] = WidgetSpot::sizeLimits(spot.kind, spot.look());
    // A widget without a width starts 4 steps wide.
    double width = steps(spot.w.value_or(4 * step - gutter), low.width, high.width);
    double height = 0;
    if (spot.h) {
        height = *spot.h;
    } else {
        // Rounds up so the natural content fits: 150 points need 3 steps, or 224, before the
        // kind's limits apply.
        double h = WidgetView::natural(spot).height * spot.size;
        height = std::ceil((h + gutter) / step) * step - gutter;
    }
    WidgetSpot out = spot;
    // adapted multiplies the box by `size`, so an old scale left here would enlarge the snapped
    // box.
    out.size = 1;
    out.w = step * width - gutter;
    out.h = step * steps(height, low.height, high.height) - gutter;
    return out;
}

WidgetSpot WidgetGrid::adapted(const WidgetSpot& spot, Size from, Size to)
{
    // Written as negations so that NaN sizes also leave the widget as it is.
    if (!(from.width > 0) || !(from.height > 0) || !(to.width > 0) || !(to.height > 0))
        return spot;
    if (std::abs(from.width - to.width) < 1 && std::abs(from.height - to.height) < 1)
        return spot;
    Size box = spot.w && spot.h ? Size{*spot.w, *spot.h} : WidgetView::natural(spot);
    box = {box.width * spot.size, box.height * spot.size};
    // `x` places the edge or centre that `align` names, so the left edge is worked out from it.
    double left = from.width * spot.x;
    if (spot.align == "trailing")
        left -= box.width;
    else if (spot.align == "center")
        left -= box.width / 2;
    double top = from.height * spot.y;

    // Keeps the distance to the aligned side: a trailing box with its left at 300 on a page 400
    // wide moves to 400 on one 500 wide.
    double newLeft = left;
    if (spot.align == "trailing")
        newLeft = to.width + left - from.width;
    else if (spot.align == "center")
        newLeft = to.width / 2 + left - from.width / 2;
    // The vertical band by the frame's centre, in the grid's zones.
    double centre = (top + box.height / 2) / from.height;
    // The middle band keeps its offset from the page's centre; the outer bands keep their distance
    // to the top or bottom.
    double newTop = to.height / 2 + top - from.height / 2;
    if (centre < TileGrid::leadingZone)
        newTop = top;
    else if (centre > TileGrid::trailingZone)
        newTop = to.height + top - from.height;
    return TileGrid::spot(spot, {newLeft, newTop, box.width, box.height}, to);
}

std::vector<WidgetSpot> WidgetGrid::adapted(const std::vector<WidgetSpot>& spots, std::optional<Size> from, Size to)
{
    if (!from)
        return spots;
    std::vector<WidgetSpot> out;
    out.reserve(spots.size());
    for (const WidgetSpot& s : spots)
        out.push_back(adapted(s, *from, to));
    return out;
}

std::string WidgetGrid::tiles(double length)
{
    // 304 points give 320 / 160 = "2", and 224 give "1.5".
    double q = (length + gutter) / tile;
    // The bound keeps the cast within the range of long long.
    if (q == std::floor(q) && std::abs(q) < 1e15)
        return std::to_string((long long)q);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", q);
    return text;
}

WidgetStyle WidgetGrid::look(const OverlayTheme& theme, const std::optional<WidgetStyle>& mine)
{
    WidgetStyle base;
    if (theme.scene && theme.scene->widgetStyle)
        base = *theme.scene->widgetStyle;
    return base.merged(mine);
}

} // namespace ovra
