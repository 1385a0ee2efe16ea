#pragma once

#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <vector>

namespace ovra {

// One day of the week strip: the day's header, two all-day chips and "+N more", the timed meetings
// in start order with a marker at the current time on today, and "New" (also a double click), which
// opens the new-event popover for the day.
struct DayStripColumn {
    SystemTime day;
    std::vector<Meeting> meetings;  // as the by-day grouping placed them on the day
    OverlayTheme theme;
    SystemTime now;  // the application's time: it also decides which day is today
    std::function<void()> onClose;

    View body() const;

    std::vector<Meeting> allDay() const;
    // The timed meetings in the column order (by start, ties in their given order).
    std::vector<Meeting> timed() const;
    bool isToday() const;
    // On today: the index in the timed list of the first meeting starting after now.
    std::optional<size_t> nowPosition(const std::vector<Meeting>& timed) const;
    // On today, with nothing left to start: the marker goes below the last row once that has ended.
    bool markerAfterLast(const std::vector<Meeting>& timed) const;
};

// One timed meeting of a day column: the colour bar, the start time, "NOW" while it runs, a video
// mark, the title (struck through when declined); dimmed once ended or declined.
struct DayStripRow {
    Meeting meeting;
    OverlayTheme theme;
    SystemTime now;

    View body() const;
};

} // namespace ovra
