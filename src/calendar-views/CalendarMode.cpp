/*
 * Converts the two calendar modes to and from their stored text and gives the picker its labels;
 * rawValue() followed by calendarModeFromRaw() returns the same mode.
 */
#include "calendar-views/CalendarMode.h"

namespace ovra {

const char* rawValue(CalendarMode mode) { return mode == CalendarMode::Month ? "month" : "week"; }

CalendarMode calendarModeFromRaw(const std::string& text)
{
    return text == "month" ? CalendarMode::Month : CalendarMode::Week;
}

const char* label(CalendarMode mode) { return mode == CalendarMode::Month ? "Month" : "Week"; }

const std::vector<CalendarMode>& allCalendarModes()
{
    // The order here is the order of the picker's buttons.
    static const std::vector<CalendarMode> all{CalendarMode::Week, CalendarMode::Month};
    return all;
}

} // namespace ovra
