// The calendar page's views: the header, the strip or the grid, the empty state and the error.
#include "calendar-views/CalendarCard.h"
#include "calendar-views/EventEditing.h"

#include "calendar-views/CalendarLook.h"
#include "calendar-views/CalendarTitle.h"
#include "calendar-views/DayStrip.h"
#include "calendar-views/MonthGrid.h"
#include "calendar-views/MonthPager.h"
#include "calendar-views/NewEventPopover.h"
#include "calendar-views/StripStatus.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "platform/Localized.h"
#include "platform/OvraClock.h"
#include "ui/Spring.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

// The card is captured by reference in the tap handlers, so it has to outlive the views built
// here. The selected mode is read once per build; the highlight moves because setMode() leads to a
// rebuild, not because the picker keeps a selection of its own.
View modePicker(CalendarCard& card)
{
    const OverlayTheme& theme = card.theme();
    CalendarMode current = card.mode();
    Views items;
    for (CalendarMode mode : allCalendarModes()) {
        bool on = mode == current;
        items.push_back(Text(label(mode))
                            .font(CalendarLook::words(theme, 12, FontWeight::Semibold))
                            .foreground(on ? theme.accentText : theme.text.opacity(0.75))
                            .padding(EdgeInsets{5, 10, 5, 10})
                            .background(Capsule(on ? theme.accent : Color::clear()))
                            .contentShape([](Rect r) { return Path::capsule(r); })
                            .onTapGesture([&card, mode] {
                                // The mode is set inside the animation block so that the view
                                // changes it causes follow the spring instead of jumping.
                                withAnimation(ViewAnimation::springy(Spring::withResponse(0.2, 0.85)),
                                              [&] { card.setMode(mode); });
                            })
                            .accessibilityRole(AccessibilityRole::Button)
                            .accessibilityLabel(label(mode))
                            .id(rawValue(mode)));
    }
    return HStack(Spacing(2), VAlign::Center, std::move(items))
        .padding(3)
        .background(Capsule(theme.text.opacity(0.1)));
}

} // namespace

