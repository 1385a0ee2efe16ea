#pragma once

#include "calendar/LocalCalendar.h"
#include "calendar/Meeting.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <chrono>
#include <string>

namespace ovra::testing {

// The instant of a wall-clock time in the zone of the run (the first of two, after a gap the next).
inline SystemTime local(int y, int m, int d, int h = 0, int min = 0)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(icu::TimeZone::createDefault(), status);
    cal.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    cal.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    cal.clear();
    cal.set(y, m - 1, d, h, min, 0);
    double ms = cal.getTime(status);
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double, std::milli>(ms)));
}

// "yyyy-MM-dd HH:mm" of an instant in the zone of the run.
inline std::string wall(SystemTime t)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(icu::TimeZone::createDefault(), status);
    cal.setTime(std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(), status);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", cal.get(UCAL_YEAR, status), cal.get(UCAL_MONTH, status) + 1,
                  cal.get(UCAL_DATE, status), cal.get(UCAL_HOUR_OF_DAY, status), cal.get(UCAL_MINUTE, status));
    return text;
}

inline std::string zone() { return LocalCalendar::zoneID(); }

inline Meeting meeting(std::string id, SystemTime start, SystemTime end, bool allDay = false)
{
    Meeting m;
    m.id = id;
    m.title = std::move(id);
    m.start = start;
    m.end = end;
    m.isAllDay = allDay;
    m.calendarName = "Work";
    m.calendarGoogleID = "work";
    m.accountID = "ana@example.com";
    m.calendarID = "ana@example.com|work";
    m.triggersOverlay = true;
    return m;
}

} // namespace ovra::testing
