/*
 * Describes how another time zone stands to the local one, as a day word and an hour difference
 * such as "Today, +4:30h". Both zones are read at the same instant, so daylight saving time counts
 * on either side.
 */
#include "widgets/WidgetView.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>

namespace ovra {

namespace {

struct ZoneDay {
    std::tuple<int, int, int> day;
    int offset = 0;  // seconds from GMT
};

ZoneDay dayIn(icu::TimeZone* zone, SystemTime now)
{
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone, so callers must not delete it.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, status));
    if (U_FAILURE(status))
        return {};
    double ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    calendar->setTime(ms, status);
    ZoneDay out;
    out.day = {calendar->get(UCAL_YEAR, status), calendar->get(UCAL_MONTH, status), calendar->get(UCAL_DATE, status)};
    out.offset = (calendar->get(UCAL_ZONE_OFFSET, status) + calendar->get(UCAL_DST_OFFSET, status)) / 1000;
    return out;
}

} // namespace

std::string WidgetView::offset(const std::string& zone, SystemTime now)
{
    ZoneDay there = dayIn(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)), now);
    ZoneDay here = dayIn(icu::TimeZone::createDefault(), now);
    // Tuples compare by year, then month, then date, so 1 January rightly comes after 31 December.
    std::string word = there.day == here.day ? "Today" : there.day > here.day ? "Tomorrow" : "Yesterday";
    int d = there.offset - here.offset;
    if (std::abs(d) < 60)
        return word;
    // A difference of 16200 seconds gives 4 hours and 30 minutes. The sign is added separately,
    // hence the absolute values.
    int hours = std::abs(d) / 3600;
    int minutes = (std::abs(d) / 60) % 60;
    char text[32];
    if (minutes)
        std::snprintf(text, sizeof text, "%d:%02d", hours, minutes);
    else
        std::snprintf(text, sizeof text, "%d", hours);
    return word + ", " + (d < 0 ? "\u2212" : "+") + text + "h";
}

} // namespace ovra
