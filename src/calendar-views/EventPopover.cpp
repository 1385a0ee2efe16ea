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

bool canSave(const EventDraft& d) { return d.isAllDay || d.end > d.start; }

bool hasOtherGuest(const Meeting& m)
{
    for (const auto& g : m.guests)
        if (!g.isSelf)
            return true;
    return false;
}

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

View detailRow(const OverlayTheme& theme, const std::string& symbol, View text)
{
    return HStack(Spacing(8), VAlign::FirstBaseline,
                  {SymbolView(symbol).foreground(CalendarLook::secondary(theme)).frame(16, {}), text.fixedSize(false, true)});
}

View detailRow(const OverlayTheme& theme, const std::string& symbol, const std::string& text)
{
    return detailRow(theme, symbol, Text(text));
}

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

bool EventPopover::saveAsks(const Meeting& m) { return hasOtherGuest(m) && !isMicrosoft(m) && !isMac(m); }

bool EventPopover::deleteAsks(const Meeting& m) { return hasOtherGuest(m) && m.isOrganizer && !isMac(m); }

bool EventPopover::offersOpen(const Meeting& m) { return m.htmlLink && Workspace::isOpenable(*m.htmlLink); }

EventDraft EventPopover::changesOnto(const EventDraft& started, const EventDraft& edited, const EventDraft& now)
{
    EventDraft out = now;
    if (edited.title != started.title)
        out.title = edited.title;
    if (edited.isAllDay != started.isAllDay)
        out.isAllDay = edited.isAllDay;
    if (edited.start != started.start || edited.isAllDay != started.isAllDay)
        out.start = edited.start;
    if (edited.end != started.end || edited.isAllDay != started.isAllDay)
        out.end = edited.end;
    if (edited.location != started.location)
        out.location = edited.location;
    if (edited.notes != started.notes)
        out.notes = edited.notes;
    out.addMeet = edited.addMeet;
    return out;
}

Meeting EventPopover::answered(Meeting m, Meeting::Response answer)
{
    m.myResponse = answer;
    for (auto& g : m.guests)
        if (g.isSelf)
            g.response = answer;
    return m;
}

