#pragma once

namespace ovra {

// One three-finger swipe event as the gesture machines read it, whatever its source (libinput,
// XInput 2.4 swipes, a recording): the phase, the axis its first travel fixed, the progress since
// it began (the travel over the source's tuned distance; positive down or left) and when it came.
struct SwipeEvent {
    enum class Phase { Began = 1, Changed = 2, Ended = 4, Cancelled = 8 };
    enum class Motion { Horizontal = 1, Vertical = 2 };

    Phase phase = Phase::Began;
    Motion motion = Motion::Vertical;
    double progress = 0;
    double time = 0;  // seconds on a monotonic clock
    double x = 0, y = 0;  // the pointer, in global coordinates

    bool ends() const { return phase == Phase::Ended || phase == Phase::Cancelled; }
};

} // namespace ovra
