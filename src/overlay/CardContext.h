#pragma once

#include "calendar/Meeting.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

// What every meeting card draws from: the meeting, an earlier one still running, the theme, the
// options and the three actions.
struct CardContext {
    Meeting meeting;
    std::optional<Meeting> previous;
    OverlayTheme theme;
    OverlayOptions options;
    std::function<void()> onJoin;
    std::function<void()> onSnooze;
    std::function<void()> onDismiss;

    // The time range, then "N people" (more than one attendee, when shown), then the calendar's
    // name (when shown), joined by "  ·  ".
    std::string detailLine() const;
    // A join link the workspace will open: other schemes get no Join button and no Return hint.
    bool hasJoin() const;
    static bool canJoin(const Meeting& meeting);
};

} // namespace ovra
