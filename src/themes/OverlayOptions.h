#pragma once

namespace ovra {

// The settings that change what the meeting card shows.
struct OverlayOptions {
    bool ringCountdown = false;
    bool showAttendees = true;
    bool showCalendar = true;
    int snoozeMinutes = 1;
    double leadMinutes = 0;  // as the scheduler reads it

    bool operator==(const OverlayOptions&) const = default;

    // Read from the standard settings at every call.
    static OverlayOptions current();
};

} // namespace ovra
