#pragma once

#include "calendar-views/StripRequest.h"
#include "calendar-views/StripTracking.h"
#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ovra {

class StripCommand;

// The week mode of the calendar page: day columns 184 points wide in a sideways scroll view over a
// window of days, built lazily: the columns of the neighbouring weeks are built ahead and kept, so a
// page step moves the strip over columns already drawn. It reports the visible days, whether today is off screen and when
// the user comes near an end, keeps the shown days in place when days are added in front, and
// carries out the page's scroll commands.
struct DayStrip {
    std::vector<SystemTime> days;
    std::map<SystemTime, std::vector<Meeting>> byDay;
    OverlayTheme theme;
    SystemTime now;
    StripRequest request;
    StripReports reports;
    std::function<void()> onClose;
    // The scheduler revision the meetings were grouped for: while it, the theme and what the time
    // means for a day stay the same, that day's column is reused as it was built. Negative: never.
    int revision = -1;
    // Where later commands come from, if anywhere: while it is set, its request replaces `request`.
    std::shared_ptr<StripCommand> command;

    View body() const;

    // What the time means for a day's column: the time itself on today or while one of its
    // meetings runs, else only whether the day is over.
    static std::string nowPart(SystemTime day, const std::vector<Meeting>& meetings, SystemTime now);
};

} // namespace ovra