View EventPopover::body() const
{
    auto self = *this;
    return Component("EventPopover", [self](Scope& s) {
        const OverlayTheme& theme = self.theme;
        auto shown = s.state(self.meeting);  // follows the user's own reply
        auto mode = s.state(Mode::Detail);
        auto draft = s.state(EventDraft(self.meeting));
        auto started = s.state(EventDraft(self.meeting));
        auto busy = s.state(false);
        auto error = s.state(std::optional<std::string>{});
        auto askNotify = s.state(std::function<void(bool)>{});
        auto showAllGuests = s.state(false);
        Lifetime::Token alive = s.life().token();
        const Meeting& m = *shown;
        Scheduler* scheduler = EventEditing::scheduler();
        bool canEdit = scheduler && scheduler->accountCanEdit(m.accountID);
        auto dismiss = self.dismiss;
        auto onClose = self.onClose;

        auto perform = [busy, error, alive, dismiss](bool closeAfter, Operation operation, std::function<void()> onFailure) {
            Scheduler* scheduler = EventEditing::scheduler();
            if (!scheduler)
                return;
            busy.set(true);
            error.set(std::nullopt);
            spawn([scheduler, operation, onFailure, closeAfter, busy, error, alive, dismiss]() -> Task<void> {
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
        };
        auto startEditing = [draft, started, shown, error, mode] {
            draft.set(EventDraft(*shown));
            started.set(EventDraft(*shown));
            error.set(std::nullopt);
            mode.set(Mode::Edit);
        };
        auto save = [draft, started, shown, askNotify, perform] {
            if (!canSave(*draft))
                return;
            Meeting meeting = *shown;
            auto run = [draft, started, meeting, perform](bool notify) {
                perform(true,
                        [draft, started, meeting, notify](Scheduler& scheduler) {
                            Meeting now = current(scheduler, meeting);
                            return scheduler.update(now, changesOnto(*started, *draft, EventDraft(now)), notify);
                        },
                        {});
            };
            if (!saveAsks(meeting))
                run(false);
            else
                askNotify.set(run);
        };
        auto deleteEvent = [shown, askNotify, perform] {
            Meeting meeting = *shown;
            auto run = [meeting, perform](bool notify) {
                perform(true, [meeting, notify](Scheduler& scheduler) { return scheduler.remove(meeting, notify); }, {});
            };
            if (deleteAsks(meeting))
                askNotify.set(run);
            else
                run(false);
        };
        auto respond = [shown, perform](Meeting::Response answer) {
            Meeting before = *shown;
            if (before.myResponse == answer)
                return;
            shown.set(answered(before, answer));
            perform(false, [before, answer](Scheduler& scheduler) { return scheduler.respond(before, answer); },
                    [shown, before] { shown.set(before); });
        };

        Font small = CalendarLook::words(theme, 11);
        Color secondary = CalendarLook::secondary(theme);

        auto notifyQuestion = [&] {
            auto answer = [askNotify](bool notify) {
                return [askNotify, notify] {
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
                                   Button(localized("Cancel"), [askNotify] { askNotify.set({}); }, ButtonRole::Cancel)
                                       .buttonStyle(SmallThemedButtonStyle(theme, false))
                                              .fixedSize(),
                                   Button(localized("Don't send"), answer(false)).buttonStyle(SmallThemedButtonStyle(theme, false))
                                              .fixedSize(),
                                   Button(localized("Send"), answer(true), ButtonRole::Default)
                                       .buttonStyle(SmallThemedButtonStyle(theme, true))
                                              .fixedSize()})})
                .padding(Edge::Top, 4);
        };

        Views content;
        if (*mode == Mode::Edit) {
            EventForm form{draft.binding(), theme, {}, Binding<std::optional<std::string>>::constant(std::nullopt), false,
                           m.isRecurring, save};
            content.push_back(form.body());
            if (*askNotify)
                content.push_back(notifyQuestion());
            else
                content.push_back(HStack(Spacing(8), VAlign::Center,
                                         {Spacer(),
                                          Button(localized("Cancel"),
                                                 [mode, error] {
                                                     mode.set(Mode::Detail);
                                                     error.set(std::nullopt);
                                                 },
                                                 ButtonRole::Cancel)
                                              .buttonStyle(SmallThemedButtonStyle(theme, false))
                                              .fixedSize(),
                                          Button(localized("Save"), save, ButtonRole::Default)
                                              .buttonStyle(SmallThemedButtonStyle(theme, true))
                                              .fixedSize()
                                              .disabled(!canSave(*draft))}));
        } else {
            bool declined = m.myResponse == Meeting::Response::Declined;
            content.push_back(Text(m.title)
                                  .font(CalendarLook::words(theme, 17, FontWeight::Semibold))
                                  .strikethrough(declined)
                                  .fixedSize(false, true));
            std::string when = DateFormats::wideWeekdayDayMonth().format(m.start) +
                               (m.isAllDay ? localized(" · All day") : " · " + DateFormats::range(m.start, m.end));
            content.push_back(detailRow(theme, "clock", when));
            if (m.isRecurring)
                content.push_back(detailRow(theme, "repeat", localized("Repeats")));
            content.push_back(HStack(Spacing(8), VAlign::Center,
                                     {Circle(CalendarLook::meetingColor(m, theme)).frame(10, 10).frame(16, {}),
                                      Text(m.calendarName).lineLimit(1)}));
            if (m.location)
                content.push_back(detailRow(theme, "mappin.and.ellipse", *m.location));
            if (m.notes)
                content.push_back(detailRow(theme, "text.alignleft", Text(*m.notes).foreground(secondary).lineLimit(4)));
            if (!m.guests.empty()) {
                Views guests{detailRow(theme, "person.2", guestCount(m.guests.size()))};
                size_t count = *showAllGuests || m.guests.size() <= size_t(shortGuestList) ? m.guests.size() : size_t(shortGuestList);
                for (size_t i = 0; i < count; ++i) {
                    const auto& g = m.guests[i];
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
                    guests.push_back(HStack(Spacing(6), VAlign::Center, std::move(row)).id(g.email));
                }
                if (count < m.guests.size())
                    guests.push_back(Button(Text(localized("Show all {}", m.guests.size())).foreground(theme.accent),
                                            [showAllGuests] { showAllGuests.set(true); })
                                         .buttonStyle([](const ButtonConfiguration& c) { return c.label; })
                                         .padding(Edge::Leading, 22));
                content.push_back(VStack(Spacing(4), HAlign::Leading, std::move(guests)));
            }
            if (m.myResponse && !isMac(m)) {
                if (canEdit) {
                    Views rsvp{Text(localized("Going?")).foreground(secondary), Spacer()};
                    for (auto [answer, label] : {std::pair{Meeting::Response::Accepted, "Yes"},
                                                 std::pair{Meeting::Response::Tentative, "Maybe"},
                                                 std::pair{Meeting::Response::Declined, "No"}}) {
                        bool on = m.myResponse == answer;
                        rsvp.push_back(Button(Text(localized(label))
                                                  .font(CalendarLook::words(theme, 12, FontWeight::Semibold))
                                                  .foreground(on ? Color::white() : theme.text)
                                                  .padding(EdgeInsets{4, 10, 4, 10})
                                                  .background(Capsule(on ? answerColor(answer) : theme.text.opacity(0.08))),
                                              [respond, chosen = answer] { respond(chosen); })
                                           .buttonStyle([](const ButtonConfiguration& c) { return c.label; }));
                    }
                    content.push_back(HStack(Spacing(8), VAlign::Center, std::move(rsvp)).padding(Edge::Top, 2));
                } else {
                    content.push_back(
                        AllowEditingPrompt{m.accountID, localized("answer invitations"), EventEditing::auth(), theme}.body());
                }
            }
            if (*askNotify) {
                content.push_back(notifyQuestion());
            } else if (*mode == Mode::ConfirmDelete) {
                content.push_back(HStack(Spacing(8), VAlign::Center,
                                         {Text(m.isRecurring ? localized("Delete this occurrence?") : localized("Delete this event?")),
                                          Spacer(),
                                          Button(localized("Cancel"), [mode] { mode.set(Mode::Detail); }, ButtonRole::Cancel)
                                              .buttonStyle(SmallThemedButtonStyle(theme, false))
                                              .fixedSize(),
                                          Button(localized("Delete"), deleteEvent, ButtonRole::Destructive)
                                              .buttonStyle(SmallThemedButtonStyle(theme, false, true))
                                              .fixedSize()}));
            } else {
                Views actions;
                if (m.joinURL) {
                    auto provider = m.provider();
                    std::string label = provider ? localized("Join {}", *provider) : localized("Join");
                    bool subtle = std::chrono::duration<double>(m.start - OvraClock::now()).count() >= subtleJoinSeconds;
                    Meeting joining = m;
                    actions.push_back(Button(Label(label, "video.fill").lineLimit(1).fixedSize(),
                                             [joining, onClose] {
                                                 joining.join();
                                                 if (onClose)
                                                     onClose();
                                             })
                                          .buttonStyle(JoinSystemButtonStyle(theme, subtle)));
                }
                if (offersOpen(m)) {
                    std::string link = *m.htmlLink;
                    actions.push_back(IconButton(theme, "arrow.up.forward.square",
                                                 isMicrosoft(m) ? localized("Open in Outlook") : localized("Open in Google Calendar"),
                                                 [link, onClose] {
                                                     Workspace::standard().open(link);
                                                     if (onClose)
                                                         onClose();
                                                 }));
                }
                actions.push_back(Spacer());
                if (m.canModify && m.eventID && canEdit) {
                    actions.push_back(IconButton(theme, "pencil", localized("Edit"), startEditing));
                    actions.push_back(IconButton(theme, "trash", localized("Delete"), [mode] { mode.set(Mode::ConfirmDelete); }));
                }
                content.push_back(HStack(Spacing(8), VAlign::Center, std::move(actions)).padding(Edge::Top, 4));
            }
        }
        if (*error)
            content.push_back(Text(**error).font(CalendarLook::words(theme, 12)).foreground(systemRed())
                               .fixedSize(false, true)
                               .frame(Frame::maxWidth(infinity).align(Alignment::leading())));
        return VStack(Spacing(10), HAlign::Leading, std::move(content))
            .font(CalendarLook::words(theme, 13))
            .foreground(theme.text)
            .padding(16)
            .frame(Frame{.minW = 320, .maxW = 320, .alignment = Alignment::topLeading()})
            .disabled(*busy);
    });
}

} // namespace ovra
