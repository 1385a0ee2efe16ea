/*
 * Converts a box drawn on a page into a stored spot, and decides which looks Home offers. spot()
 * snaps the corner first and derives alignment and fractions from the result; starter() takes a
 * look from homeStyles(), which shares its test with hiddenOnHome().
 */
#include "widgets/TileGrid.h"

#include "themes/WidgetSpot.h"
#include "widgets/WidgetScreen.h"

#include <cmath>

namespace ovra {

namespace {

// The grid line nearest `edge` along one side of `page`, kept inside the band where it fits.
double snapped(double edge, double length, double page)
{
    using namespace TileGrid;
    // Half the remainder goes on each side: a 1000 page has m = 20 and lines at 28, 108, 188, so
    // an edge at 100 moves to 108.
    double m = std::fmod(page, pitch) / 2;
    double line = m + std::round((edge - inset - m) / pitch) * pitch + inset;
    // A 200 long box at 828 would pass the band's end at 972 and moves back to 748. One longer
    // than the band stops at the first line and overruns the end.
    while (line + length > page - m - inset + bandTolerance && line - pitch >= m + inset - bandTolerance)
        line -= pitch;
    while (line < m + inset - bandTolerance)
        line += pitch;
    return line;
}

} // namespace

WidgetSpot TileGrid::spot(const WidgetSpot& spot, Rect box, Size page)
{
    // Written as a negation so that NaN is turned away too.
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
        // The stored x is the aligned edge: left 748 and width 200 on a 1000 page give 0.948.
        anchor = left + box.width;
    } else {
        out.align = "center";
        anchor = left + box.width / 2;
    }
    out.x = anchor / page.width;
    out.y = top / page.height;
    return out;
}

namespace {

bool hiddenPair(WidgetKind kind, const std::string& look)
{
    return (kind == WidgetKind::Time && look == "clock") || (kind == WidgetKind::Meetings && look == "list");
}

} // namespace

bool TileGrid::hiddenOnHome(const WidgetSpot& spot) { return hiddenPair(spot.kind, spot.look()); }

std::vector<std::string> TileGrid::homeStyles(WidgetKind kind)
{
    std::vector<std::string> out;
    for (const std::string& look : WidgetOptions::styles(kind))
        if (!hiddenPair(kind, look))
            out.push_back(look);
    return out;
}

WidgetSpot TileGrid::starter(WidgetKind kind, WidgetScreen screen)
{
    const std::vector<std::string>& styles = WidgetOptions::styles(kind);
    std::vector<std::string> choices = screen == WidgetScreen::Home ? homeStyles(kind) : styles;
    std::optional<std::string> look;
    if (!choices.empty() && (styles.empty() || choices.front() != styles.front()))
        look = choices.front();
    WidgetSpot spot(kind, std::move(look), 0.06, 0.08);
    spot.size = 1;
    spot.align = "leading";
    spot.show = SceneWhere::Both;
    return spot;
}

} // namespace ovra
