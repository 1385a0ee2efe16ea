#pragma once
#include "platform/MainLoop.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

// One person or room of an iCalendar event (ORGANIZER or ATTENDEE).
struct LocalParticipant {
    enum class Status { NeedsAction, Accepted, Declined, Tentative, Delegated, Completed, InProcess, Other };
    enum class Role { Required, Optional, Chair, NonParticipant };
    enum class Type { Individual, Group, Room, Resource, Unknown };

    std::string address;  // the cal-address as written, e.g. "mailto:ann@example.com"
    std::optional<std::string> name;  // CN
    Status status = Status::NeedsAction;
    Role role = Role::Required;
    Type type = Type::Individual;
    bool isCurrentUser = false;
    bool operator==(const LocalParticipant&) const = default;
};

// One occurrence of an event of a local calendar, recurring series already expanded and overrides
// merged. All-day events run from the local midnight of their first day to the local midnight after
// their last day, like meetings do; the files' exclusive DTEND dates are converted when read and written.
struct LocalEvent {
    std::string uid;
    std::string calendarFolder;  // the calendar's folder name
    std::string title;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<std::string> url;
    bool cancelled = false;
    bool free = false;  // TRANSP:TRANSPARENT
    SystemTime start;
    SystemTime end;
    bool isAllDay = false;
    std::optional<LocalParticipant> organizer;
    std::vector<LocalParticipant> attendees;
    bool hasRecurrenceRules = false;
    bool isDetached = false;  // an overridden occurrence of a series
    // The occurrence's original start (its RECURRENCE-ID) when it belongs to a recurring series.
    std::optional<SystemTime> recurrenceID;
    bool operator==(const LocalEvent&) const = default;
};

} // namespace ovra
