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
// The current zone's identifier (e.g. "Europe/Berlin").
std::string zoneID();

} // namespace LocalCalendar
} // namespace ovra
