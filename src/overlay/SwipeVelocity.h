#pragma once

#include <utility>
#include <vector>

namespace ovra {

// The recent samples of a trackpad swipe, (progress, time in seconds), from which the gesture
// machines take a release speed. A plain value; its owner guards it.
struct SwipeVelocity {
    static constexpr double keptSeconds = 0.08;
    static constexpr double freshSeconds = 0.05;
    static constexpr double minimumSpan = 0.004;

    std::vector<std::pair<double, double>> samples;

    // Appends (progress, now), then drops every sample older than keptSeconds.
    void add(double progress, double now);
    // Progress per second over the kept samples; 0 unless the last sample is fresh and the samples
    // span more than minimumSpan.
    double speed(double now) const;
    void clear() { samples.clear(); }
};

} // namespace ovra
