#pragma once

#include "platform/MainLoop.h"

namespace ovra {

// The start of the meeting an overlay counts down to; countdowns, glows and the join pulse grow
// stronger toward it.
struct Urgency {
    SystemTime start;

    // Extra pulse phase (seconds) that speeds a pulse up toward the start, scaled by k.
    double extraTime(SystemTime at, double k) const;
    // 0 until the last minute, rising to 1 at the start, then back to 0.25 over the next 6 s.
    double intensity(SystemTime at) const;

    bool operator==(const Urgency&) const = default;
};

} // namespace ovra
