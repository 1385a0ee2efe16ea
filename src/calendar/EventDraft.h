#pragma once
#include "calendar/Meeting.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace ovra {

struct LocalEvent;

// The editable form of one calendar event, written by each provider in its own way.
struct EventDraft {
    std::string title;
    SystemTime start = systemNow();
    SystemTime end = systemNow() + std::chrono::seconds(1800);
    bool isAllDay = false;
    std::string location;
    std::string notes;
    bool addMeet = false;

    EventDraft() = default;
    // The draft for editing the meeting. An all-day meeting ends at the midnight after its last day;
    // the draft names that last day itself, so saving it unchanged keeps the event's days.
    explicit EventDraft(const Meeting& meeting);
    // A new event on the day of `on`: the next half hour after now when that is today, else 09:00.
    static EventDraft newOn(SystemTime on, SystemTime now);

    bool operator==(const EventDraft&) const = default;

    // The title trimmed of white space and line breaks.
    std::string writtenTitle() const;

    // The all-day day range: the first day's midnight and the midnight after the last day.
    struct DayRange {
        SystemTime firstDay;
        SystemTime dayAfterLast;
    };
    DayRange dayRange() const;
    // Start and end as the event will have them: the draft's own times, or the day range when all-day.
    SystemTime eventStart() const;
    SystemTime eventEnd() const;

    // Google Calendar's event body.
    nlohmann::json body() const;
    // Microsoft Graph's event body; "body" only with includeNotes.
    nlohmann::json graphBody(bool includeNotes) const;
    // Graph's body for an update: only the fields that differ from the draft of the meeting as it is,
    // so fields Graph keeps richer than a draft (a structured location) stay untouched.
    nlohmann::json graphChanges(const Meeting& meeting) const;
    // Writes title, all-day flag, times, location and (with includeNotes) notes onto a local event.
    void apply(LocalEvent& event, bool includeNotes) const;
};

} // namespace ovra
