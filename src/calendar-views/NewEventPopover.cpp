/*
 * Builds the form that adds an event and the button that opens it. The draft, chosen calendar,
 * busy flag and error are view state, shared by the form and the create closure. Creating checks
 * the draft, resolves the calendar afresh, then starts a task that awaits the scheduler and either
 * shows the failure or closes the popover.
 */
#include "calendar-views/NewEventPopover.h"

#include "calendar-views/AllowEditingPrompt.h"
#include "calendar-views/CalendarLook.h"
#include "calendar-views/EventEditing.h"
#include "calendar-views/EventForm.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/Components.h"
#include "kit/Popovers.h"
#include "kit/ThemeFont.h"
#include "platform/Localized.h"
#include "platform/OvraClock.h"
#include "platform/Task.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

// A timed event must end after it starts, so 10:00 to 10:00 is refused; an all-day one passes
// whatever its times.
bool canSave(const EventDraft& d) { return d.isAllDay || d.end > d.start; }

} // namespace

NewEventPopover::Target NewEventPopover::target(const std::vector<CalendarInfo>& writable,
                                                const std::optional<CalendarInfo>& fallback,
                                                const std::optional<std::string>& calendarID)
{
    // A chosen calendar that is no longer writable gives a problem and not the default, so the
    // event doesn't land in a calendar the user didn't pick. Either the calendar or the problem is
    // set, never both.
    if (calendarID) {
        for (const auto& c : writable)
            if (c.id() == *calendarID)
                return {c, std::nullopt};
        return {std::nullopt, localized("That calendar can't take new events any more. Choose another one.")};
    }
    if (fallback)
        return {fallback, std::nullopt};
    return {std::nullopt, localized("None of your calendars can take new events.")};
}

View NewEventPopover::body() const
{
    auto self = *this;
    return Component("NewEventPopover", [self](Scope& s) {
        EventEditing::SchedulerRef editing = EventEditing::scheduler(s);
        Scheduler* scheduler = editing.get();
        if (scheduler)
            s.observe(observing(*scheduler));
        // Made when the popover first shows: the day's next half hour (or 09:00), the default calendar.
        auto draft = s.state(EventDraft::newOn(self.day, OvraClock::now()));
        std::optional<std::string> defaultID;
        if (scheduler)
            if (auto c = scheduler->defaultCalendar())
                defaultID = c->id();
        // Starts as the default of the first build. If there was none and the user picks none, it
        // stays empty and `target` uses the default at the time of saving.
        auto calendarID = s.state(defaultID);
        auto busy = s.state(false);
        auto error = s.state(std::optional<std::string>{});
        Lifetime::Token alive = s.life().token();
        const OverlayTheme& theme = self.theme;
        std::vector<CalendarInfo> writable = scheduler ? scheduler->writableCalendars() : std::vector<CalendarInfo>{};

        auto dismiss = self.dismiss;
        auto create = [draft, calendarID, busy, error, alive, dismiss, editing] {
            // The form gets this closure too, so the checks that disable the Add button are
            // repeated here.
            if (!canSave(*draft) || *busy)
                return;
            Scheduler* scheduler = editing.get();
            if (!scheduler)
                return;
            // Resolved against the calendars as they are now, which may differ from those listed
            // when the form was built.
            Target t = target(scheduler->writableCalendars(), scheduler->defaultCalendar(), *calendarID);
            if (!t.calendar) {
                error.set(t.problem);
                return;
            }
            // Set before the task starts, so a second click returns early. It also disables the
            // whole popover, which keeps the draft from being edited while the task reads it.
            busy.set(true);
            error.set(std::nullopt);
            CalendarInfo calendar = *t.calendar;
            spawn([scheduler, draft, calendar, busy, error, alive, dismiss]() -> Task<void> {
                // Carried out of the catch block so that the busy flag is cleared on success and
                // failure alike. After a failure the popover stays open with its draft, ready for
                // another try.
                std::optional<std::string> failure;
                try {
                    co_await scheduler->create(*draft, calendar);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
                busy.set(false);
                if (failure)
                    error.set(failure);
                else if (alive && dismiss)  // only while this popover is still open
                    dismiss();
            });
        };

        Views rows{Text(localized("New event")).font(CalendarLook::words(theme, 15, FontWeight::Semibold))};
        if (!writable.empty()) {
            EventForm form{draft.binding(), theme, writable, calendarID.binding(), true, false, create};
            rows.push_back(form.body());
            rows.push_back(HStack(VAlign::Center,
                                  {Spacer(), Button(localized("Cancel"), dismiss, ButtonRole::Cancel).buttonStyle(SmallThemedButtonStyle(theme, false))
                                              .fixedSize(),
                                   Button(localized("Add"), create, ButtonRole::Default)
                                       .buttonStyle(SmallThemedButtonStyle(theme, true))
                                              .fixedSize()
                                       .disabled(!canSave(*draft) || *busy)}));
        } else {
            // Without a scheduler the list is empty as well, so this prompt also covers that case.
            CalendarAuth& auth = EventEditing::auth(s);
            rows.push_back(AllowEditingPrompt{AllowEditingPrompt::firstWithoutEditing(auth.accounts()),
                                              localized("add events"), auth, theme}
                               .body());
        }
        if (*error)
            rows.push_back(Text(**error).font(CalendarLook::words(theme, 12)).foreground(systemRed())
                               .fixedSize(false, true)
                               .frame(Frame::maxWidth(infinity).align(Alignment::leading())));
        return VStack(Spacing(10), HAlign::Leading, std::move(rows))
            .font(CalendarLook::words(theme, 13))
            .foreground(theme.text)
            .padding(16)
            .frame(Frame{.minW = 320, .maxW = 320, .alignment = Alignment::topLeading()})
            .disabled(*busy);
    });
}

View NewEventButton::body() const
{
    auto self = *this;
    return Component("NewEventButton", [self](Scope& s) {
        auto showing = s.state(false);
        auto shownDay = s.state(SystemTime{});
        auto day = self.day;
        View button = IconButton(self.theme, "plus", localized("New event"), [showing, shownDay, day] {
            // The day is asked for at the click, with the current time as the fallback, and stored
            // before the popover is raised so that it opens on that day.
            shownDay.set(day ? day() : OvraClock::now());
            showing.set(true);
        });
        OverlayTheme theme = self.theme;
        SystemTime shown = *shownDay;
        return themedPopover(button, showing.binding(), theme, PopupPlacement::below(false), [shown, theme, showing] {
            NewEventPopover popover{shown, theme};
            // Closing clears the same flag that the button sets.
            popover.dismiss = [showing] { showing.set(false); };
            return popover.body();
        });
    });
}

} // namespace ovra
