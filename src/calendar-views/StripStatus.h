#pragma once

#include "platform/MainLoop.h"
#include "ui/views/State.h"

#include <optional>
#include <utility>

namespace ovra {

// What the day strip last reported. Only the title and the Today button observe it, so scrolling
// sideways redraws those two and not the page.
class StripStatus : public Observable {
public:
    StripStatus() : visibleDays(this, std::nullopt), todayHidden(this, false) {}
    // First and last visible day; none until the strip reports.
    Published<std::optional<std::pair<SystemTime, SystemTime>>> visibleDays;
    // Today's column is off screen or outside the window.
    Published<bool> todayHidden;
};

} // namespace ovra
