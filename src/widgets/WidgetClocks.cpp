/*
 * Builds the clock, date and world clock faces. Clock and world clock each have one layout in two
 * forms: one draws a given moment, the other starts from the present and has timeText tick. The
 * world clock first filters its zones, then lets worldScale() choose between one and two columns,
 * drops the zones that don't fit and lays out the rest row by row.
 */
#include "calendar/DateFormats.h"
#include "themes/WidgetOptions.h"
#include "ui/views/View.h"
#include "platform/OvraClock.h"
#include "widgets/FaceParts.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <cmath>

namespace ovra {

View WidgetView::clock(SystemTime now, double size, bool showDate, double scale) const
{
    return clockWith(now, size, showDate, scale, false);
}

View WidgetView::clockFace(double size, bool showDate, double scale) const
{
    return clockWith(OvraClock::now(), size, showDate, scale, true);
}

View WidgetView::clockWith(SystemTime now, double size, bool showDate, double scale, bool ticking) const
{
    // The text functions may run at later ticks, when this object is gone, so they hold a copy.
    WidgetView self = *this;
    Views rows{timeText(ticking, 60, now, [self](SystemTime at) { return self.time(at); })
                   .font(WidgetFonts::countdown(theme, size, FontWeight::Semibold).withMonospacedDigits())
                   .lineLimit(1)
                   .minimumScaleFactor(0.5)};
    if (showDate)
        rows.push_back(timeText(ticking, 60, now, [](SystemTime at) { return DateFormats::wideWeekdayDayMonth().format(at); })
                           .font(WidgetFonts::text(theme, 13 * scale))
                           .opacity(0.6)
                           .lineLimit(1));
    return VStack(Spacing(2), alignment(), std::move(rows));
}

View WidgetView::date(SystemTime now, double size, double scale) const
{
    // Has no ticking form: the three lines stay at the moment passed in until the caller builds
    // the view again.
    return VStack(Spacing(0), alignment(), {
        Text(DateFormats::fixed("EEEE").format(now))
            .textCase(TextCase::Upper)
            .tracking(2)
            .font(WidgetFonts::text(theme, 14 * scale, FontWeight::Semibold))
            .foreground(theme.accent)
            .lineLimit(1),
        Text(DateFormats::fixed("d").format(now))
            .font(WidgetFonts::countdown(theme, size, FontWeight::Bold).withMonospacedDigits())
            .lineLimit(1)
            .minimumScaleFactor(0.5),
        Text(DateFormats::monthYear().format(now)).font(WidgetFonts::text(theme, 13 * scale)).opacity(0.6).lineLimit(1),
    });
}

std::vector<std::string> WidgetView::worldZones() const
{
    std::vector<std::string> given;
    // The two default zones replace a missing or empty list only. Unknown names are filtered out
    // afterwards, so a list made up of them alone gives no rows rather than the defaults.
    if (spot.options && spot.options->zones && !spot.options->zones->empty())
        given = *spot.options->zones;
    else
        given = {"America/New_York", "Asia/Tokyo"};
    std::vector<std::string> out;
    for (const std::string& z : given)
        if (isKnownTimeZone(z))
            out.push_back(z);
    return out;
}

double WidgetView::worldScale(int columns, std::size_t zones) const
{
    auto b = box();
    if (!b)
        return 1;
    // A cell counts as 270 by 46 at scale 1. Four zones in a 600 by 150 box get 150 / 184, about
    // 0.82, in one column, but 600 / 540, about 1.11, in two.
    double rows = std::ceil(double(zones) / columns);
    return std::clamp(std::min(b->height / (rows * 46), b->width / (columns * 270)), 0.8, 2.4);
}

std::string WidgetView::cityName(const std::string& zone)
{
    std::string last;
    std::size_t at = 0;
    // Keeps the last part that isn't empty: "America/Argentina/Buenos_Aires" gives "Buenos Aires",
    // and a trailing slash changes nothing. Without such a part the zone comes back as it is. The
    // bound includes size() because a trailing slash puts `at` there, where substr still gives an
    // empty string.
    while (at <= zone.size()) {
        std::size_t slash = zone.find('/', at);
        std::string part = zone.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!part.empty())
            last = part;
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    if (last.empty())
        return zone;
    std::replace(last.begin(), last.end(), '_', ' ');
    return last;
}

View WidgetView::worldClock(SystemTime now) const { return worldClockWith(now, false); }

View WidgetView::worldClockFace() const { return worldClockWith(OvraClock::now(), true); }

View WidgetView::worldClockWith(SystemTime now, bool ticking) const
{
    WidgetView self = *this;
    std::vector<std::string> zones = worldZones();
    auto b = box();
    // Two columns are taken only if they allow a larger scale; without a box there is always one.
    int columns = b && zones.size() >= 2 && worldScale(2, zones.size()) > worldScale(1, zones.size()) ? 2 : 1;
    double s = worldScale(columns, zones.size());
    if (b) {
        // The scale stops at 0.8, so a low box may not hold all zones. Six zones in a 270 by 100
        // box: floor(100 / 35.2) = 2 rows in one column, and the last four zones are dropped.
        std::size_t rows = std::size_t(std::max(1.0, std::floor(b->height / (s * 44))));
        if (zones.size() > columns * rows)
            zones.resize(columns * rows);
    }
    // Captures by reference because it is called only in the loop below; the functions it hands to
    // timeText live on and copy the zone.
    auto row = [&](const std::string& zone) {
        // Name and offset stop growing at 1.6 and 1.5 while the time follows the full scale. Equal
        // minimum and maximum widths make the times start at the same place in each row.
        return HStack(Spacing(12), VAlign::FirstBaseline, {
            VStack(Spacing(1), HAlign::Leading, {
                Text(cityName(zone)).font(WidgetFonts::text(theme, std::min(s, 1.6) * 14, FontWeight::Semibold)).lineLimit(1),
                timeText(ticking, 60, now, [zone](SystemTime at) { return offset(zone, at); })
                    .font(WidgetFonts::text(theme, std::min(s, 1.5) * 11))
                    .opacity(0.55)
                    .lineLimit(1),
            }).frame(Frame{.minW = std::min(s, 1.5) * 130, .maxW = std::min(s, 1.5) * 130}.align(Alignment::leading())),
            timeText(ticking, 60, now, [self, zone](SystemTime at) { return self.time(at, zone); })
                .font(WidgetFonts::countdown(theme, s * 24, FontWeight::Semibold).withMonospacedDigits())
                .lineLimit(1)
                .minimumScaleFactor(0.6),
        }).id(zone);
    };
    Views lines;
    for (std::size_t i = 0; i < zones.size(); i += std::size_t(columns)) {
        Views cells;
        // An odd zone count leaves the last row of two columns one short; a spacer fills the
        // place, so the cell before it keeps its width.
        for (int c = 0; c < columns; ++c)
            cells.push_back(i + c < zones.size() ? row(zones[i + c]).frame(Frame{.minW = 10, .maxW = infinity}.align(Alignment::leading()))
                                                 : Spacer(10));
        // A single column needs no row around its cell (one stack less to measure at each tick).
        lines.push_back(columns == 1 ? std::move(cells.front()) : HStack(Spacing(18), std::move(cells)));
    }
    return VStack(Spacing(8 * s), HAlign::Leading, std::move(lines)).frame(b ? b->width : 252, std::nullopt);
}

} // namespace ovra
