// The scheduler's side of event editing, and the browse range of the calendar page.
#include "calendar/CalendarEditor.h"
#include "calendar/EventDraft.h"
#include "calendar/Scheduler.h"
#include "platform/RandomUUID.h"

#include <algorithm>
#include <stdexcept>

namespace ovra {

namespace {

constexpr const char* noTitle = "(No title)";

void sortByStart(std::vector<Meeting>& meetings)
{
    // The stable sort keeps meetings with equal starts in their order, so one that was just
    // appended lands after the others that begin at the same time.
    std::stable_sort(meetings.begin(), meetings.end(), [](const Meeting& a, const Meeting& b) { return a.start < b.start; });
}

} // namespace

CalendarEditor& Scheduler::editor() const
{
    // Each editing coroutine calls this inside its try block, so a missing editor undoes the
    // change already shown, just like a failed request.
    if (!editor_)
        throw std::logic_error("The scheduler has no calendar editor.");
    return *editor_;
}

// Drops the meeting `id` and puts `with` in, or only removes when `with` is empty. A meeting that
// already has the id of `with` goes too: if a refresh brought in the created event while create()
// waited, swapping the "new|" placeholder for it still leaves one copy.
void Scheduler::replace(const std::string& id, std::optional<Meeting> with)
{
    std::vector<Meeting> list;
    for (const auto& m : allMeetings_)
        if (m.id != id && !(with && m.id == with->id))
            list.push_back(m);
    if (with)
        list.push_back(std::move(*with));
    sortByStart(list);
    setAllMeetings(std::move(list));
}

std::optional<CalendarInfo> Scheduler::calendar(const Meeting& meeting) const
{
    for (const auto& c : calendars_)
        if (c.id() == meeting.calendarID)
            return c;
    return std::nullopt;
}

bool Scheduler::accountCanEdit(const std::string& accountID) const
{
    if (isSample_)
        return true;
    return editor_ && editor_->accountCanEdit(accountID);
}

std::vector<CalendarInfo> Scheduler::writableCalendars() const
{
    std::vector<CalendarInfo> out;
    for (const auto& c : calendars_)
        if (c.canWrite() && accountCanEdit(c.accountID))
            out.push_back(c);
    return out;
}

std::optional<CalendarInfo> Scheduler::defaultCalendar() const
{
    auto writable = writableCalendars();
    for (const auto& c : writable)
        if (c.isPrimary)
            return c;
    if (!writable.empty())
        return writable.front();
    return std::nullopt;
}

// Shows a placeholder at once, then swaps it for the editor's result or takes it away when the
// request fails. The parameters are taken by value because the coroutine still needs them after it
// suspends.
Task<void> Scheduler::create(EventDraft draft, CalendarInfo calendar)
{
    Meeting placeholder;
    // The random part keeps two creations under way at once apart, so each one later replaces its
    // own placeholder.
    placeholder.id = "new|" + randomUUID();
    placeholder.title = draft.title.empty() ? noTitle : draft.title;
    // All-day drafts name their last day; the meeting ends at the midnight after it.
    placeholder.start = draft.eventStart();
    placeholder.end = draft.isAllDay ? draft.eventEnd() : draft.end;
    placeholder.isAllDay = draft.isAllDay;
    placeholder.calendarName = calendar.name;
    placeholder.calendarID = calendar.id();
    placeholder.calendarColor = calendar.color;
    if (!draft.location.empty())
        placeholder.location = draft.location;
    placeholder.calendarGoogleID = calendar.googleID;
    placeholder.accountID = calendar.accountID;
    placeholder.isOrganizer = true;
    std::string temporary = placeholder.id;
    std::vector<Meeting> list = allMeetings_;
    list.push_back(placeholder);
    sortByStart(list);
    setAllMeetings(std::move(list));
    if (isSample_)
        co_return;
    std::optional<Meeting> created;
    try {
        created = co_await editor().create(draft, calendar);
    } catch (...) {
        replace(temporary, std::nullopt);
        throw;
    }
    replace(temporary, std::move(created));
    refreshInBackground();
}

Task<void> Scheduler::update(Meeting meeting, EventDraft draft, bool notify)
{
    // This is a copy, so the request doesn't depend on calendars_ during the wait. A meeting whose
    // calendar isn't listed is left as it is.
    std::optional<CalendarInfo> owner = calendar(meeting);
    if (!owner)
        co_return;
    Meeting edited = meeting;
    edited.title = draft.title.empty() ? noTitle : draft.title;
    edited.start = draft.eventStart();
    edited.end = draft.isAllDay ? draft.eventEnd() : draft.end;
    edited.isAllDay = draft.isAllDay;
    edited.location = draft.location;
    edited.rawDescription = draft.notes;
    // `meeting` itself stays unedited: the editor gets it next to the draft, and the catch block
    // puts it back.
    replace(meeting.id, edited);
    if (isSample_)
        co_return;
    std::optional<Meeting> result;
    try {
        result = co_await editor().update(meeting, draft, notify, *owner);
    } catch (...) {
        replace(meeting.id, meeting);
        throw;
    }
    replace(meeting.id, result ? std::move(*result) : edited);
    refreshInBackground();
}

Task<void> Scheduler::remove(Meeting meeting, bool notify)
{
    std::optional<size_t> position;
    // The place is noted before replace() takes the meeting out, so a failed removal can put it
    // back there.
    for (size_t i = 0; i < allMeetings_.size(); ++i)
        if (allMeetings_[i].id == meeting.id) {
            position = i;
            break;
        }
    replace(meeting.id, std::nullopt);
    if (isSample_)
        co_return;
    try {
        co_await editor().remove(meeting, notify);
    } catch (...) {
        if (position) {
            std::vector<Meeting> list = allMeetings_;
            // The list may have shrunk during the wait, so the place is capped: with position 5
            // and 3 meetings left, the meeting goes to the end.
            list.insert(list.begin() + static_cast<long>(std::min(*position, list.size())), meeting);
            setAllMeetings(std::move(list));
        }
        throw;
    }
    refreshInBackground();
}

Task<void> Scheduler::respond(Meeting meeting, Meeting::Response answer)
{
    std::optional<CalendarInfo> owner = calendar(meeting);
    if (!owner)
        co_return;
    Meeting answered = meeting;
    answered.myResponse = answer;
    for (auto& g : answered.guests)
        if (g.isSelf)
            g.response = answer;
    // Declining turns the overlay off, and leaving Declined turns it on again except for all-day
    // meetings. A change between two other answers keeps the setting the meeting had.
    if (answer == Meeting::Response::Declined)
        answered.triggersOverlay = false;
    else if (meeting.myResponse == Meeting::Response::Declined)
        answered.triggersOverlay = !meeting.isAllDay;
    replace(meeting.id, answered);
    if (isSample_)
        co_return;
    std::optional<Meeting> result;
    try {
        result = co_await editor().respond(meeting, answer, *owner);
    } catch (...) {
        replace(meeting.id, meeting);
        throw;
    }
    replace(meeting.id, result ? std::move(*result) : answered);
    refreshInBackground();
}

void Scheduler::setBrowseRange(std::optional<TimeRange> range)
{
    if (range == browseRange_)
        return;
    browseRange_ = range;
    if (!range)
        return;
    // A range inside the loaded one needs no refresh. Nothing loaded yet, or either end sticking
    // out, starts one.
    if (loadedRange_ && loadedRange_->start <= range->start && loadedRange_->end >= range->end)
        return;
    refreshInBackground();
}

std::vector<Meeting> Scheduler::meetings(TimeRange range)
{
    std::vector<Meeting> out;
    // The range is half-open: for 9:00 to 10:00, a meeting from 8:00 to 9:00 and one from 10:00 to
    // 11:00 stay out. The second test of the start lets in a meeting of no length at exactly 9:00.
    for (const auto& m : visibleMeetings())
        if (m.start < range.end && (m.end > range.start || m.start == range.start))
            out.push_back(m);
    return out;
}

} // namespace ovra
