/*
 * Adds up finger deltas between begin() and end() and reports them as a fraction of the tuned
 * distance. begin() resets the sums and stores the pointer position that later events carry;
 * move() picks the axis at the first nonzero travel, and end() reports only if that happened.
 */
#include "platform/SwipeDecoder.h"

#include <cmath>

namespace ovra {

SwipeDecoder::SwipeDecoder(double distance) : distance_(distance) {}

std::optional<SwipeEvent> SwipeDecoder::begin(int fingerCount, double time, Point at)
{
    (void)time;
    // A begin while one runs means the source lost the end: start over.
    active_ = fingerCount == fingers;
    began_ = false;
    sumX_ = sumY_ = 0;
    at_ = at;
    return std::nullopt;
}

std::optional<SwipeEvent> SwipeDecoder::move(double dx, double dy, double time)
{
    // One NaN or infinity would stay in the sums for the rest of the swipe.
    if (!active_ || !std::isfinite(dx) || !std::isfinite(dy))
        return std::nullopt;
    sumX_ += dx;
    sumY_ += dy;
    SwipeEvent e;
    e.time = time;
    e.x = at_.x;
    e.y = at_.y;
    if (!began_) {
        if (sumX_ == 0 && sumY_ == 0)
            return std::nullopt;
        began_ = true;
        // Equal travel on both axes, such as 3 and 3, counts as vertical.
        motion_ = std::abs(sumX_) > std::abs(sumY_) ? SwipeEvent::Motion::Horizontal : SwipeEvent::Motion::Vertical;
        e.phase = SwipeEvent::Phase::Began;
    } else {
        e.phase = SwipeEvent::Phase::Changed;
    }
    e.motion = motion_;
    e.progress = progress();
    return e;
}

std::optional<SwipeEvent> SwipeDecoder::end(bool cancelled, double time)
{
    bool report = active_ && began_;
    // Only the flags are cleared; the sums and the axis are still needed for the final progress
    // below.
    active_ = began_ = false;
    if (!report)
        return std::nullopt;
    SwipeEvent e;
    e.phase = cancelled ? SwipeEvent::Phase::Cancelled : SwipeEvent::Phase::Ended;
    e.motion = motion_;
    e.progress = progress();
    e.time = time;
    e.x = at_.x;
    e.y = at_.y;
    return e;
}

double SwipeDecoder::progress() const
{
    // With a distance of 200, a horizontal sum of -50 gives 0.25.
    return motion_ == SwipeEvent::Motion::Vertical ? sumY_ / distance_ : -sumX_ / distance_;
}

} // namespace ovra
