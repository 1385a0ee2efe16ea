/*
 * Moves a stored point a growing fraction of the way to the target.
 */
#include "platform/Easer.h"

#include <algorithm>
#include <cmath>

namespace ovra {

Easer::Point Easer::step(Point target, SystemTime t)
{
    double dt = last_ ? Seconds(t - *last_).count() : 0;
    last_ = t;
    if (!since_)
        since_ = t;
    double p = std::clamp(Seconds(t - *since_).count(), 0.0, 1.0);
    dt = std::clamp(dt, 0.0, 0.1);
    // On the first step p and dt are 0, so nothing moves.
    double k = (3 - 2 * p) * p * p * (1 - std::exp(-rate_ * dt));
    value_.x += (target.x - value_.x) * k;
    value_.y += (target.y - value_.y) * k;
    return value_;
}

} // namespace ovra
