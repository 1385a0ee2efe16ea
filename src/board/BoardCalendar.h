#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ovra {

// The user's current (Gregorian) calendar in the process's default time zone: start of day, calendar
// days, minutes and weekday numbers (1 is Sunday).
namespace BoardCalendar {

using Date = std::chrono::system_clock::time_point;

Date startOfDay(Date date);
Date addDays(Date date, int days);
Date addMinutes(Date date, int minutes);
int weekday(Date date);
// The wall time hour:minute:second on the day of `date`: the first of a repeated time, the next time
// that exists when it is skipped. Nothing when the calendar can't tell.
std::optional<Date> atTime(Date date, int hour, int minute = 0, int second = 0);

// Makes the zone the process's default time zone (tests pin it this way).
void useZone(const std::string& zoneId);

} // namespace BoardCalendar

} // namespace ovra
