/*
 * Keeps one progress value and writes the matching opacity, transform, mask and blur to the
 * attached layers. With a frame clock, follow() only records finger samples and settle() only sets
 * up a glide; frame() then moves the progress and draws it. Without a clock, or when opening with
 * a bounce, settle() writes the final look at once and lays animations from the old look over it.
 * A grab, a glide and a jump replace one another, so each entry point clears the state of the
 * others first. Work that touches layers or the clock's subscription is posted to the main loop
 * when the caller is elsewhere.
 */
#include "overlay/RevealDriver.h"

#include "overlay/SwipeFrames.h"
#include "overlay/SwipeState.h"
#include "platform/MainLoop.h"
#include "ui/Animation.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"
#include "ui/Spring.h"
#include "ui/Transaction.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

// The properties that settle() captures and animates. The animations are stored as "reveal." plus
// the key, and dropAnimations() builds the same names to remove them, so both must go through
// these lists.
const char* const layerKeys[] = {"opacity", "sublayerTransform", "filters.blur"};
const char* const maskKeys[] = {"locations", "path", "startPoint", "endPoint"};
// One frame at 120 Hz through the catch-up filter: 1 − e^(−(1/120)/0.035).
constexpr double firstCatchUp = 0.21187237225468902;
// Time constant in seconds: after 0.035 s about 63% of the gap to the finger is closed.
constexpr double catchUpTime = 0.035;
constexpr double fingerMemory = 0.25;

// Without a main loop everything counts as being on it and runs inline.
bool onMain() { return !MainLoop::hasMain() || MainLoop::main().onLoopThread(); }

} // namespace

// A driver that doesn't follow a swipe starts fully open. isCustom_ comes from the argument,
// because style_ has a value even when none was given.
RevealDriver::RevealDriver(bool followsSwipe, std::optional<SwipeIn> style)
    : followsSwipe_(followsSwipe), style_((style ? *style : SwipeIn::slide()).sanitised()), isCustom_(style.has_value()),
      progress_(followsSwipe ? 0 : 1)
{
}

// Ends the lifetime that guards the posted closures and the clock observer while the members they
// use still exist.
RevealDriver::~RevealDriver() { life_.end(); }

// Draws directly through applyNow(), so it must be called on the main loop, as must attachSlide().
void RevealDriver::attachFade(LayerRef layer, FrameClock* clock)
{
    std::lock_guard guard(lock_);
    fadeLayer_ = std::move(layer);
    clock_ = clock;
    maskLayer_ = SwipeFrames::makeMask(style_.mask);
    applyNow(false);
}

void RevealDriver::attachSlide(LayerRef layer)
{
    std::lock_guard guard(lock_);
    slideLayer_ = std::move(layer);
    applyNow(false);
}

// Doesn't redraw; the new origin shows with the next applied progress.
void RevealDriver::setOrigin(std::optional<UnitPoint> origin)
{
    std::lock_guard guard(lock_);
    origin_ = origin;
}

double RevealDriver::progress() const
{
    std::lock_guard guard(lock_);
    return progress_;
}

std::optional<double> RevealDriver::settling() const
{
    std::lock_guard guard(lock_);
    return settling_;
}

// The posted closure reads progress_ when it runs, not when it is queued, so late ones draw the
// newest value.
void RevealDriver::apply(bool finished)
{
    if (onMain()) {
        applyNow(finished);
        return;
    }
    MainLoop::main().post(life_.guard([this, finished] {
        std::lock_guard guard(lock_);
        applyNow(finished);
    }));
}

