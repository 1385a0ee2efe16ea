#pragma once

#include <string>
#include <vector>

namespace ovra {

// What the calendar page shows: the week strip or the month grid. Stored as its text form under
// "calendarView".
enum class CalendarMode { Week, Month };

inline constexpr const char* calendarModeKey = "calendarView";

const char* rawValue(CalendarMode mode);
// Any text other than "month" counts as the week strip.
CalendarMode calendarModeFromRaw(const std::string& text);
// The mode picker's label ("Week", "Month"), shown as written.
const char* label(CalendarMode mode);
const std::vector<CalendarMode>& allCalendarModes();

} // namespace ovra
