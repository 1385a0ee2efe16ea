#pragma once

#include "platform/MainLoop.h"

#include <optional>

namespace ovra {

// Makes a point follow a moving target smoothly, one step per drawn frame, whatever the frame rate:
// the follow speed ramps up over the first second (smoothstep), then the point approaches the target
// exponentially with time constant 1/rate. Gaps between steps count as at most 0.1 s.
class Easer {
public:
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };

    Easer(Point start, double rate) : value_(start), rate_(rate) {}

    // Steps toward the target for the frame at time t and returns the new value.
    Point step(Point target, SystemTime t);

    Point value() const { return value_; }
    double rate() const { return rate_; }

private:
    Point value_;
    std::optional<SystemTime> last_;
    std::optional<SystemTime> since_;
    double rate_;
};

} // namespace ovra
