/*
 * Shows one meeting's details and lets the user join, answer, edit or delete it. The component
 * keeps its state in a PopoverState, whose copies the button handlers capture; the mode picks
 * between the details, the delete question and the form. Saving, deleting and answering all run
 * through perform(), which blocks the popover while the scheduler works and shows a failure under
 * the content. Saving and deleting may first park their action in `askNotify`, which puts up the
 * question about telling the guests, and the button pressed there runs the action with the choice.
 */
#include "calendar-views/EventPopover.h"

#include "calendar-views/AllowEditingPrompt.h"
#include "calendar-views/CalendarLook.h"
#include "calendar-views/EventEditing.h"
#include "calendar-views/EventForm.h"
#include "calendar/DateFormats.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "overlay/JoinSystemButtonStyle.h"
#include "platform/Localized.h"
#include "platform/OvraClock.h"
#include "platform/Task.h"
#include "platform/Workspace.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

using Mode = EventPopover::Mode;
using Operation = std::function<Task<void>(Scheduler&)>;

// A timed event needs an end after its start, so 10:00-10:00 can't be saved; an all-day one passes
// without its dates being compared.
bool canSave(const EventDraft& d) { return d.isAllDay || d.end > d.start; }

// The user's own entry doesn't count: with nobody else on the list there is no one to notify.
bool hasOtherGuest(const Meeting& m)
{
    for (const auto& g : m.guests)
        if (!g.isSelf)
            return true;
    return false;
}

// An unanswered guest gets a clear colour here, which would hide the symbol, so guestList() uses
// the secondary colour for that case.
Color answerColor(Meeting::Response r)
{
    switch (r) {
    case Meeting::Response::Accepted: return systemGreen();
    case Meeting::Response::Tentative: return systemOrange();
    case Meeting::Response::Declined: return systemRed();
    case Meeting::Response::NeedsAction: break;
    }
    return Color::clear();
}

const char* answerSymbol(Meeting::Response r)
{
    switch (r) {
    case Meeting::Response::Accepted: return "checkmark";
    case Meeting::Response::Tentative: return "questionmark";
    case Meeting::Response::Declined: return "xmark";
    case Meeting::Response::NeedsAction: break;
    }
    return "minus";
}

// The symbol's fixed width of 16 lines up the texts of all rows, and the text may wrap to as many
// lines as it needs unless the caller limits it.
View detailRow(const OverlayTheme& theme, const std::string& symbol, View text)
{
    return HStack(Spacing(8), VAlign::FirstBaseline,
                  {SymbolView(symbol).foreground(CalendarLook::secondary(theme)).frame(16, {}), text.fixedSize(false, true)});
}

View detailRow(const OverlayTheme& theme, const std::string& symbol, const std::string& text)
{
    return detailRow(theme, symbol, Text(text));
}

// Finds the scheduler's present copy by id, as the one on show may have fallen behind; a meeting
// no longer listed comes back as it was passed in.
Meeting current(Scheduler& scheduler, const Meeting& m)
{
    for (const Meeting& other : scheduler.allMeetings())
        if (other.id == m.id)
            return other;
    return m;
}

} // namespace

std::string EventPopover::guestCount(size_t count)
{
    return count == 1 ? localized("1 guest") : localized("{} guests", count);
}

// When this is false, save() goes ahead at once with notify off, as it does for Microsoft and Mac
// events whatever their guests.
bool EventPopover::saveAsks(const Meeting& m) { return hasOtherGuest(m) && !isMicrosoft(m) && !isMac(m); }

// Differs from saveAsks: a Microsoft event does ask here, and the user must be the organizer.
bool EventPopover::deleteAsks(const Meeting& m) { return hasOtherGuest(m) && m.isOrganizer && !isMac(m); }

bool EventPopover::offersOpen(const Meeting& m) { return m.htmlLink && Workspace::isOpenable(*m.htmlLink); }

