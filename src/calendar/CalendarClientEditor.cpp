/*
 * Passes the scheduler's edits on to CalendarClient and answers from the signed-in accounts
 * whether an account may be edited.
 */
#include "calendar/CalendarClientEditor.h"

#include "calendar/CalendarClient.h"
#include "calendar/EventDraft.h"
#include "calendar/auth/CalendarAuth.h"

namespace ovra {

// Looks the account up anew on each call, so a change in the account list counts at once. An id
// that matches no account gives false.
bool CalendarClientEditor::accountCanEdit(const std::string& accountID) const
{
    for (const auto& a : auth_.accounts())
        if (a.id() == accountID)
            return a.canEdit();
    return false;
}

Task<std::optional<Meeting>> CalendarClientEditor::create(EventDraft draft, CalendarInfo calendar)
{
    // Nothing is caught here or in the methods below, so the client's errors reach the caller
    // unchanged.
    co_return co_await client_.create(draft, calendar);
}

Task<std::optional<Meeting>> CalendarClientEditor::update(Meeting meeting, EventDraft draft, bool notify,
                                                          CalendarInfo calendar)
{
    co_return co_await client_.update(meeting, draft, notify, calendar);
}

Task<void> CalendarClientEditor::remove(Meeting meeting, bool notify) { co_await client_.remove(meeting, notify); }

Task<std::optional<Meeting>> CalendarClientEditor::respond(Meeting meeting, Meeting::Response answer,
                                                           CalendarInfo calendar)
{
    co_return co_await client_.respond(meeting, answer, calendar);
}

} // namespace ovra
