#pragma once

#include "platform/MainLoop.h"

#include <string>
#include <vector>

namespace ovra {

// The day and month arithmetic of the date field and its month grid, in the user's calendar, locale
// and time zone as they are at each call.
namespace DayCalendar {

// Hour × 60 + minute of the instant's wall-clock time, 0…1439.
int minuteOfDay(SystemTime time);
// The instant on `day`'s calendar day at minute `minute` of the day, second 0: a wall-clock time a
// clock change skips moves to the next one that exists, one that occurs twice takes the first.
SystemTime atMinute(SystemTime day, int minute);
// The same wall-clock time on the calendar day of `day`.
SystemTime onDayOf(SystemTime day, SystemTime timeOfDay);
SystemTime startOfMonth(SystemTime time);
SystemTime addMonths(SystemTime time, int months);
bool sameMonth(SystemTime a, SystemTime b);
// The calendar's first weekday, 1 = Sunday … 7 = Saturday.
int firstWeekday();
// The seven very short stand-alone weekday symbols, the first weekday first.
std::vector<std::string> weekdaySymbols();
// The 42 days of a six-week grid whose first row holds `month` (its first column the first weekday).
std::vector<SystemTime> gridDays(SystemTime month);
int dayOfMonth(SystemTime time);
// The instant in the locale's best pattern for these fields ("EEEdMMMy", "MMMMy").
std::string format(SystemTime time, const std::string& skeleton);
// The complete date style, no time.
std::string fullDate(SystemTime time);

} // namespace DayCalendar
} // namespace ovra