// The caller holds the lock and is on the main loop. `finished` means the move to open has ended:
// mask and blur come off even though settling_ may still be set.
void RevealDriver::applyNow(bool finished)
{
    Transaction::Scope quiet;
    Transaction::setDisableActions(true);
    // This size only stands in while no layer is attached, when nothing is drawn.
    Size size{1440, 900};
    if (fadeLayer_)
        size = fadeLayer_->bounds().size();
    else if (slideLayer_)
        size = slideLayer_->bounds().size();
    SwipeState state = SwipeState::of(style_, progress_, size, origin_).flipped(size);
    // The motion turns about each layer's top-left corner; sublayer transforms apply about the anchor.
    auto aboutAnchor = [](const Layer& l, const Transform3D& t) {
        // For a 1440 × 900 layer with its anchor at (0.5, 0.5) the point is (720, 450).
        Rect b = l.bounds();
        return aboutPoint(t, {b.width * l.anchorPoint().x, b.height * l.anchorPoint().y});
    };
    if (fadeLayer_) {
        fadeLayer_->setOpacity(state.backdrop.opacity);
        fadeLayer_->setSublayerTransform(aboutAnchor(*fadeLayer_, state.backdrop.transform));
    }
    if (slideLayer_) {
        // movedSlide_ stays true once set, so a slide layer that was moved also gets the resting
        // look after the driver stops driving.
        bool drive = followsSwipe_ || progress_ < 1 || settling_;
        if (drive)
            movedSlide_ = true;
        // A driver that never moved leaves the container's own entrance alone.
        if (drive || movedSlide_) {
            slideLayer_->setOpacity(state.content.opacity);
            slideLayer_->setSublayerTransform(aboutAnchor(*slideLayer_, state.content.transform));
        }
    }
    if (fadeLayer_ && maskLayer_) {
        // An open overlay at rest carries no mask. While it settles open progress_ may already be
        // 1, and settling_ is what keeps the mask on.
        if (finished || (progress_ >= 1 && !settling_)) {
            fadeLayer_->setMask(nullptr);
        } else {
            Rect bounds = fadeLayer_->bounds();
            if (!(maskLayer_->frame() == Rect{0, 0, bounds.width, bounds.height}))
                maskLayer_->setFrame({0, 0, bounds.width, bounds.height});
            if (fadeLayer_->mask() != maskLayer_)
                fadeLayer_->setMask(maskLayer_);
            SwipeFrames::setMask(*maskLayer_, state.mask);
        }
    }
    if (style_.backdrop.blur > 0.5 || style_.content.blur > 0.5) {
        // blurOn_ remembers the last choice, so the radius is set to zero once, on the change to
        // off, and not on every call.
        bool wanted = !finished && (progress_ < 1 || settling_);
        if (wanted != blurOn_) {
            blurOn_ = wanted;
            if (!wanted) {
                if (fadeLayer_)
                    fadeLayer_->setBlurRadius(0);
                if (slideLayer_)
                    slideLayer_->setBlurRadius(0);
            }
        }
        if (blurOn_) {
            if (fadeLayer_)
                fadeLayer_->setBlurRadius(state.backdrop.blur);
            if (slideLayer_)
                slideLayer_->setBlurRadius(state.content.blur);
        }
    }
}

void RevealDriver::dropAnimations()
{
    auto drop = [this] {
        if (slideLayer_)
            slideLayer_->removeAnimation("entrance.transform");
        for (const LayerRef& l : {fadeLayer_, slideLayer_})
            if (l)
                for (const char* key : layerKeys)
                    l->removeAnimation(std::string("reveal.") + key);
        if (maskLayer_)
            for (const char* key : maskKeys)
                maskLayer_->removeAnimation(std::string("reveal.") + key);
    };
    if (onMain()) {
        drop();
        return;
    }
    // A later settle() may add new animations before this closure runs. It raises the epoch, so a
    // drop queued at epoch 4 does nothing once the epoch is 5 and the new animations survive.
    MainLoop::main().post(life_.guard([this, drop, epoch = animationEpoch_] {
        std::lock_guard guard(lock_);
        if (animationEpoch_ == epoch)
            drop();
    }));
}

void RevealDriver::runClock()
{
    // Subscribes only if not yet connected, so repeated calls just ask for another frame.
    auto start = [this] {
        if (clock_ && !frames_.connected())
            frames_ = clock_->addObserver(life_.guard([this](double t) { frame(t); }));
        if (clock_)
            clock_->requestFrame();
    };
    if (onMain())
        start();
    else
        MainLoop::main().post(life_.guard([this, start] {
            std::lock_guard guard(lock_);
            start();
        }));
}

