/*
 * Turns the times libical parses into the instants and lengths that occurrences are built from. A
 * property's time is read together with its zone, and instantOf makes both into an instant pinned
 * to the supported range. spanOf measures an event once against its start, and endOf then applies
 * that span to each start, so the occurrences of a series share one length. All-day lengths stay
 * in days throughout, timed ones in seconds.
 */
#include "calendar/local/ICalParts.h"

#include "calendar/LocalCalendar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace ovra::ical {

namespace {

using Seconds64 = std::chrono::seconds;

std::string dateText(const icaltimetype& t)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buffer;
}

} // namespace

SystemTime fromTimeT(time_t t)
{
    t = std::clamp(t, earliestSeconds, latestSeconds);
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(Seconds64(t)));
}

// The cast truncates towards zero, so half a second before 1970 becomes 0, not -1.
time_t toTimeT(SystemTime t) { return std::chrono::duration_cast<Seconds64>(t.time_since_epoch()).count(); }

SystemTime instantOf(const icaltimetype& t, icaltimezone* zone)
{
    // A date means the day in the calendar's own terms, so the zone plays no part here. The year
    // bounds also keep dateText's output at ten characters, within its buffer.
    if (t.is_date && t.year > 1700 && t.year < 2250) {
        if (auto day = LocalCalendar::dayStart(dateText(t)))
            return *day;
    }
    // Years past what an instant holds are pinned without asking libical, which works the zone's
    // changes out again at every such time (it expands to 2582 at most, and asks again beyond).
    if (t.year >= 2256)
        return fromTimeT(latestSeconds);
    if (t.year <= 1683)
        return fromTimeT(earliestSeconds);
    // The copy loses its zone so that the one passed in decides; whether the time is UTC must
    // therefore be asked of the original.
    icaltimetype copy = t;
    copy.zone = nullptr;
    return fromTimeT(icaltime_as_timet_with_zone(copy, icaltime_is_utc(t) ? utcZone() : zone));
}

ZonedTime propertyTime(icalcomponent* event, icalproperty_kind kind, FileZones& zones, ICalFile::Reading* reading)
{
    ZonedTime out;
    icalproperty* p = icalcomponent_get_first_property(event, kind);
    // Callers tell a missing property by present() being false on the result.
    if (!p)
        return out;
    icalvalue* v = icalproperty_get_value(p);
    if (!v)
        return out;
    out.time = icalvalue_get_datetime(v);
    out.zone = zoneOf(p, zones, out.time, reading);
    // The value comes without its zone; the rule iterator needs it to compare a UTC UNTIL with the
    // zoned start (else the last occurrence east of UTC is lost).
    if (!out.time.is_date && !icaltime_is_utc(out.time) && out.zone)
        out.time = icaltime_set_timezone(&out.time, out.zone);
    return out;
}

std::vector<std::pair<SystemTime, bool>> listTimes(icalcomponent* event, icalproperty_kind kind, FileZones& zones,
                                                   ICalFile::Reading* reading)
{
    std::vector<std::pair<SystemTime, bool>> out;
    for (icalproperty* p = icalcomponent_get_first_property(event, kind); p;
         p = icalcomponent_get_next_property(event, kind)) {
        icaltimetype t = kind == ICAL_RDATE_PROPERTY ? icalproperty_get_rdate(p).time : icalproperty_get_exdate(p);
        // An RDATE may hold a period instead of a time; only the period's start is kept, and its
        // length is dropped.
        if (kind == ICAL_RDATE_PROPERTY && icaltime_is_null_time(t))
            t = icalproperty_get_rdate(p).period.start;
        if (icaltime_is_null_time(t))
            continue;
        out.emplace_back(instantOf(t, zoneOf(p, zones, t, reading)), t.is_date != 0);
    }
    return out;
}

Span spanOf(icalcomponent* event, FileZones& zones, const ZonedTime& start, ICalFile::Reading* reading)
{
    Span span;
    span.allDay = start.time.is_date != 0;
    ZonedTime end = propertyTime(event, ICAL_DTEND_PROPERTY, zones, reading);
    if (end.present()) {
        if (span.allDay) {
            // Both ends are counted as plain dates without a zone, so a day of 23 or 25 hours
            // still counts as one: 1 March to 3 March gives 2. An end on the start's own day gives
            // 0 and falls through to the duration.
            icaltimetype a = start.time, b = end.time;
            a.is_date = b.is_date = 1;
            a.zone = b.zone = nullptr;
            span.amount = (icaltime_as_timet(b) - icaltime_as_timet(a)) / 86400;
            if (span.amount >= 1)
                return span;
        } else {
            span.amount = toTimeT(end.instant()) - toTimeT(start.instant());
            if (span.amount >= 0)
                return span;
        }
    }
    if (icalproperty* d = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        long long seconds = icaldurationtype_as_int(icalproperty_get_duration(d));
        // Part days are cut off: 36 hours give 1 day, while 12 hours give 0 and so end up with the
        // default of one day.
        span.amount = span.allDay ? seconds / 86400 : seconds;
        if (span.amount >= (span.allDay ? 1 : 0))
            return span;
    }
    span.amount = span.allDay ? 1 : 0;
    return span;
}

long long spanSeconds(const Span& span) { return span.allDay ? span.amount * 86400 : span.amount; }

SystemTime endOf(SystemTime start, const Span& span)
{
    long long room = latestSeconds - toTimeT(start);
    if (span.allDay) {
        // Comparing before adding keeps the sum in range and the day count small enough for the
        // int cast. From a start at 1970, room is 104166 days, so spans above 104164 are pinned.
        if (span.amount > room / 86400 - 2)
            return std::max(start, fromTimeT(latestSeconds));
        return std::max(start, LocalCalendar::addDays(start, static_cast<int>(span.amount)));
    }
    if (span.amount > room)
        return std::max(start, fromTimeT(latestSeconds));
    // In seconds: a span of more than 292 years doesn't fit the instant's nanoseconds.
    return fromTimeT(toTimeT(start) + span.amount);
}

} // namespace ovra::ical
