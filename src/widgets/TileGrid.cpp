#include "widgets/TileGrid.h"

#include "themes/WidgetSpot.h"

#include <cmath>

namespace ovra {

namespace {

// The grid line nearest `edge` along one side of `page`, kept inside the band where it fits.
double snapped(double edge, double length, double page)
{
    using namespace TileGrid;
    double m = std::fmod(page, pitch) / 2;
    double line = m + std::round((edge - inset - m) / pitch) * pitch + inset;
    while (line + length > page - m - inset + bandTolerance && line - pitch >= m + inset - bandTolerance)
        line -= pitch;
    while (line < m + inset - bandTolerance)
        line += pitch;
    return line;
}

} // namespace

WidgetSpot TileGrid::spot(const WidgetSpot& spot, Rect box, Size page)
{
    if (!(page.width > 0) || !(page.height > 0))
        return spot;
    double left = snapped(box.x, box.width, page.width);
    double top = snapped(box.y, box.height, page.height);
    double centre = (left + box.width / 2) / page.width;
    WidgetSpot out = spot;
    double anchor = left;
    if (centre < leadingZone) {
        out.align = "leading";
    } else if (centre > trailingZone) {
        out.align = "trailing";
        anchor = left + box.width;
    } else {
        out.align = "center";
        anchor = left + box.width / 2;
    }
    out.x = anchor / page.width;
    out.y = top / page.height;
    return out;
}

bool TileGrid::hiddenOnHome(const WidgetSpot& spot)
{
    std::string look = spot.look();
    return (spot.kind == WidgetKind::Time && look == "clock") || (spot.kind == WidgetKind::Meetings && look == "list");
}

} // namespace ovra