void RevealDriver::pauseClock() { frames_.disconnect(); }

void RevealDriver::follow(double x)
{
    std::lock_guard guard(lock_);
    double now = mediaTime();
    // No track means this is the first sample of a grab: whatever is moving stops, and the
    // progress and finger position at that moment become the reference for later samples.
    if (!track_) {
        bool catchingMove = settling_.has_value();
        if (spring_) {
            // Takes the glide's position now, not the one last drawn, so the grab starts where the
            // glide has got to.
            progress_ = std::clamp(spring_->position(now), 0.0, 1.0);
            catchingMove = true;
        }
        spring_.reset();
        settling_.reset();
        dropAnimations();
        grabbedFrom_ = progress_;
        // When a move is caught, only the finger's travel since then counts: caught at 0.4 with
        // the finger at 0.1, a sample of 0.3 gives 0.6. From rest at 0 or 1 the offsets cancel and
        // the progress equals the finger's value.
        grabbedFinger_ = catchingMove ? x : (progress_ >= 1 ? 1 : 0);
        catching_ = false;
        lastFrame_.reset();
        track_ = FingerTrack{};
    }
    track_->samples.emplace_back(now, x);
    std::erase_if(track_->samples, [now](auto& s) { return now - s.first > fingerMemory; });
    // With a clock the sample is only stored; frame() turns it into progress.
    if (clock_) {
        runClock();
        return;
    }
    progress_ = std::clamp(x + grabbedFrom_ - grabbedFinger_, 0.0, 1.0);
    apply(false);
}

void RevealDriver::frame(double t)
{
    std::lock_guard guard(lock_);
    auto previous = lastFrame_;
    lastFrame_ = t;
    std::optional<double> finger;
    if (track_)
        finger = track_->value(t - track_->eventInterval());
    if (finger) {
        double f = std::clamp(grabbedFrom_ + *finger - grabbedFinger_, 0.0, 1.0), p = progress_;
        // A gap above 0.2 is closed gradually, and catching_ keeps that going until less than 0.01
        // is left; smaller gaps follow the finger directly. With a gap of 0.5, the first frame
        // moves about 0.106.
        if (catching_ || std::abs(f - p) > 0.2) {
            catching_ = true;
            // The first frame has no predecessor to measure from and assumes 120 Hz; a clock that
            // steps back moves nothing.
            double k = !previous ? firstCatchUp : (t >= *previous ? 1 - std::exp(-(t - *previous) / catchUpTime) : 0);
            p += k * (f - p);
            if (std::abs(f - p) < 0.01) {
                p = f;
                catching_ = false;
            }
            progress_ = p;
        } else {
            progress_ = f;
        }
    }
    // Nothing left to move: the observer goes, and forgetting lastFrame_ keeps the idle time out
    // of the next catch-up step.
    if (!finger && !spring_) {
        pauseClock();
        lastFrame_.reset();
        return;
    }
    if (spring_) {
        if (spring_->start + spring_->duration <= t) {
            // Lands exactly on the target. settling_ is cleared after the draw, so `done` has to
            // tell applyNow() that an opening move is over.
            progress_ = spring_->target;
            bool done = progress_ >= 1;
            spring_.reset();
            applyNow(done);
            settling_.reset();
            return;
        }
        progress_ = std::clamp(spring_->position(t), 0.0, 1.0);
    }
    applyNow(false);
    if (clock_)
        clock_->requestFrame();
}

void RevealDriver::set(double x)
{
    std::lock_guard guard(lock_);
    progress_ = std::clamp(x, 0.0, 1.0);
    // Cleared before apply(), so a jump to 1 counts as rest and takes mask and blur off.
    settling_.reset();
    spring_.reset();
    track_.reset();
    dropAnimations();
    apply(false);
}

