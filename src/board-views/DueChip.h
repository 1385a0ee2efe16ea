#pragma once

#include "platform/Color.h"
#include "ui/views/Forward.h"

#include <chrono>
#include <string>

namespace ovra {

struct OverlayTheme;

// The small capsule that tells when a task is due, red when it is overdue.
struct DueChip {
    using Date = std::chrono::system_clock::time_point;

    // Darker on a light board, lighter on a dark one.
    static Color overdueRed(const OverlayTheme& theme);
    // "Today", "Tomorrow", "Yesterday", a weekday within the next days, else day and month; with a
    // time, the time alone today, else after the day word.
    static std::string text(Date due, bool allDay, Date now);
    static bool overdue(Date due, bool allDay, bool done, Date now);

    // The chip: dimmer when done, never red then.
    static View view(const OverlayTheme& theme, Date due, bool allDay, bool done);
};

} // namespace ovra
