/*
 * Builds animations and computes what they show at a given media time. The factories store the
 * ends or keyframes, resolve() fixes the begin time and a start value that wasn't given, and
 * valueAt() turns the time into a fraction of one iteration, then into a value. resolve() has to
 * run first for a delay or a by-delta to take effect, since valueAt() reads neither.
 */
#include "ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovra {

Animation Animation::basic(std::string keyPath, std::optional<AnimatableValue> from,
                           std::optional<AnimatableValue> to, double duration, TimingFunction timing)
{
    Animation a;
    a.keyPath_ = std::move(keyPath);
    a.from_ = std::move(from);
    a.to_ = std::move(to);
    a.duration_ = duration;
    a.timing_ = timing;
    return a;
}

Animation Animation::by(std::string keyPath, AnimatableValue delta, double duration, TimingFunction timing)
{
    Animation a = basic(std::move(keyPath), std::nullopt, std::nullopt, duration, timing);
    a.by_ = std::move(delta);
    return a;
}

Animation Animation::keyframes(std::string keyPath, std::vector<AnimatableValue> values,
                               std::vector<double> keyTimes, double duration, std::vector<TimingFunction> timings)
{
    Animation a;
    a.kind_ = Kind::Keyframes;
    a.keyPath_ = std::move(keyPath);
    a.values_ = std::move(values);
    a.keyTimes_ = std::move(keyTimes);
    a.timings_ = std::move(timings);
    a.duration_ = duration;
    a.timing_ = TimingFunction::linear();
    return a;
}

Animation Animation::spring(std::string keyPath, Spring spring, std::optional<AnimatableValue> from,
                            std::optional<AnimatableValue> to, double initialVelocity)
{
    Animation a;
    a.kind_ = Kind::Spring;
    a.keyPath_ = std::move(keyPath);
    a.from_ = std::move(from);
    a.to_ = std::move(to);
    a.spring_ = spring;
    a.initialVelocity_ = initialVelocity;
    a.duration_ = spring.settlingDuration(0.001, initialVelocity);
    return a;
}

Animation& Animation::repeatForever()
{
    repeatCount_ = std::numeric_limits<double>::infinity();
    return *this;
}

// A repeat count of 0 plays once. 0.5 seconds repeated 3 times with autoreverse at speed 2 last
// 0.5 × 3 × 2 / 2 = 1.5 seconds.
double Animation::activeDuration() const
{
    double repeats = repeatCount_ > 0 ? repeatCount_ : 1;
    double d = duration_ * repeats * (autoreverses_ ? 2 : 1);
    return speed_ > 0 ? d / speed_ : d;
}

void Animation::resolve(double now, const AnimatableValue& onScreen)
{
    // Zero stands for an unset begin time; with any other one the delay is ignored.
    if (beginTime_ == 0)
        beginTime_ = now + delay_;
    if (kind_ == Kind::Keyframes)
        return;
    if (by_) {
        if (from_)
            to_ = add(*from_, *by_);
        else if (to_)
            from_ = subtract(*to_, *by_);
        else {
            // A delta of 20 added while 100 is on screen runs from 100 to 120. The start is
            // stored, so a second resolve() takes the first branch and keeps it.
            from_ = onScreen;
            to_ = add(onScreen, *by_);
        }
    } else if (!from_) {
        from_ = onScreen;
    }
}

double Animation::progressAt(double f) const
{
    // The spring is evaluated in seconds, so a duration set later cuts its motion short or extends
    // it without stretching the curve.
    if (kind_ == Kind::Spring)
        return spring_.value(f * duration_, initialVelocity_);
    return timing_.value(f);
}

std::optional<AnimatableValue> Animation::valueAt(double now, const AnimatableValue& model) const
{
    double local = (now - beginTime_) * speed_;
    double active = activeDuration() * speed_;
    double fraction; // 0…1 within one iteration
    if (local < 0) {
        if (fill_ != FillMode::Backwards && fill_ != FillMode::Both)
            return std::nullopt;
        fraction = 0;
    } else if (local >= active) {
        if (fill_ != FillMode::Forwards && fill_ != FillMode::Both)
            return std::nullopt;
        double repeats = repeatCount_ > 0 ? repeatCount_ : 1;
        double ends = repeats - std::floor(repeats);
        // Without autoreverse, 2.5 repeats stop half-way at 0.5 and a whole count stops at 1.
        fraction = ends > 0 ? ends : 1;
        if (autoreverses_)
            fraction = 0;
    } else if (duration_ <= 0) {
        // Keeps a zero duration out of the fmod and division below. An endlessly repeated one gets
        // here because 0 × infinity is NaN, which fails the comparison above.
        fraction = 1;
    } else {
        // With duration 2 and autoreverse, local 3 gives fraction 1.5, which folds back to 0.5.
        double cycle = duration_ * (autoreverses_ ? 2 : 1);
        double within = std::fmod(local, cycle);
        fraction = within / duration_;
        if (autoreverses_ && fraction > 1)
            fraction = 2 - fraction;
    }

    AnimatableValue value;
    if (kind_ == Kind::Keyframes) {
        if (values_.empty())
            return std::nullopt;
        size_t n = values_.size();
        if (n == 1)
            value = values_[0];
        else {
            auto keyTime = [&](size_t i) {
                return i < keyTimes_.size() ? keyTimes_[i] : double(i) / double(n - 1);
            };
            size_t seg = 0;
            // Stops at the last pair, so seg + 1 stays a valid index. With key times 0, 0.5 and 1,
            // fraction 0.75 is half-way through segment 1.
            while (seg + 2 < n && fraction >= keyTime(seg + 1))
                ++seg;
            double t0 = keyTime(seg), t1 = keyTime(seg + 1);
            // Two equal key times jump to the later value instead of dividing by zero.
            double local01 = t1 > t0 ? std::clamp((fraction - t0) / (t1 - t0), 0.0, 1.0) : 1.0;
            if (!timings_.empty())
                local01 = timings_[std::min(seg, timings_.size() - 1)].value(local01);
            value = interpolate(values_[seg], values_[seg + 1], local01);
        }
    } else {
        AnimatableValue from = from_ ? *from_ : model;
        AnimatableValue to = to_ ? *to_ : model;
        value = interpolate(from, to, progressAt(fraction));
    }
    if (additive_)
        return add(model, value);
    return value;
}

double Animation::frameRateForSteps(double distance, double duration, double step)
{
    if (duration <= 0 || step <= 0)
        return 0;
    // 100 pixels in 10 seconds at half-pixel steps need 20 frames a second.
    return std::fabs(distance) / duration / step;
}

} // namespace ovra
