#pragma once
#include "platform/MainLoop.h"

#include <optional>
#include <string>

namespace ovra {

// Day arithmetic in the user's current Gregorian calendar and time zone (ICU's default zone, which
// follows TZ), correct across daylight-saving changes.
namespace LocalCalendar {

// Midnight at the start of the day that holds the instant (the first instant of the day when midnight
// is skipped by a clock change).
SystemTime startOfDay(SystemTime time);
// The same wall-clock time the given number of calendar days later (or earlier).
SystemTime addDays(SystemTime time, int days);
// A "yyyy-MM-dd" day text read as the start of that day; nothing for any other text.
std::optional<SystemTime> dayStart(const std::string& text);
bool sameDay(SystemTime a, SystemTime b);
// The start of the calendar day `days` days after the day that holds the instant: a day that
// begins at 01:00 (midnight skipped) steps to the next day's midnight, not to its 01:00.
SystemTime startOfDay(SystemTime time, int days);
// The hour on the wall clock, 0…23.
int hourOf(SystemTime time);
// The first instant after `after` at which the wall clock reads hour:minute:00; of a repeated hour
// the first, a skipped time resolving to the first instant after the gap.
SystemTime nextTime(SystemTime after, int hour, int minute);
// Day of the month, 1…31.
int dayOfMonth(SystemTime time);
// The start of the month that holds the instant.
SystemTime startOfMonth(SystemTime time);
// The same wall-clock time the given number of months later, the day cut to the month's last
// (31 January + 1 month = 28 or 29 February).
SystemTime addMonths(SystemTime time, int months);
bool sameMonth(SystemTime a, SystemTime b);

// The week rules of a locale ("de_DE"); the user's when none is given. Always Gregorian.
// The first weekday, 1 = Sunday … 7 = Saturday.
int firstWeekday(const std::optional<std::string>& locale = std::nullopt);
// The start of the week, by the locale's first weekday, that holds the instant.
SystemTime startOfWeek(SystemTime time, const std::optional<std::string>& locale = std::nullopt);
// Whether the locale counts the instant's day as a weekend day (Saturday and Sunday in most,
// Friday and Saturday in Egypt).
bool isWeekend(SystemTime time, const std::optional<std::string>& locale = std::nullopt);
// The current zone's identifier (e.g. "Europe/Berlin").
std::string zoneID();

} // namespace LocalCalendar
} // namespace ovra
