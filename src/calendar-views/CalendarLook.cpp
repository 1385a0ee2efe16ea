/*
 * Derives the calendar views' shared colours and fonts from a theme and, for meetings, the
 * calendar's colour text. The functions keep no state, so a new theme takes effect at the next
 * call.
 */
#include "calendar-views/CalendarLook.h"

#include "calendar/Meeting.h"
#include "kit/CalendarColors.h"
#include "themes/OverlayTheme.h"

namespace ovra::CalendarLook {

Color calendarColor(const std::optional<std::string>& text, const OverlayTheme& theme)
{
    // Borrows the characters of text, which outlives the call; a missing text is passed on as
    // nullopt.
    std::optional<std::string_view> view;
    if (text)
        view = *text;
    return CalendarColors::color(view).value_or(theme.accent);
}

Color meetingColor(const Meeting& meeting, const OverlayTheme& theme) { return calendarColor(meeting.calendarColor, theme); }

Font words(const OverlayTheme& theme, double size, FontWeight weight) { return Font::system(size, weight, theme.font); }

Font digits(const OverlayTheme& theme, double size, FontWeight weight)
{
    return Font::system(size, weight, theme.countdownFont).withMonospacedDigits();
}

Color secondary(const OverlayTheme& theme) { return theme.text.opacity(0.55); }

} // namespace ovra::CalendarLook