View CalendarCard::body()
{
    return Component("CalendarCard", [this](Scope& s) {
        // The page wraps its own subscribe() as an observed object. The strip's status and the
        // month and strip commands are left out on purpose of this list: a change in one of those
        // is meant for the smaller component that observes it.
        s.observe(std::make_shared<ObservedObject>([this](std::function<void()> changed) { return subscribe(changed); }));
        s.observe(observing(scheduler_));
        s.observe(observing(auth_));
        const OverlayTheme& theme = theme_;
        CalendarMode mode = this->mode();

        // The title gets the status and the month command as well as the anchor, and observes them
        // itself. Scrolling the strip can then change the title without running this body again.
        Views header{modePicker(*this), CalendarTitle{status_, mode, anchor_, theme, month_}.body(), Spacer(8)};
        if (scheduler_.isRefreshing())
            header.push_back(Spinner(16).scaleEffect(0.7));
        // The day is passed as a function, so it is worked out when the button asks for it and
        // follows any navigation since the header was built.
        header.push_back(NewEventButton{theme, [this] { return newEventDay(); }}.body());
        header.push_back(IconButton(theme, "chevron.left", localized("Previous (←)"), [this] { step(-1); }, 26));
        header.push_back(TodayButton{status_, mode, anchor_, theme, [this] { goToday(); }, month_}.body());
        header.push_back(IconButton(theme, "chevron.right", localized("Next (→)"), [this] { step(1); }, 26));
        Views page{HStack(Spacing(12), VAlign::Center, std::move(header))};

        // Both conditions are needed: sample data is shown without a connected account. The
        // header, already in the page, stays in either case.
        if (auth_.accounts().empty() && !scheduler_.isSample()) {
            page.push_back(Spacer());
            page.push_back(Text(localized("Connect a calendar to see your meetings here."))
                               .font(CalendarLook::words(theme, 18))
                               .foreground(theme.text.opacity(0.7))
                               .multilineAlignment(HAlign::Center)
                               .frame(Frame::maxWidth(infinity)));
            page.push_back(Spacer());
        } else {
            // Redraws count from a field rather than from the time of this build, so a rebuild
            // does not shift the schedule: with a period of 30 they fall 30, 60, 90 seconds after
            // madeAt_.
            page.push_back(LivePeriodic(madeAt_, redrawPeriod, [this](const LiveTick& tick) {
                               // One time is taken per tick and handed down, so all columns or
                               // cells drawn in the same pass agree on what is over and what is
                               // running.
                               SystemTime now = OvraClock::at(tick.date);
                               // This closure runs again on later ticks, after the enclosing one
                               // has returned, so the theme and the mode are read from the card
                               // again instead of being captured.
                               const OverlayTheme& theme = theme_;
                               if (this->mode() == CalendarMode::Month) {
                                   scheduler_.visibleMeetings();  // brings the revision up to date
                                   // Must come after the call above, whose result is not used. The
                                   // key joins theme, style and revision: id "a", style "b" and
                                   // revision 7 give "a|b|7", and a change in one of them gives a
                                   // different key. The time is not in it and goes to the pager
                                   // separately.
                                   std::string look = theme.id + "|" + theme.styleKey + "|" +
                                                      std::to_string(scheduler_.visibleRevisionCount());
                                   // Builds the grid for whichever month the pager passes, not
                                   // just the anchor's. Meetings and theme are read at the time of
                                   // the call, while the time is the one captured from this tick.
                                   auto grid = [this, now](SystemTime month) {
                                       TimeRange range = monthGridInterval(month);
                                       return MonthGrid{month, days(range), scheduler_.meetings(range), theme_, now,
                                                        actions_.onClose, [this](SystemTime day) { pickDay(day); }};
                                   };
                                   return MonthPager{month_, grid, look, now}.body();
                               }
                               const StripData& data = stripDays();
                               StripReports reports;
                               reports.onNearStart = [this] { nearStart(); };
                               reports.onNearEnd = [this] { nearEnd(); };
                               // This and the visible days go into the shared status, not into the
                               // card, so the title and the Today button redraw while the page
                               // body does not.
                               reports.onTodayHidden = [this](bool hidden) { status_->todayHidden.set(hidden); };
                               reports.onVisible = [this](SystemTime first, SystemTime last) {
                                   status_->visibleDays.set(std::make_pair(first, last));
                               };
                               // The second part of the key is the revision that lets the strip
                               // reuse built columns; without a key, -1 makes it build them
                               // afresh. While command_ is set, the strip takes its request from
                               // there and request_ is not used.
                               return DayStrip{data.days, data.byDay, theme, now, request_, reports, actions_.onClose,
                                               data.key ? data.key->second : -1, command_}
                                   .body();
                           }).frame(Frame{.maxW = infinity, .maxH = infinity}));
            // Shown below the strip or grid, so an error leaves the meetings in view. The text is
            // cut at two lines, and the help text carries the whole message.
            if (const auto& error = scheduler_.lastError())
                page.push_back(Label(*error, "exclamationmark.triangle.fill")
                                   .font(CalendarLook::words(theme, 12))
                                   .foreground(systemRed())
                                   .lineLimit(2)
                                   .help(*error));
        }
        // The event views, here and in the popups opened from here, edit with this page's scheduler.
        View card = VStack(Spacing(16), HAlign::Leading, std::move(page))
            .frame(Frame{.maxW = infinity, .maxH = infinity, .alignment = Alignment::topLeading()})
            // Appearing and leaving are reported on the loop, maybe after the page is gone.
            .onAppear(life_.guard([this] { shown(); }))
            .onDisappear(life_.guard([this] { hidden(); }));
        // Wrapping comes last so that the header's New button is inside it along with the strip or
        // the grid.
        return EventEditing::editing(std::move(card), scheduler_, auth_);
    });
}

} // namespace ovra
