#pragma once

#include "ui/TimingFunction.h"

#include <optional>
#include <utility>
#include <vector>

namespace ovra {

namespace SwipeMotion {
// The curve of settles and of the overlay's alpha fades.
const TimingFunction& settleCurve();
} // namespace SwipeMotion

// The finger samples of one grab: (time in seconds, value).
struct FingerTrack {
    std::vector<std::pair<double, double>> samples;

    // The typical time between finger events: the median gap of the last 8 samples, within
    // 0.004…0.025 s; 1/60 s with fewer than 3 samples.
    double eventInterval() const;
    // Linearly interpolated; the first value before the first sample, the last from the last on.
    std::optional<double> value(double at) const;
};

// A settle in flight: a cubic Hermite from `from` to `target` that starts with `velocity` (per
// second) and ends at rest.
struct Glide {
    double from = 0;
    double target = 0;
    double velocity = 0;
    double start = 0;
    double duration = 0;

    // At the target from start + duration on (at once for a duration that is not positive).
    double position(double at) const;
};

} // namespace ovra
