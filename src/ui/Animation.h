#pragma once

#include "ui/AnimatableValue.h"
#include "ui/Spring.h"
#include "ui/TimingFunction.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// What an animation shows outside its active time.
enum class FillMode { Removed, Forwards, Backwards, Both };

// An animation of one layer property, named by key path ("opacity", "position.x",
// "transform.rotation.z", "strokeEnd", …). Times are media times in seconds (see FrameClock).
class Animation {
public:
    enum class Kind { Basic, Keyframes, Spring };

    // from/to/by as the compositor reads them: a missing `from` starts at the value on screen when
    // the animation is added, a missing `to` ends at the model value.
    static Animation basic(std::string keyPath, std::optional<AnimatableValue> from,
                           std::optional<AnimatableValue> to, double duration = 0.25,
                           TimingFunction timing = TimingFunction::standard());
    static Animation by(std::string keyPath, AnimatableValue delta, double duration = 0.25,
                        TimingFunction timing = TimingFunction::standard());
    // Values at key times 0…1 (evenly spaced when empty), one timing curve per segment (or one for all).
    static Animation keyframes(std::string keyPath, std::vector<AnimatableValue> values,
                               std::vector<double> keyTimes, double duration,
                               std::vector<TimingFunction> timings = {});
    // A spring lasts its settling duration unless a duration is set afterwards.
    static Animation spring(std::string keyPath, Spring spring, std::optional<AnimatableValue> from,
                            std::optional<AnimatableValue> to, double initialVelocity = 0);

    Animation& beginTime(double t) { beginTime_ = t; return *this; }
    // Starts the animation this long after it is added (when no begin time is set).
    Animation& delay(double seconds) { delay_ = seconds; return *this; }
    Animation& duration(double seconds) { duration_ = seconds; return *this; }
    Animation& fill(FillMode mode) { fill_ = mode; return *this; }
    Animation& additive(bool on = true) { additive_ = on; return *this; }
    Animation& repeatCount(double count) { repeatCount_ = count; return *this; }
    Animation& repeatForever();
    Animation& autoreverses(bool on = true) { autoreverses_ = on; return *this; }
    Animation& removedOnCompletion(bool on) { removedOnCompletion_ = on; return *this; }
    Animation& speed(double s) { speed_ = s; return *this; }
    // How many frames a second the animation needs (0: the display's rate). A once-a-second
    // countdown asks for 1, so the window doesn't repaint 60 times a second for it.
    Animation& preferredFrameRate(double framesPerSecond) { frameRate_ = std::max(framesPerSecond, 0.0); return *this; }
    double preferredFrameRate() const { return frameRate_; }
    // The rate that moves something `distance` device pixels over `duration` seconds in steps of
    // `step` pixels (a draining ring asks for half-pixel steps of its arc).
    static double frameRateForSteps(double distance, double duration, double step = 0.5);

    Kind kind() const { return kind_; }
    const std::string& keyPath() const { return keyPath_; }
    double beginTime() const { return beginTime_; }
    double delayTime() const { return delay_; }
    double duration() const { return duration_; }
    FillMode fillMode() const { return fill_; }
    bool isAdditive() const { return additive_; }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    const std::optional<AnimatableValue>& fromValue() const { return from_; }
    const std::optional<AnimatableValue>& toValue() const { return to_; }
    const Spring& springParameters() const { return spring_; }

    // Total active time: duration × repeats (× 2 when it autoreverses), divided by speed.
    double activeDuration() const;
    bool isFinished(double now) const { return now >= beginTime_ + activeDuration(); }

    // The value the animation contributes at media time `now`, or nothing outside its active time
    // (unless filled). `model` is the property's model value, `fromResolved` the start value captured
    // when the animation was added.
    std::optional<AnimatableValue> valueAt(double now, const AnimatableValue& model) const;

    // Called when the animation is added to a layer at time `now`, with the value then on screen.
    void resolve(double now, const AnimatableValue& onScreen);

private:
    double progressAt(double iterationFraction) const;

    Kind kind_ = Kind::Basic;
    std::string keyPath_;
    std::optional<AnimatableValue> from_, to_, by_;
    std::vector<AnimatableValue> values_;
    std::vector<double> keyTimes_;
    std::vector<TimingFunction> timings_;
    TimingFunction timing_;
    Spring spring_;
    double initialVelocity_ = 0;
    double beginTime_ = 0;
    double delay_ = 0;
    double duration_ = 0.25;
    double repeatCount_ = 0;
    double speed_ = 1;
    double frameRate_ = 0;
    bool autoreverses_ = false;
    FillMode fill_ = FillMode::Removed;
    bool additive_ = false;
    bool removedOnCompletion_ = true;
};

} // namespace ovra