double RevealDriver::settle(double target, double duration, bool springs, double velocity)
{
    bool springOpen = springs && target >= 1 && style_.bounce > 0;
    {
        std::lock_guard guard(lock_);
        // Layer animations need the main loop. From another thread the whole call is posted again
        // and the requested duration is returned at once.
        bool animated = !clock_ || springOpen;
        if (animated && !onMain()) {
            MainLoop::main().post(life_.guard([this, target, duration, springs, velocity] {
                settle(target, duration, springs, velocity);
            }));
            return duration;
        }
    }
    std::lock_guard guard(lock_);
    double now = mediaTime();
    // A repeated call for the same target leaves the running move alone and, for a glide, returns
    // the time left.
    if (settling_ && *settling_ == target)
        return spring_ ? std::max(spring_->start + spring_->duration - now, 0.0) : duration;
    track_.reset();
    catching_ = false;
    if (!clock_ || springOpen) {
        if (spring_) {
            progress_ = std::clamp(spring_->position(now), 0.0, 1.0);
            spring_.reset();
        }
        settling_ = target;
        struct Start {
            LayerRef layer;
            std::string key;
            AnimatableValue value;
        };
        // The values on screen have to be read before applyNow(false) below overwrites the layers;
        // they become the start of each animation, which has no explicit end value.
        std::vector<Start> starts;
        for (const LayerRef& l : {fadeLayer_, slideLayer_}) {
            if (!l)
                continue;
            for (const char* key : layerKeys) {
                if (std::string_view(key) == "filters.blur" && !blurOn_)
                    continue;
                if (auto v = l->presentationValue(key, now))
                    starts.push_back({l, key, *v});
            }
        }
        if (maskLayer_)
            for (const char* key : maskKeys)
                if (auto v = maskLayer_->presentationValue(key, now))
                    starts.push_back({maskLayer_, key, *v});
        double previous = progress_;
        progress_ = target;
        ++animationEpoch_;
        Transaction::Scope scope;
        Transaction::setDisableActions(true);
        if (target >= 1)
            Transaction::setCompletion(life_.guard([this] {
                // Checks again, because a later call may have sent the overlay elsewhere before
                // this runs.
                std::lock_guard guard(lock_);
                if (progress_ >= 1 && settling_ == 1.0)
                    applyNow(true);
            }));
        applyNow(false);
        // Turns the speed into distances per second: 2 from 0.6 to 1 gives 2 / 0.4 = 5. A distance
        // of 0.01 or less gets 0, which avoids dividing by almost nothing.
        double relative = std::abs(target - previous) > 0.01 ? std::clamp(velocity / (target - previous), -30.0, 30.0) : 0;
        double bounce = springOpen ? style_.bounce : 0;
        for (auto& s : starts) {
            // Only the transform springs; opacity, blur and mask ease without bounce.
            Animation a = bounce > 0 && s.key == "sublayerTransform"
                              ? Animation::spring(s.key, Spring::withDuration(1.8 * duration, bounce), s.value,
                                                  std::nullopt, relative)
                              : Animation::basic(s.key, s.value, std::nullopt, duration, SwipeMotion::settleCurve());
            s.layer->addAnimation(a, "reveal." + s.key);
        }
        return duration;
    }
    double e = spring_ ? std::clamp(spring_->position(now), 0.0, 1.0) : progress_;
    dropAnimations();
    settling_ = target;
    double distance = std::abs(target - e);
    double d = std::max(duration, 0.05);
    // A release towards the target may stretch the glide, up to 0.45 s: distance 0.6 at speed 2
    // asks for 0.6 s and gets 0.45. The test also rules out a zero velocity before the division.
    if (velocity * (target - e) > 0)
        d = std::max(d, std::min(2 * distance / std::abs(velocity), 0.45));
    // The starting speed is capped at three times the glide's mean speed; with no distance left it
    // is 0.
    double limit = 3 * distance / d;
    double v = std::clamp(velocity, -limit, limit);
    spring_ = Glide{e, target, v, now, d};
    progress_ = e;
    // Comes after spring_ is set, since a frame that finds neither finger nor glide stops the
    // clock.
    runClock();
    return d;
}

} // namespace ovra
