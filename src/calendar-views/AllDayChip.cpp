/*
 * Builds the chip from a one-line Text whose frame takes the full width on offer before the
 * background and overlay are applied, so wash and bar belong to the whole chip and not just the
 * title.
 */
#include "calendar-views/AllDayChip.h"

#include "calendar-views/CalendarLook.h"
#include "ui/views/View.h"

namespace ovra {

View AllDayChip::body() const
{
    Color color = CalendarLook::meetingColor(meeting, theme);
    auto bar = [](Rect r) { return Path::roundedRect(r, 2, true); };
    return Text(meeting.title)
        .font(CalendarLook::words(theme, compact ? 11 : 12, FontWeight::Medium))
        .lineLimit(1)
        .padding(compact ? EdgeInsets{1, 5, 1, 5} : EdgeInsets{3, 8, 3, 8})
        .frame(Frame::maxWidth(infinity).align(Alignment::leading()))
        .foreground(theme.text)
        .background(RoundedRectangle(5, color.opacity(0.35)))
        .overlay(ShapeView(bar, color).frame(3, {}), Alignment::leading());
}

} // namespace ovra
