/*
 * Builds the field rows for one event and holds the rules behind them: how the end follows a moved
 * start, which calendar decides the online-meeting label, and how calendars of the same name are
 * told apart. The controls that edit the draft get bindings that read the whole draft, change
 * their part and write it back through the owner's binding, so the owner sees an edit as it is
 * made. The calendar and link rows appear just for a new event.
 */
#include "calendar-views/EventForm.h"

#include "calendar/LocalCalendar.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/Components.h"
#include "kit/OvraDateField.h"
#include "kit/OvraPicker.h"
#include "kit/ThemeFont.h"
#include "calendar-views/CalendarLook.h"
#include "platform/Localized.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <cmath>

namespace ovra {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Whole calendar days from a's day to b's day (clock changes make a day 23 or 25 hours).
int daysBetween(SystemTime a, SystemTime b)
{
    // Both times are cut to the start of their local day, so the time of day doesn't count. A
    // 23-hour day gives 0.96 and a 25-hour one 1.04, and both round to 1; a `b` on an earlier day
    // than `a` gives a negative count.
    double hours = std::chrono::duration<double>(LocalCalendar::startOfDay(b) - LocalCalendar::startOfDay(a)).count() / 3600;
    return int(std::lround(hours / 24));
}

// The account's name as shown, from its id ("ms:" and "mac:" prefixes, or a bare Google address).
std::string accountName(const std::string& accountID)
{
    Account account;
    account.email = accountID;
    // A matching prefix is cut from the address and sets the kind; an id with neither prefix stays
    // whole and keeps the kind an Account starts with.
    for (auto [prefix, kind] : {std::pair{"ms:", CalendarProvider::Microsoft}, std::pair{"mac:", CalendarProvider::Apple}})
        if (startsWith(accountID, prefix)) {
            account.email = accountID.substr(std::string(prefix).size());
            account.kind = kind;
        }
    return account.displayName();
}

} // namespace

EventDraft EventForm::movingStart(const EventDraft& draft, SystemTime start)
{
    EventDraft moved = draft;
    moved.start = start;
    // Timed: 10:00-10:30 moved to 14:00 ends at 14:30, while 10:00-10:05, or an end before the
    // start, ends at 14:15. All day: the 3rd to the 5th moved to the 10th shifts by 7 days and
    // ends on the 12th, counted in calendar days so that a clock change doesn't shift it; an end
    // before the start becomes the new start.
    if (draft.isAllDay)
        moved.end = draft.end < draft.start ? start : LocalCalendar::addDays(draft.end, daysBetween(draft.start, start));
    else
        moved.end = start + std::max(draft.end - draft.start,
                                     std::chrono::duration_cast<Duration>(std::chrono::seconds(int(minimumTimedSeconds))));
    return moved;
}

std::optional<std::string> EventForm::meetingLinkLabel(const std::vector<CalendarInfo>& calendars,
                                                       const std::optional<std::string>& calendarID)
{
    if (calendars.empty())
        return localized("Add Google Meet");
    // The calendar with the chosen id decides; with no id or no match it is the first primary one,
    // then the first of the list. The empty list has returned above, so front() is valid.
    const CalendarInfo* chosen = nullptr;
    for (const auto& c : calendars)
        if (calendarID && c.id() == *calendarID)
            chosen = &c;
    if (!chosen)
        for (const auto& c : calendars)
            if (!chosen && c.isPrimary)
                chosen = &c;
    if (!chosen)
        chosen = &calendars.front();
    if (startsWith(chosen->accountID, "mac:"))
        return std::nullopt;
    // The calendar's own provider picks the label; any other value means no switch.
    if (startsWith(chosen->accountID, "ms:")) {
        const auto& provider = chosen->onlineMeetingProvider;
        if (provider == "teamsForBusiness")
            return localized("Add Teams meeting");
        if (provider == "skypeForConsumer" || provider == "skypeForBusiness")
            return localized("Add Skype meeting");
        return std::nullopt;
    }
    return localized("Add Google Meet");
}

std::optional<std::string> EventForm::meetingLinkLabel() const
{
    // An unset binding counts as no choice.
    return meetingLinkLabel(calendars, calendarID ? calendarID.get() : std::nullopt);
}

std::vector<std::string> EventForm::calendarLabels(const std::vector<CalendarInfo>& calendars)
{
    std::vector<std::string> labels;
    for (const auto& c : calendars) {
        // The count includes the calendar itself, so 2 means another one shares its name: two
        // calendars called Work both get their account's name in brackets, a single one doesn't.
        // Labels keep the order of the list, which body() relies on to pair them by index.
        int same = 0;
        for (const auto& other : calendars)
            same += other.name == c.name;
        labels.push_back(same >= 2 ? c.displayName() + " (" + accountName(c.accountID) + ")" : c.displayName());
    }
    return labels;
}

