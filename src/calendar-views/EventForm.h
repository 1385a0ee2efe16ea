#pragma once

#include "calendar/EventDraft.h"
#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/State.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The fields of one event: title, all day, start, end, calendar, location, notes and the online
// meeting. It edits a draft its owner holds and saves; it never talks to the scheduler.
struct EventForm {
    static constexpr double minimumTimedSeconds = 900;

    Binding<EventDraft> draft;
    OverlayTheme theme;
    std::vector<CalendarInfo> calendars;  // to choose from; empty when editing
    Binding<std::optional<std::string>> calendarID;
    bool isNew = false;
    bool isRecurring = false;
    std::function<void()> onSubmit;

    View body() const;

    // The online-meeting switch's label for the chosen calendar, or none when it can't add one.
    std::optional<std::string> meetingLinkLabel() const;
    static std::optional<std::string> meetingLinkLabel(const std::vector<CalendarInfo>& calendars,
                                                       const std::optional<std::string>& calendarID);
    // The calendar picker's labels: the display name, and the account's address when another
    // calendar of the list has the same name.
    static std::vector<std::string> calendarLabels(const std::vector<CalendarInfo>& calendars);
    // The draft with its start moved: a timed event keeps its length (at least 15 minutes), an
    // all-day one its number of days.
    static EventDraft movingStart(const EventDraft& draft, SystemTime start);
};

} // namespace ovra
