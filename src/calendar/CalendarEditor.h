#pragma once
#include "calendar/Meeting.h"
#include "platform/Task.h"

#include <optional>
#include <string>

namespace ovra {

struct EventDraft;

// Where the scheduler sends the user's edits: the source's version of the event comes back (or
// nothing); a failure is the source's error.
class CalendarEditor {
public:
    virtual ~CalendarEditor() = default;
    virtual bool accountCanEdit(const std::string& accountID) const = 0;
    virtual Task<std::optional<Meeting>> create(EventDraft draft, CalendarInfo calendar) = 0;
    virtual Task<std::optional<Meeting>> update(Meeting meeting, EventDraft draft, bool notify, CalendarInfo calendar) = 0;
    virtual Task<void> remove(Meeting meeting, bool notify) = 0;
    virtual Task<std::optional<Meeting>> respond(Meeting meeting, Meeting::Response answer, CalendarInfo calendar) = 0;
};

} // namespace ovra