View EventForm::body() const
{
    auto self = *this;
    Color label = theme.text.opacity(0.7);
    auto switchRow = [&](std::string text, Binding<bool> on) {
        return HStack(VAlign::Center, {Text(std::move(text)).foreground(label), Spacer(), ThemedSwitch(theme, on)});
    };
    EventDraft d = draft.get();
    // The setters read the draft at the moment of the change, not the copy `d` taken for this
    // build; writing `d` back would undo edits made since.
    Binding<EventDraft> bound = draft;
    Binding<std::string> title{[bound] { return bound.get().title; }, [bound](std::string v) {
                                   EventDraft x = bound.get();
                                   x.title = std::move(v);
                                   bound.set(x);
                               }};
    Binding<bool> allDay{[bound] { return bound.get().isAllDay; }, [bound](bool v) {
                             EventDraft x = bound.get();
                             x.isAllDay = v;
                             bound.set(x);
                         }};
    // Goes through movingStart so the end moves along; storing the start alone could leave it past
    // the end.
    Binding<SystemTime> start{[bound] { return bound.get().start; },
                              [bound](SystemTime v) { bound.set(movingStart(bound.get(), v)); }};
    Binding<SystemTime> end{[bound] { return bound.get().end; }, [bound](SystemTime v) {
                                EventDraft x = bound.get();
                                x.end = v;
                                bound.set(x);
                            }};
    Binding<std::string> location{[bound] { return bound.get().location; }, [bound](std::string v) {
                                      EventDraft x = bound.get();
                                      x.location = std::move(v);
                                      bound.set(x);
                                  }};
    Binding<std::string> notes{[bound] { return bound.get().notes; }, [bound](std::string v) {
                                   EventDraft x = bound.get();
                                   x.notes = std::move(v);
                                   bound.set(x);
                               }};
    Binding<bool> addMeet{[bound] { return bound.get().addMeet; }, [bound](bool v) {
                              EventDraft x = bound.get();
                              x.addMeet = v;
                              bound.set(x);
                          }};

    // The rounded-border look of the form's fields.
    Color text = theme.text;
    auto bordered = [text](View field) {
        auto shape = [](Rect r) { return Path::roundedRect(r, 6, true); };
        return field.padding(EdgeInsets{5, 8, 5, 8})
            .background(ShapeView(shape, text.opacity(0.05)))
            .overlay(StrokeBorder(shape, text.opacity(0.18)));
    };
    Views rows{
        bordered(TextField(localized("Title"), title, onSubmit).font(Font::system(14)).focusOnAppear()),
        switchRow(localized("All day"), allDay),
        HStack(VAlign::Center, {Text(d.isAllDay ? localized("From") : localized("Starts")).foreground(label).fixedSize(), Spacer(),
                                OvraDateField(theme, start, !d.isAllDay).fixedSize()}),
        HStack(VAlign::Center, {Text(d.isAllDay ? localized("To") : localized("Ends")).foreground(label).fixedSize(), Spacer(),
                                OvraDateField(theme, end, !d.isAllDay, d.start).fixedSize()}),
    };
    if (isRecurring)
        rows.push_back(Text(localized("Changes only this occurrence."))
                           .font(CalendarLook::words(theme, 11))
                           .foreground(CalendarLook::secondary(theme)));
    // One calendar leaves nothing to choose, so the picker needs at least two.
    if (isNew && calendars.size() > 1) {
        std::vector<OvraOption<std::optional<std::string>>> options;
        std::vector<std::string> labels = calendarLabels(calendars);
        for (size_t i = 0; i < calendars.size(); ++i)
            options.push_back({calendars[i].id(), labels[i], {}, CalendarLook::calendarColor(calendars[i].color, theme)});
        rows.push_back(HStack(VAlign::Center, {Text(localized("Calendar")).foreground(label), Spacer(),
                                               OvraPicker(theme, calendarID, std::move(options))}));
    }
    rows.push_back(bordered(TextField(localized("Location"), location)));
    rows.push_back(bordered(TextEditor(notes, localized("Notes"), 2, 5)));
    // Asked again at each build, so the label follows the calendar chosen above.
    if (isNew)
        if (auto link = meetingLinkLabel())
            rows.push_back(switchRow(*link, addMeet));
    return VStack(Spacing(8), HAlign::Leading, std::move(rows));
}

} // namespace ovra
