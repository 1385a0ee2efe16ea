#pragma once

#include "calendar-views/StripRequest.h"
#include "calendar-views/StripTracking.h"
#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <map>
#include <vector>

namespace ovra {

// The week mode of the calendar page: day columns 184 points wide in a sideways scroll view over a
// window of days, built lazily. It reports the visible days, whether today is off screen and when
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

    View body() const;
};

} // namespace ovra