// Merges three versions: a field the user changed since `started` comes from `edited`, the others
// from `now`, so a change that arrived while the form was open isn't overwritten. With 10:00-11:00
// at the start, an end edited to 12:00 and a meeting since moved to 10:30-11:30, the result is
// 10:30-12:00.
EventDraft EventPopover::changesOnto(const EventDraft& started, const EventDraft& edited, const EventDraft& now)
{
    EventDraft out = now;
    if (edited.title != started.title)
        out.title = edited.title;
    if (edited.isAllDay != started.isAllDay)
        out.isAllDay = edited.isAllDay;
    // Switching all day on or off takes both dates from the form, even untouched ones, because
    // dates from `now` may belong to the other kind of event.
    if (edited.start != started.start || edited.isAllDay != started.isAllDay)
        out.start = edited.start;
    if (edited.end != started.end || edited.isAllDay != started.isAllDay)
        out.end = edited.end;
    if (edited.location != started.location)
        out.location = edited.location;
    if (edited.notes != started.notes)
        out.notes = edited.notes;
    // A request made in the form and not a stored field to compare, so it is taken as it stands.
    out.addMeet = edited.addMeet;
    return out;
}

// The answer is held in two places, and both change together so that the reply buttons and the
// user's row in the guest list agree.
Meeting EventPopover::answered(Meeting m, Meeting::Response answer)
{
    m.myResponse = answer;
    for (auto& g : m.guests)
        if (g.isSelf)
            g.response = answer;
    return m;
}

