#pragma once

#include "overlay/SwipeMotion.h"
#include "platform/Lifetime.h"
#include "platform/Signal.h"
#include "platform/UnitPoint.h"
#include "themes/SwipeIn.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace ovra {

class FrameClock;
class Layer;
class GradientLayer;
using LayerRef = std::shared_ptr<Layer>;

// Turns one progress (0 closed … 1 open) into the look of an overlay window's layers through the
// theme's swipe-in style: the fade layer (the window's whole content), the slide layer (the
// foreground's entrance container) and a mask over the fade layer. The progress follows the
// fingers (smoothed on display frames), jumps, or settles by a glide on the frame clock or by layer
// animations (springs included). Every call takes the driver's lock; follow() may come from the
// gesture thread, and layers are touched on the main loop only.
class RevealDriver {
public:
    RevealDriver(bool followsSwipe, std::optional<SwipeIn> style);
    ~RevealDriver();
    RevealDriver(const RevealDriver&) = delete;
    RevealDriver& operator=(const RevealDriver&) = delete;

    bool followsSwipe() const { return followsSwipe_; }
    bool isCustom() const { return isCustom_; }
    const SwipeIn& style() const { return style_; }
    std::recursive_mutex& lock() const { return lock_; }

    // The window content's layer and the window's clock, which drives the finger and glide frames.
    void attachFade(LayerRef layer, FrameClock* clock);
    // The entrance container lends its layer; the current progress applies at once.
    void attachSlide(LayerRef layer);
    void setOrigin(std::optional<UnitPoint> origin);

    // The finger's progress (0…1 of the swipe's travel).
    void follow(double x);
    // Jumps to a progress.
    void set(double x);
    // Moves to 0 or 1 over about `duration` s (springing open with the style's bounce); returns how
    // long it takes.
    double settle(double target, double duration, bool springs, double velocity);
    double progress() const;
    std::optional<double> settling() const;

    // One display frame at media time t (the frame clock calls it).
    void frame(double t);

private:
    void apply(bool finished);
    void applyNow(bool finished);
    void dropAnimations();
    void runClock();
    void pauseClock();

    const bool followsSwipe_;
    const SwipeIn style_;
    const bool isCustom_;
    mutable std::recursive_mutex lock_;
    LayerRef fadeLayer_, slideLayer_;
    LayerRef maskLayer_;
    FrameClock* clock_ = nullptr;
    Subscription frames_;
    bool blurOn_ = false;
    bool movedSlide_ = false;
    double progress_;
    std::optional<double> settling_;
    std::optional<UnitPoint> origin_;
    std::optional<FingerTrack> track_;
    double grabbedFrom_ = 0;
    double grabbedFinger_ = 0;
    bool catching_ = false;
    std::optional<double> lastFrame_;
    std::optional<Glide> spring_;
    std::int64_t animationEpoch_ = 0;
    Lifetime life_;
};

} // namespace ovra
