/*
 * Evaluates the numbers behind a swipe: where a finger was at a given time, how often its events
 * arrive, and where a settle stands. FingerTrack reads its samples in time order, oldest first,
 * and Glide works from its five fields alone.
 */
#include "overlay/SwipeMotion.h"

#include <algorithm>
#include <cmath>

namespace ovra {

const TimingFunction& SwipeMotion::settleCurve()
{
    static const TimingFunction curve(0.15, 0.7, 0.2, 1.0);
    return curve;
}

double FingerTrack::eventInterval() const
{
    if (samples.size() < 3)
        return 1.0 / 60;
    // Ten samples give first = 2, so samples 2 to 9 yield seven gaps.
    std::size_t first = samples.size() > 8 ? samples.size() - 8 : 0;
    std::vector<double> gaps;
    for (std::size_t i = first + 1; i < samples.size(); ++i)
        gaps.push_back(samples[i].first - samples[i - 1].first);
    std::sort(gaps.begin(), gaps.end());
    // The upper of the two middle gaps when their count is even.
    double median = gaps[gaps.size() / 2];
    // clamp would pass a NaN through, so it is caught first.
    return std::isnan(median) ? 0.004 : std::clamp(median, 0.004, 0.025);
}

std::optional<double> FingerTrack::value(double at) const
{
    if (samples.empty())
        return std::nullopt;
    if (at <= samples.front().first)
        return samples.front().second;
    if (at >= samples.back().first)
        return samples.back().second;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        auto [t1, v1] = samples[i];
        if (at <= t1) {
            auto [t0, v0] = samples[i - 1];
            double span = t1 - t0;
            // Between (1.0, 10) and (1.2, 20), time 1.05 gives 12.5.
            return span > 0 ? v0 + (v1 - v0) * (at - t0) / span : v1;
        }
    }
    return samples.back().second;
}

double Glide::position(double at) const
{
    // A zero, negative or broken duration would divide into NaN and never arrive.
    if (!(duration > 0) || !std::isfinite(duration))
        return target;
    double x = (at - start) / duration;
    double u = std::isnan(x) ? 0 : std::clamp(x, 0.0, 1.0);
    double u2 = u * u, u3 = u2 * u;
    // The velocity is scaled by the duration because u runs from 0 to 1, not in seconds.
    return from * (2 * u3 - 3 * u2 + 1) + target * (3 * u2 - 2 * u3) + velocity * duration * (u3 - 2 * u2 + u);
}

} // namespace ovra
