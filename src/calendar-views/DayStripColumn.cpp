/*
 * Draws one day of the week strip: the weekday and number, a few all-day chips, then the timed
 * meetings with a marker for the current time. body() splits the day's meetings with allDay() and
 * timed(), and the ordered list from timed() goes to nowPosition() and markerAfterLast(), which
 * between them place the marker at most once. Hover and the open form are state of the component's
 * scope. A new event starts from the New row or from a double click, and both go through the same
 * closure, which allows one form at a time.
 */
#include "calendar-views/DayStripColumn.h"

#include "calendar-views/AllDayChip.h"
#include "calendar-views/CalendarLook.h"
#include "calendar-views/EventButton.h"
#include "calendar-views/NewEventPopover.h"
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "kit/PopupCenter.h"
#include "platform/Localized.h"
#include "ui/views/ViewAnchor.h"
#include "ui/views/View.h"

#include <algorithm>
#include <optional>

namespace ovra {

namespace {

Path rectShape(Rect r) { return Path::rect(r); }

} // namespace

std::vector<Meeting> DayStripColumn::allDay() const
{
    std::vector<Meeting> out;
    for (const Meeting& m : meetings)
        if (m.isAllDay)
            out.push_back(m);
    return out;
}

std::vector<Meeting> DayStripColumn::timed() const
{
    std::vector<Meeting> out;
    for (const Meeting& m : meetings)
        if (!m.isAllDay)
            out.push_back(m);
    // Stable, so meetings that columnOrder treats as equal keep their incoming order and do not
    // swap rows between redraws.
    std::stable_sort(out.begin(), out.end(), Meeting::columnOrder);
    return out;
}

bool DayStripColumn::isToday() const { return LocalCalendar::sameDay(day, now); }

// Gives the index of the first meeting in the list that has yet to start, which is the row the
// marker goes above. With starts at 9:00, 11:00 and 14:00 and now at 11:00 the result is 2,
// because a start equal to now counts as begun. Nothing is returned when the day is not today or
// when no start lies ahead.
std::optional<size_t> DayStripColumn::nowPosition(const std::vector<Meeting>& timed) const
{
    if (!isToday())
        return std::nullopt;
    for (size_t i = 0; i < timed.size(); ++i)
        if (timed[i].start > now)
            return i;
    return std::nullopt;
}

// Covers the case nowPosition() leaves open, when all meetings have begun. If the last one runs
// from 14:00 to 15:00, there is no marker at 14:30, when its row carries the NOW label instead,
// and from 15:00 the marker goes below it.
bool DayStripColumn::markerAfterLast(const std::vector<Meeting>& timed) const
{
    return isToday() && !timed.empty() && !nowPosition(timed) && timed.back().end <= now;
}

View DayStripRow::body() const
{
    auto self = *this;
    return Component("DayStripRow", [self](Scope& s) {
        auto hovering = s.state(false);
        const Meeting& m = self.meeting;
        const OverlayTheme& theme = self.theme;
        // The end is exclusive: a meeting from 10:00 to 11:00 is live at 10:00 and ended at 11:00,
        // so back-to-back meetings are not both live at the handover.
        bool ended = m.end <= self.now;
        bool live = m.start <= self.now && !ended;
        bool declined = m.myResponse == Meeting::Response::Declined;
        Views line{Text(DateFormats::timeOnly().format(m.start))
                       .font(CalendarLook::digits(theme, 13, FontWeight::Medium))
                       .foreground(theme.text.opacity(0.5))};
        if (live)
            line.push_back(Text("NOW").font(CalendarLook::words(theme, 9, FontWeight::Bold)).tracking(0.8).foreground(theme.accent));
        if (m.joinURL)
            line.push_back(SymbolView("video.fill").font(Font::system(9)).foreground(theme.text.opacity(0.4)));
        View bar = ShapeView([](Rect r) { return Path::roundedRect(r, 1.5, true); }, CalendarLook::meetingColor(m, theme))
                       .frame(3, {});
        return HStack(Spacing(9), VAlign::Top,
                      {bar,
                       VStack(Spacing(2), HAlign::Leading,
                              {HStack(Spacing(6), VAlign::Center, std::move(line)),
                               Text(m.title)
                                   .font(CalendarLook::words(theme, 15))
                                   .foreground(theme.text.opacity(0.85))
                                   .strikethrough(declined)
                                   .lineLimit(2)
                                   .fixedSize(false, true)})
                           .frame(Frame::maxWidth(infinity).align(Alignment::topLeading()))})
            .fixedSize(false, true)
            .padding(Edge::Vertical, 2)
            .background(RoundedRectangle(6, *hovering ? theme.text.opacity(0.06) : Color::clear()).padding(-4))
            .opacity(ended || declined ? 0.4 : 1)
            .onHover([hovering](bool on) { hovering.set(on); });
    });
}

View DayStripColumn::body() const
{
    auto self = *this;
    return Component("DayStripColumn", [self](Scope& s) {
        const OverlayTheme& theme = self.theme;
        auto hovering = s.state(false);
        auto addingEvent = s.state(false);
        Lifetime::Token alive = s.life().token();
        // "New" opens the form beside itself; a double click in the column, beside the pointer.
        PopupAnchor newAnchor = s.state(makePopupAnchor()).get();
        // Without an anchor the form opens at the pointer, with one it opens beside that view. The
        // closure holds copies and state handles, not the column itself.
        auto present = [addingEvent, alive, day = self.day, theme, newAnchor](std::optional<PopupAnchor> from) {
            // The flag is set from opening until the popup is dismissed, so further clicks in this
            // column meanwhile do nothing.
            if (*addingEvent)
                return;
            addingEvent.set(true);
            auto done = [addingEvent, alive] {
                // The popup can outlast the column, which the strip drops once it is far enough
                // out of view; the state is touched only while the component lives.
                if (alive)
                    addingEvent.set(false);
            };
            // Captures the day and the theme by value, so building the form does not depend on the
            // column still being there.
            auto form = [day, theme] {
                NewEventPopover popover{day, theme};
                popover.dismiss = [] { PopupCenter::shared().close(0, true); };
                return popover.body();
            };
            if (!from) {
                // The "New" row is always in the column, so its environment is the column's.
                PopupCenter::shared().presentAtPointer(theme, PopupPlacement::beside(false), done, form,
                                                       newAnchor->environment());
                return;
            }
            // An anchor without a window gives the popup nothing to open beside. The flag has to
            // be cleared here, since no popup will report a dismissal, or the column would ignore
            // later clicks.
            if (!(*from)->window()) {
                done();
                return;
            }
            PopupRequest request;
            request.placement = PopupPlacement::beside(false);
            request.passesClicks = true;
            request.onDismiss = done;
            PopupCenter::shared().present(*from, theme, std::move(request), form);
        };
        auto add = [present] { present(std::nullopt); };
        auto addHere = [present, newAnchor] { present(newAnchor); };

        bool today = self.isToday();
        // Only dims the header of other days: when today falls on a weekend, the accent colour
        // wins.
        bool weekend = LocalCalendar::isWeekend(self.day);
        std::string weekday = today ? "TODAY" : DateFormats::shortWeekday().format(self.day);
        View header = VStack(Spacing(1), HAlign::Leading,
                             {Text(weekday)
                                  .textCase(TextCase::Upper)
                                  .font(CalendarLook::words(theme, 10, FontWeight::Semibold))
                                  .tracking(1)
                                  .foreground(today ? Paint(theme.accent) : Paint(theme.text.opacity(weekend ? 0.35 : 0.5))),
                              Text(std::to_string(LocalCalendar::dayOfMonth(self.day)))
                                  .font(CalendarLook::digits(theme, 22, FontWeight::Medium))
                                  .foreground(today ? Paint(theme.accent) : Paint(theme.text.opacity(weekend ? 0.5 : 0.85)))});

        // Hidden by opacity rather than left out, so rows do not shift on hover and the popup
        // anchor keeps its view. It stays visible while the form is open, even after the pointer
        // has left the column.
        View newRow = Button(HStack(Spacing(4), VAlign::Center, {SymbolView("plus"), Text(localized("New"))})
                                 .font(CalendarLook::words(theme, 12, FontWeight::Medium))
                                 .foreground(theme.text.opacity(0.45))
                                 .padding(Edge::Vertical, 2)
                                 .contentShape(rectShape),
                             addHere)
                          .buttonStyle(ButtonStyle::plain())
                          .opacity(*hovering || *addingEvent ? 1 : 0);
        // Ties newAnchor to this row; the closure above reads the anchor's window and environment
        // when a form is opened.
        newRow = popupAnchor(newRow, newAnchor);

        // The negative padding takes 4 points off above and below, so the rule sits 10 points from
        // its neighbours where the stack's spacing is 14.
        View nowRule = HStack(Spacing(0), VAlign::Center,
                              {Circle(theme.accent).frame(6, 6), Rectangle(theme.accent.opacity(0.7)).frame(Frame{.maxW = infinity, .minH = 1, .maxH = 1})})
                           .padding(EdgeInsets{-4, 0, -4, 0});

        Views column{header};
        std::vector<Meeting> allDay = self.allDay();
        if (!allDay.empty()) {
            Views chips;
            for (size_t i = 0; i < allDay.size() && i < 2; ++i)
                chips.push_back(EventButton{allDay[i], theme, self.onClose, AllDayChip{allDay[i], theme, true}.body()}.body());
            // Two chips at most, and the rest as a count: two meetings show both chips and no
            // count, five show two chips and "+3".
            if (allDay.size() >= 3)
                chips.push_back(Text("+" + std::to_string(allDay.size() - 2) + localized(" more"))
                                    .font(CalendarLook::words(theme, 10))
                                    .foreground(theme.text.opacity(0.5))
                                    .frame(Frame::maxWidth(infinity).align(Alignment::leading())));
            column.push_back(VStack(Spacing(3), HAlign::Center, std::move(chips)));
        }
        std::vector<Meeting> timed = self.timed();
        if (!timed.empty()) {
            std::optional<size_t> position = self.nowPosition(timed);
            // The keys become view ids below, which ties a row to its meeting instead of its
            // position; positions change as the marker moves down during the day.
            std::vector<std::pair<std::string, View>> rows;
            for (size_t i = 0; i < timed.size(); ++i) {
                // An empty position equals no index, so no marker is inserted in that case.
                if (position == i)
                    rows.emplace_back("now", nowRule);
                rows.emplace_back(timed[i].id,
                                  EventButton{timed[i], theme, self.onClose, DayStripRow{timed[i], theme, self.now}.body()}.body());
            }
            // True only when the loop inserted no marker, so the "now" key is not used twice.
            if (self.markerAfterLast(timed))
                rows.emplace_back("now", nowRule);
            rows.emplace_back("new", newRow);
            Views stack;
            for (auto& [id, view] : rows)
                stack.push_back(view.id(id));
            column.push_back(ScrollView(VStack(Spacing(14), HAlign::Leading, std::move(stack)).padding(Edge::Bottom, 12)));
        } else {
            // "Free" needs a day with no meetings at all; one with only all-day meetings already
            // shows its chips and gets an empty text here.
            column.push_back(Text(self.meetings.empty() ? localized("Free") : "")
                                 .font(CalendarLook::words(theme, 14))
                                 .foreground(theme.text.opacity(0.35))
                                 .padding(Edge::Top, 2));
            column.push_back(newRow);
            // There is no scroll view in this branch to take up the height, so the spacer does.
            column.push_back(Spacer(0));
        }
        // The content shape makes the gaps between rows and the empty space below them respond to
        // hover and to the double click, not just the drawn parts. The divider is an overlay, so
        // it takes no width from the column.
        return VStack(Spacing(12), HAlign::Leading, std::move(column))
            .padding(EdgeInsets{2, 14, 0, 14})
            .frame(Frame{.maxW = infinity, .maxH = infinity, .alignment = Alignment::topLeading()})
            .contentShape(rectShape)
            .onHover([hovering](bool on) { hovering.set(on); })
            .onTapGesture(add, 2)
            .overlay(Rectangle(theme.text.opacity(0.08)).frame(1, {}), Alignment::leading());
    });
}

} // namespace ovra
