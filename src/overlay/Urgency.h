#pragma once

#include "platform/MainLoop.h"

#include <optional>
#include <string>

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

// Where the countdown stands: calm (more than 5 minutes), approach, final (the last minute), go
// (the first 1.6 s after the start), late.
enum class MeetingPhase { Calm, Approach, Final, Go, Late };

// The countdown at one drawing time, as the card layouts and glows read it. Without an urgency the
// level and pulse stay 0 and `go` is absent.
struct Moment {
    double remaining = 0; // seconds to the start; negative after it
    MeetingPhase phase = MeetingPhase::Calm;
    double level = 0;
    double pulse = 0;
    std::optional<double> go; // 0 … 1 through the go phase, with an urgency only

    Moment(SystemTime start, SystemTime now, const std::optional<Urgency>& urgency);

    // "4:05", "1:02:03", "+0:03" after the start (within half a second of it, no sign).
    std::string clock() const;
};

// The phase of a countdown with `remaining` seconds to go.
MeetingPhase meetingPhase(double remaining);

} // namespace ovra
