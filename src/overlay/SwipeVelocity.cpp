/*
 * Keeps a short sliding window of swipe samples and derives the release speed from its two ends.
 */
#include "overlay/SwipeVelocity.h"

#include <algorithm>

namespace ovra {

void SwipeVelocity::add(double progress, double now)
{
    samples.emplace_back(progress, now);
    std::erase_if(samples, [now](const auto& s) { return now - s.second > keptSeconds; });
}

double SwipeVelocity::speed(double now) const
{
    if (samples.empty())
        return 0;
    const auto& first = samples.front();
    const auto& last = samples.back();
    // A finger that rested before release gives 0; the span test also prevents division by zero.
    if (now - last.second >= freshSeconds || last.second - first.second <= minimumSpan)
        return 0;
    return (last.first - first.first) / (last.second - first.second);
}

} // namespace ovra
