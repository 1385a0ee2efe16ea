/*
 * Lays out a month as rows of seven day cells under a line of weekday names. The grid groups the
 * meetings by day once, then gives each cell its day's list, its month and today flags and the
 * callbacks, along with a key made of the values it draws, so rebuilding the grid can keep cells
 * whose key is equal. A cell turns its list into event lines and, when they don't all fit, a count
 * of the rest.
 */
#include "calendar-views/MonthGrid.h"

#include "calendar-views/AllDayChip.h"
#include "calendar-views/CalendarLook.h"
#include "calendar-views/EventButton.h"
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "platform/Localized.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

namespace {

// Everything a cell shows: while it stays the same, the cell is kept as it was built.
struct CellKey {
    // Theme id and style key joined; they stand in for the theme, which isn't compared itself.
    // Anything new that a cell draws has to be covered by this key, or a kept cell goes on showing
    // the old value.
    std::string look;
    SystemTime day;
    bool inMonth;
    bool isToday;
    std::vector<Meeting> meetings;
    bool operator==(const CellKey&) const = default;
};

} // namespace

std::map<SystemTime, std::vector<Meeting>> MonthGrid::cells() const
{
    // The result is keyed by the entries of `days`. The sort is stable, so meetings that tie in
    // the cell order stay as the grouping left them.
    auto grouped = Meeting::byDay(meetings, days);
    for (auto& [day, list] : grouped)
        std::stable_sort(list.begin(), list.end(), Meeting::cellOrder);
    return grouped;
}

size_t MonthCell::shownCount(size_t total, int maxShown)
{
    // A limit below 1 counts as 1, which also keeps the unsigned `most - 1` from wrapping. With a
    // limit of 3, three meetings show as three lines, while five show as two lines and "+3 more":
    // the count takes the third line.
    size_t most = size_t(std::max(maxShown, 1));
    return total <= most ? total : most - 1;
}

View MonthCell::body() const
{
    // The closure holds its own copy, since the grid builds each cell as a local of its loop.
    auto self = *this;
    return Component("MonthCell", [self](Scope& s) {
        auto hovering = s.state(false);
        const OverlayTheme& theme = self.theme;
        Color numberColor = self.isToday ? theme.accentText : theme.text.opacity(self.inMonth ? 0.85 : 0.35);
        Views lines{Text(std::to_string(LocalCalendar::dayOfMonth(self.day)))
                        .font(CalendarLook::digits(theme, 12, self.isToday ? FontWeight::Bold : FontWeight::Medium))
                        .foreground(numberColor)
                        .frame(Frame{.minW = 22, .minH = 22})
                        .background(Circle(self.isToday ? theme.accent : Color::clear()))};
        size_t shown = shownCount(self.meetings.size(), self.maxShown);
        for (size_t i = 0; i < shown; ++i) {
            const Meeting& m = self.meetings[i];
            View line = EmptyView();
            if (m.isAllDay) {
                line = AllDayChip{m, theme, true}.body();
            } else {
                // A declined meeting is struck through and faded but still takes up one of the
                // cell's lines.
                bool declined = m.myResponse == Meeting::Response::Declined;
                line = HStack(Spacing(4), VAlign::Center,
                              {Circle(CalendarLook::meetingColor(m, theme)).frame(6, 6),
                               Text(m.title).lineLimit(1).strikethrough(declined)})
                           .font(CalendarLook::words(theme, 11))
                           .foreground(theme.text.opacity(0.85))
                           .frame(Frame::maxWidth(infinity).align(Alignment::leading()))
                           .opacity(declined ? 0.45 : 1);
            }
            lines.push_back(EventButton{m, theme, self.onClose, line}.body().id(m.id));
        }
        // Never reads "+1 more": going over the limit gives up a line as well, so at least two
        // meetings are left out.
        if (shown < self.meetings.size())
            lines.push_back(Text("+" + std::to_string(self.meetings.size() - shown) + localized(" more"))
                                .font(CalendarLook::words(theme, 10, FontWeight::Medium))
                                .foreground(theme.text.opacity(0.5)));
        lines.push_back(Spacer(0));
        // A cell draws its top and leading edges only. The cells below and after it supply the
        // other two, so no line is drawn double.
        Color line = theme.text.opacity(0.08);
        return VStack(Spacing(2), HAlign::Leading, std::move(lines))
            .opacity(self.inMonth ? 1 : 0.55)
            .padding(4)
            .frame(Frame{.maxW = infinity, .maxH = infinity, .alignment = Alignment::topLeading()})
            .background(*hovering ? theme.text.opacity(0.07) : Color::clear())
            .overlay(Rectangle(line).frame(Frame{.maxW = infinity, .minH = 1, .maxH = 1}), Alignment::top())
            .overlay(Rectangle(line).frame(Frame{.minW = 1, .maxW = 1, .maxH = infinity}), Alignment::leading())
            .contentShape([](Rect r) { return Path::rect(r); })
            .onHover([hovering](bool on) { hovering.set(on); })
            .onTapGesture(self.onPick)
            .help(localized("Open week"));
    });
}

View MonthGrid::body() const
{
    auto grouped = cells();
    Views weekdays;
    // Names come from the first seven days, so the column order follows whichever weekday `days`
    // starts on.
    for (size_t i = 0; i < days.size() && i < 7; ++i)
        weekdays.push_back(Text(DateFormats::shortWeekday().format(days[i]))
                               .textCase(TextCase::Upper)
                               .font(CalendarLook::words(theme, 10, FontWeight::Semibold))
                               .tracking(1)
                               .foreground(theme.text.opacity(0.5))
                               .lineLimit(1)
                               .frame(Frame::maxWidth(infinity)));
    Views rows{HStack(Spacing(0), std::move(weekdays)).padding(Edge::Bottom, 6)};
    SystemTime today = LocalCalendar::startOfDay(now);
    std::string look = theme.id + "|" + theme.styleKey;
    // The row count is rounded down, which keeps `days[i]` in range: 42 days give 6 rows and a
    // last index of 41. Days beyond the last whole week aren't drawn.
    for (size_t w = 0; w < weekRows(); ++w) {
        Views cellViews;
        for (size_t i = 7 * w; i < 7 * w + 7; ++i) {
            SystemTime day = days[i];
            // The lookup needs the exact time used as the key. A day without an entry keeps an
            // empty list.
            auto it = grouped.find(day);
            MonthCell cell;
            cell.day = day;
            cell.inMonth = LocalCalendar::sameMonth(day, month);
            cell.isToday = LocalCalendar::startOfDay(day) == today;
            if (it != grouped.end())
                cell.meetings = it->second;
            cell.theme = theme;
            cell.onClose = onClose;
            // Copied so that the click doesn't refer back to the grid. With no callback set, a
            // click does nothing.
            auto pick = onPickDay;
            cell.onPick = [pick, day] {
                if (pick)
                    pick(day);
            };
            CellKey key{look, day, cell.inMonth, cell.isToday, cell.meetings};
            cellViews.push_back(cell.body().equatable(std::move(key)));
        }
        rows.push_back(HStack(Spacing(0), std::move(cellViews)).frame(Frame{.maxW = infinity, .maxH = infinity}));
    }
    // The top padding starts the rounded border below the weekday names.
    return VStack(Spacing(0), HAlign::Center, std::move(rows))
        .overlay(StrokeBorder([](Rect r) { return Path::roundedRect(r, 10, true); }, theme.text.opacity(0.1))
                     .padding(Edge::Top, 22))
        .clipShape([](Rect r) { return Path::rect(r); });
}

} // namespace ovra
