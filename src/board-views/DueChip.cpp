#include "board-views/DueChip.h"

#include "board-views/BoardFont.h"
#include "board/BoardCalendar.h"
#include "calendar/DateFormats.h"
#include "platform/Localized.h"
#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/views/View.h"

#include <cmath>

namespace ovra {

namespace {

// Whole calendar days from `today` (a start of day) to the day of `to` (negative before), counted
// on the calendar rather than in 24-hour steps, so a night that changes the clocks counts as one day.
int calendarDays(DueChip::Date today, DueChip::Date to)
{
    DueChip::Date b = BoardCalendar::startOfDay(to);
    // Two starts of day are whole days apart give or take the hour a zone change shifts.
    double hours = std::chrono::duration<double, std::ratio<3600>>(b - today).count();
    return int(std::lround(hours / 24));
}

// What `text` and `overdue` say, given the start of the day of `now` (the chip asks both of one day).
std::string textOn(DueChip::Date due, bool allDay, DueChip::Date today)
{
    int days = calendarDays(today, due);
    std::string word;
    if (days == 0)
        word = localized("Today");
    else if (days == 1)
        word = localized("Tomorrow");
    else if (days == -1)
        word = localized("Yesterday");
    else if (days >= 2 && days <= 5)
        word = DateFormats::shortWeekday().format(due);
    else
        word = DateFormats::dayMonth().format(due);
    if (allDay)
        return word;
    std::string time = DateFormats::timeOnly().format(due);
    return days == 0 ? time : word + " " + time;
}

bool overdueOn(DueChip::Date due, bool allDay, bool done, DueChip::Date now, DueChip::Date today)
{
    if (done)
        return false;
    return allDay ? due < today : due < now;
}

} // namespace

Color DueChip::overdueRed(const OverlayTheme& theme)
{
    return luminance(theme.text) < 0.5 ? Color::rgb(0.82, 0.2, 0.18) : Color::rgb(1.0, 0.55, 0.5);
}

std::string DueChip::text(Date due, bool allDay, Date now) { return textOn(due, allDay, BoardCalendar::startOfDay(now)); }

bool DueChip::overdue(Date due, bool allDay, bool done, Date now)
{
    return !done && overdueOn(due, allDay, done, now, BoardCalendar::startOfDay(now));
}

View DueChip::view(const OverlayTheme& theme, Date due, bool allDay, bool done)
{
    Date now = systemNow();
    Date today = BoardCalendar::startOfDay(now);
    bool late = overdueOn(due, allDay, done, now, today);
    Color red = overdueRed(theme);
    bool darkText = luminance(theme.text) < 0.5;
    Color ink = late ? red : theme.text.opacity(done ? 0.4 : 0.75);
    Color fill = late ? red.opacity(darkText ? 0.14 : 0.2) : theme.text.opacity(0.08);
    // Its ink sits in the text's run; at its own width (fixed below) the text keeps to one line.
    return Text(AttributedText().append(textOn(due, allDay, today), {.fill = ink}))
        .font(boardFont(theme, 10.5, FontWeight::Semibold))
        .padding(EdgeInsets{0, 7, 0, 7})
        .frame(std::nullopt, 20)
        .background(Capsule(fill))
        .fixedSize();
}

} // namespace ovra
