#pragma once

#include "calendar-views/CalendarMode.h"
#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ovra {

class MonthCommand;
class StripStatus;

// The page's title: the month and year, or the first and last visible day of the strip.
struct CalendarTitle {
    std::shared_ptr<StripStatus> status;
    CalendarMode mode;
    SystemTime anchor;
    OverlayTheme theme;
    // Month mode: the shown month, in place of the anchor, when set.
    std::shared_ptr<MonthCommand> month;

    View body() const;

    // Before the strip reports: the anchor's day and the six days after it (seven calendar days).
    static std::string title(CalendarMode mode, SystemTime anchor,
                             const std::optional<std::pair<SystemTime, SystemTime>>& visibleDays);
};

// "Today", enabled exactly when pressing it would move the view.
struct TodayButton {
    std::shared_ptr<StripStatus> status;
    CalendarMode mode;
    SystemTime anchor;
    OverlayTheme theme;
    std::function<void()> action;
    // Month mode: the shown month, in place of the anchor, when set.
    std::shared_ptr<MonthCommand> month;

    View body() const;

    static bool isShowingToday(CalendarMode mode, SystemTime anchor, bool todayHidden, SystemTime now);
};

} // namespace ovra