namespace {

// The popover's state, kept in its node; copies share it.
struct PopoverState {
    State<Meeting> shown;  // follows the user's own reply
    State<Mode> mode;
    State<EventDraft> draft;
    // The draft as it was when editing began, the base that changesOnto() compares with.
    State<EventDraft> started;
    // Disables the whole popover while set.
    State<bool> busy;
    State<std::optional<std::string>> error;
    // The action waiting for an answer, called with whether to notify the guests. Non-empty means
    // the question is on show.
    State<std::function<void(bool)>> askNotify;
    State<bool> showAllGuests;
    // Expires with the popover's component, so a task that finishes later can tell that it has
    // gone.
    Lifetime::Token alive;
    std::function<void()> dismiss;
    std::function<void()> onClose;
    EventEditing::SchedulerRef scheduler;
    // Not owned; body() sets it from a reference, so it isn't null by the time the views are
    // built.
    CalendarAuth* auth = nullptr;
};

// Without a live scheduler nothing can be edited, which also hides the edit, delete and reply
// buttons.
bool mayEdit(const PopoverState& st, const Meeting& m)
{
    Scheduler* scheduler = st.scheduler.get();
    return scheduler && scheduler->accountCanEdit(m.accountID);
}

// Runs an operation on the editing slot's scheduler, busy meanwhile; a failure shows its sentence
// and runs `onFailure`, a success closes the popover when asked.
void perform(const PopoverState& st, bool closeAfter, Operation operation, std::function<void()> onFailure)
{
    // Must come before `busy` is set: with no scheduler no task starts, and nothing would clear it
    // again.
    Scheduler* scheduler = st.scheduler.get();
    if (!scheduler)
        return;
    st.busy.set(true);
    st.error.set(std::nullopt);
    spawn([scheduler, operation, onFailure, closeAfter, busy = st.busy, error = st.error, alive = st.alive,
           dismiss = st.dismiss]() -> Task<void> {
        // The message is carried out of the handler so that `busy` is cleared on both paths before
        // the outcome is dealt with. On failure the popover stays open, and the user can try
        // again.
        std::optional<std::string> failure;
        try {
            co_await operation(*scheduler);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        busy.set(false);
        if (failure) {
            error.set(failure);
            if (onFailure)
                onFailure();
        } else if (closeAfter && alive && dismiss) {  // a popover closed meanwhile closes nothing
            dismiss();
        }
    });
}

void startEditing(const PopoverState& st)
{
    // Both copies come from the same meeting, so nothing counts as changed yet. Filling them here
    // also drops edits left from a cancelled round, since Cancel just switches the mode back.
    st.draft.set(EventDraft(*st.shown));
    st.started.set(EventDraft(*st.shown));
    st.error.set(std::nullopt);
    st.mode.set(Mode::Edit);
}

void save(const PopoverState& st)
{
    // Checked here as well as on the Save button, because submitting the title field calls save()
    // directly and passes the disabled button by.
    if (!canSave(*st.draft))
        return;
    Meeting meeting = *st.shown;
    auto run = [st, meeting](bool notify) {
        perform(st, true,
                [draft = st.draft, started = st.started, meeting, notify](Scheduler& scheduler) {
                    // Looked up when the operation runs, not when Save is pressed: the question to
                    // the guests may have stood open in between, and the edits should go onto the
                    // latest copy.
                    Meeting now = current(scheduler, meeting);
                    return scheduler.update(now, EventPopover::changesOnto(*started, *draft, EventDraft(now)), notify);
                },
                {});
    };
    // With no question to ask it runs at once; otherwise notifyQuestion() calls it later, or
    // Cancel there discards it.
    if (!EventPopover::saveAsks(meeting))
        run(false);
    else
        st.askNotify.set(run);
}

void deleteEvent(const PopoverState& st)
{
    // The closure keeps this copy, so what is deleted is the meeting shown when Delete was
    // pressed, even if the answer about the guests comes later.
    Meeting meeting = *st.shown;
    auto run = [st, meeting](bool notify) {
        perform(st, true, [meeting, notify](Scheduler& scheduler) { return scheduler.remove(meeting, notify); }, {});
    };
    if (EventPopover::deleteAsks(meeting))
        st.askNotify.set(run);
    else
        run(false);
}

void respond(const PopoverState& st, Meeting::Response answer)
{
    Meeting before = *st.shown;
    if (before.myResponse == answer)
        return;
    // The new answer shows at once, before the scheduler has confirmed it, and a failure puts
    // `before` back. The scheduler also gets `before`, the meeting without the new answer.
    st.shown.set(EventPopover::answered(before, answer));
    perform(st, false, [before, answer](Scheduler& scheduler) { return scheduler.respond(before, answer); },
            [shown = st.shown, before] { shown.set(before); });
}

View notifyQuestion(const PopoverState& st, const OverlayTheme& theme)
{
    auto answer = [askNotify = st.askNotify](bool notify) {
        return [askNotify, notify] {
            // Copied out first, because clearing the state drops the stored function. Clearing
            // before the call also takes the question off the screen while the operation runs.
            auto action = *askNotify;
            askNotify.set({});
            if (action)
                action(notify);
        };
    };
    return VStack(Spacing(6), HAlign::Leading,
                  {Text(localized("Send an update to the guests?")),
                   HStack(Spacing(8), VAlign::Center,
                          {Spacer(),
                           Button(localized("Cancel"), [askNotify = st.askNotify] { askNotify.set({}); }, ButtonRole::Cancel)
                               .buttonStyle(SmallThemedButtonStyle(theme, false))
                                      .fixedSize(),
                           Button(localized("Don't send"), answer(false)).buttonStyle(SmallThemedButtonStyle(theme, false))
                                      .fixedSize(),
                           Button(localized("Send"), answer(true), ButtonRole::Default)
                               .buttonStyle(SmallThemedButtonStyle(theme, true))
                                      .fixedSize()})})
        .padding(Edge::Top, 4);
}

// The form, and under it Cancel and Save, or the question whether to tell the guests.
Views editor(const PopoverState& st, const OverlayTheme& theme)
{
    Views content;
    // Editing passes no calendars, an unset choice and isNew as false, so the form leaves out the
    // calendar picker and the online-meeting switch: an event stays in its calendar.
    EventForm form{st.draft.binding(), theme, {}, Binding<std::optional<std::string>>::constant(std::nullopt), false,
                   st.shown->isRecurring, [st] { save(st); }};
    content.push_back(form.body());
    if (*st.askNotify)
        content.push_back(notifyQuestion(st, theme));
    else
        content.push_back(HStack(Spacing(8), VAlign::Center,
                                 {Spacer(),
                                  Button(localized("Cancel"),
                                         [mode = st.mode, error = st.error] {
                                             // The draft is left as it is; startEditing() refills
                                             // it the next time.
                                             mode.set(Mode::Detail);
                                             error.set(std::nullopt);
                                         },
                                         ButtonRole::Cancel)
                                      .buttonStyle(SmallThemedButtonStyle(theme, false))
                                      .fixedSize(),
                                  Button(localized("Save"), [st] { save(st); }, ButtonRole::Default)
                                      .buttonStyle(SmallThemedButtonStyle(theme, true))
                                      .fixedSize()
                                      .disabled(!canSave(*st.draft))}));
    return content;
}

// "Delete this event?" with Cancel and Delete, under the details.
View confirmDelete(const PopoverState& st, const OverlayTheme& theme)
{
    const Meeting& m = *st.shown;
    // Cancel returns to the details. Delete leaves the mode alone, so if the question about the
    // guests is then cancelled, this one comes back.
    return HStack(Spacing(8), VAlign::Center,
                  {Text(m.isRecurring ? localized("Delete this occurrence?") : localized("Delete this event?")),
                   Spacer(),
                   Button(localized("Cancel"), [mode = st.mode] { mode.set(Mode::Detail); }, ButtonRole::Cancel)
                       .buttonStyle(SmallThemedButtonStyle(theme, false))
                       .fixedSize(),
                   Button(localized("Delete"), [st] { deleteEvent(st); }, ButtonRole::Destructive)
                       .buttonStyle(SmallThemedButtonStyle(theme, false, true))
                       .fixedSize()});
}

View guestList(const PopoverState& st, const OverlayTheme& theme)
{
    const Meeting& m = *st.shown;
    Font small = CalendarLook::words(theme, 11);
    Color secondary = CalendarLook::secondary(theme);
    Views guests{detailRow(theme, "person.2", EventPopover::guestCount(m.guests.size()))};
    std::size_t shortList = std::size_t(EventPopover::shortGuestList);
    // A list of up to shortGuestList guests shows whole; a longer one is cut to that length until
    // the user asks for all of them.
    std::size_t count = *st.showAllGuests || m.guests.size() <= shortList ? m.guests.size() : shortList;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& g = m.guests[i];
        // A guest without a name is listed by email address.
        std::string name = (g.name ? *g.name : g.email) + (g.isSelf ? localized(" (you)") : "");
        Views row{SymbolView(answerSymbol(g.response))
                      .font(Font::system(10, FontWeight::Bold))
                      .foreground(g.response == Meeting::Response::NeedsAction ? secondary : answerColor(g.response))
                      .frame(16, {}),
                  Text(name).lineLimit(1).truncationMode(Truncation::Middle)};
        if (g.isOrganizer)
            row.push_back(Text(localized("organizer")).font(small).foreground(secondary));
        if (g.isOptional)
            row.push_back(Text(localized("optional")).font(small).foreground(secondary));
        // The address identifies the row, so it keeps its identity when the list grows.
        guests.push_back(HStack(Spacing(6), VAlign::Center, std::move(row)).id(g.email));
    }
    // Shown just while the list is cut; the button counts all guests, not the hidden ones. Once
    // pressed, `count` equals the size and it goes away.
    if (count < m.guests.size())
        guests.push_back(Button(Text(localized("Show all {}", m.guests.size())).foreground(theme.accent),
                                [showAllGuests = st.showAllGuests] { showAllGuests.set(true); })
                             .buttonStyle(ButtonStyle::plain())
                             .padding(Edge::Leading, 22));
    return VStack(Spacing(4), HAlign::Leading, std::move(guests));
}

// "Going?" with Yes, Maybe and No.
View reply(const PopoverState& st, const OverlayTheme& theme)
{
    const Meeting& m = *st.shown;
    Views rsvp{Text(localized("Going?")).foreground(CalendarLook::secondary(theme)), Spacer()};
    for (auto [answer, label] : {std::pair{Meeting::Response::Accepted, "Yes"}, std::pair{Meeting::Response::Tentative, "Maybe"},
                                 std::pair{Meeting::Response::Declined, "No"}}) {
        // The present answer is filled with its colour; pressing it again does nothing, as
        // respond() returns early. Before any answer is given, none of the three is filled.
        bool on = m.myResponse == answer;
        rsvp.push_back(Button(Text(localized(label))
                                  .font(CalendarLook::words(theme, 12, FontWeight::Semibold))
                                  .foreground(on ? Color::white() : theme.text)
                                  .padding(EdgeInsets{4, 10, 4, 10})
                                  .background(Capsule(on ? answerColor(answer) : theme.text.opacity(0.08))),
                              [st, chosen = answer] { respond(st, chosen); })
                           .buttonStyle(ButtonStyle::plain()));
    }
    return HStack(Spacing(8), VAlign::Center, std::move(rsvp)).padding(Edge::Top, 2);
}

// Join, open in the provider, edit and delete.
View actionRow(const PopoverState& st, const OverlayTheme& theme, bool canEdit)
{
    const Meeting& m = *st.shown;
    auto onClose = st.onClose;
    Views actions;
    if (m.joinURL) {
        auto provider = m.provider();
        std::string label = provider ? localized("Join {}", *provider) : localized("Join");
        // The button is subdued while the start is at least subtleJoinSeconds away. A meeting
        // already under way gives a negative number, so its button stands out.
        bool subtle = std::chrono::duration<double>(m.start - OvraClock::now()).count() >= EventPopover::subtleJoinSeconds;
        // `m` refers into the state, and the handler runs later, when the value may have changed,
        // so it gets its own copy.
        Meeting joining = m;
        actions.push_back(Button(Label(label, "video.fill").lineLimit(1).fixedSize(),
                                 [joining, onClose] {
                                     joining.join();
                                     if (onClose)
                                         onClose();
                                 })
                              .buttonStyle(JoinSystemButtonStyle(theme, subtle)));
    }
    if (EventPopover::offersOpen(m)) {
        std::string link = *m.htmlLink;
        actions.push_back(IconButton(theme, "arrow.up.forward.square",
                                     EventPopover::isMicrosoft(m) ? localized("Open in Outlook") : localized("Open in Google Calendar"),
                                     [link, onClose] {
                                         Workspace::standard().open(link);
                                         if (onClose)
                                             onClose();
                                     }));
    }
    actions.push_back(Spacer());
    // The meeting must be modifiable, have an event id and belong to an account that may edit;
    // failing one of these leaves out both buttons.
    if (m.canModify && m.eventID && canEdit) {
        actions.push_back(IconButton(theme, "pencil", localized("Edit"), [st] { startEditing(st); }));
        actions.push_back(IconButton(theme, "trash", localized("Delete"), [mode = st.mode] { mode.set(Mode::ConfirmDelete); }));
    }
    return HStack(Spacing(8), VAlign::Center, std::move(actions)).padding(Edge::Top, 4);
}

// The meeting's details, the reply, and under them the actions, the delete question or the
// question whether to tell the guests.
Views details(const PopoverState& st, const OverlayTheme& theme)
{
    const Meeting& m = *st.shown;
    bool canEdit = mayEdit(st, m);
    Views content;
    // With no response at all the comparison is false, so the title isn't struck through.
    bool declined = m.myResponse == Meeting::Response::Declined;
    content.push_back(Text(m.title)
                          .font(CalendarLook::words(theme, 17, FontWeight::Semibold))
                          .strikethrough(declined)
                          .fixedSize(false, true));
    // An all-day event shows its first day and no times; a timed one shows the day of its start,
    // then the range.
    std::string when = DateFormats::wideWeekdayDayMonth().format(m.start) +
                       (m.isAllDay ? localized(" · All day") : " · " + DateFormats::range(m.start, m.end));
    content.push_back(detailRow(theme, "clock", when));
    if (m.isRecurring)
        content.push_back(detailRow(theme, "repeat", localized("Repeats")));
    // The 10-point dot sits in a frame 16 wide, the width of the symbols in detailRow(), so the
    // calendar's name lines up with the other rows.
    content.push_back(HStack(Spacing(8), VAlign::Center,
                             {Circle(CalendarLook::meetingColor(m, theme)).frame(10, 10).frame(16, {}),
                              Text(m.calendarName).lineLimit(1)}));
    if (m.location)
        content.push_back(detailRow(theme, "mappin.and.ellipse", *m.location));
    if (m.notes)
        content.push_back(detailRow(theme, "text.alignleft", Text(*m.notes).foreground(CalendarLook::secondary(theme)).lineLimit(4)));
    if (!m.guests.empty())
        content.push_back(guestList(st, theme));
    // Meetings without a response of the user's, and Mac ones, get no reply row. Where the account
    // can't edit, a prompt to allow it takes the place of the buttons.
    if (m.myResponse && !EventPopover::isMac(m)) {
        if (canEdit)
            content.push_back(reply(st, theme));
        else
            content.push_back(AllowEditingPrompt{m.accountID, localized("answer invitations"), *st.auth, theme}.body());
    }
    // The question about the guests is tested before the mode because deleting sets it while the
    // mode is still ConfirmDelete; the other way round it would not appear.
    if (*st.askNotify)
        content.push_back(notifyQuestion(st, theme));
    else if (*st.mode == Mode::ConfirmDelete)
        content.push_back(confirmDelete(st, theme));
    else
        content.push_back(actionRow(st, theme, canEdit));
    return content;
}

} // namespace

