#pragma once

#include "calendar/EventDraft.h"
#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Scheduler;

// Creates an event on a day in one of the writable calendars, through the scheduler of the
// editing slot; the allow-editing prompt stands in when no calendar can be written.
struct NewEventPopover {
    SystemTime day;
    OverlayTheme theme;
    std::function<void()> dismiss;

    View body() const;

    // The calendar a new event goes to: the chosen one while it is still writable, the default when
    // none was chosen; none (with the sentence why) otherwise.
    struct Target {
        std::optional<CalendarInfo> calendar;
        std::optional<std::string> problem;
    };
    static Target target(const std::vector<CalendarInfo>& writable, const std::optional<CalendarInfo>& fallback,
                         const std::optional<std::string>& calendarID);
};

// The header's "plus" button: opens the new-event popover below itself for the day `day` gives.
struct NewEventButton {
    OverlayTheme theme;
    std::function<SystemTime()> day;

    View body() const;
};

} // namespace ovra