View EventPopover::body() const
{
    auto self = *this;
    return Component("EventPopover", [self](Scope& s) {
        const OverlayTheme& theme = self.theme;
        // The values given here count on the first build; later builds get the kept ones back. A
        // meeting passed in again therefore doesn't replace the one on show, and an open draft
        // survives a rebuild.
        PopoverState st{.shown = s.state(self.meeting),
                        .mode = s.state(Mode::Detail),
                        .draft = s.state(EventDraft(self.meeting)),
                        .started = s.state(EventDraft(self.meeting)),
                        .busy = s.state(false),
                        .error = s.state(std::optional<std::string>{}),
                        .askNotify = s.state(std::function<void(bool)>{}),
                        .showAllGuests = s.state(false),
                        .alive = s.life().token(),
                        .dismiss = self.dismiss,
                        .onClose = self.onClose,
                        .scheduler = EventEditing::scheduler(s),
                        .auth = &EventEditing::auth(s)};
        // ConfirmDelete goes to details() too, which swaps its bottom row for the question.
        Views content = *st.mode == Mode::Edit ? editor(st, theme) : details(st, theme);
        // Below either view, so a failed save shows under the form with the edits still in it.
        if (*st.error)
            content.push_back(Text(**st.error).font(CalendarLook::words(theme, 12)).foreground(systemRed())
                               .fixedSize(false, true)
                               .frame(Frame::maxWidth(infinity).align(Alignment::leading())));
        // The width is fixed at 320, so long text wraps instead of widening the popover. Disabling
        // it all while busy keeps a second press from starting another operation.
        return VStack(Spacing(10), HAlign::Leading, std::move(content))
            .font(CalendarLook::words(theme, 13))
            .foreground(theme.text)
            .padding(16)
            .frame(Frame{.minW = 320, .maxW = 320, .alignment = Alignment::topLeading()})
            .disabled(*st.busy);
    });
}

} // namespace ovra
