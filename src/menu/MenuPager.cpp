/*
 * Moves the menu's layers from one number per axis, 0 for closed and 1 for open. Finger events
 * become timed samples on the main loop, and frames, or the drag itself without a frame clock,
 * turn them into values that are applied as transforms and opacities. A release glides the axis to
 * an end: the calendar is stepped frame by frame, the other axes by layer animations. values_ is
 * what the layers are set to, targets_ is the resting end, and generations_ lets late callbacks
 * notice that their axis was taken over. lock_ guards this state.
 */
#include "menu/MenuPager.h"

#include "kit/PopupCenter.h"
#include "calendar-views/NavTrace.h"
#include "platform/MainLoop.h"
#include "ui/Animation.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/Transaction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

using Role = MenuPager::Role;

// Seconds, as are the next two. The flick speed is in axis lengths per second, and the steps and
// shifts below are layer distances at a value of 1.
constexpr double glideDuration = 0.42;
constexpr double sampleWindow = 0.25;
constexpr double frameGap = 0.05;
constexpr double flickSpeed = 1.2;
constexpr double markerStep = 40;
constexpr double settingsShift = 340, appearanceShift = 170, customizeShift = 360;

int index(MenuPager::Axis a) { return int(a); }
int index(Role r) { return int(r); }
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
Point centre(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// The shift sits in the matrix's fourth row; presented() depends on this to read positions back.
double translationX(const Transform3D& t) { return t.m[3][0]; }
double translationY(const Transform3D& t) { return t.m[3][1]; }

// Scale σ about the layer's bounds centre, then the shift, as a transform (which the compositor
// applies about the anchor point).
Transform3D scaledShift(const Layer& layer, double sigma, double dx, double dy)
{
    // Scaling about the anchor would also move the centre, and the (1 - sigma) term undoes that.
    // With a width of 100, the anchor at the left edge and sigma 0.5, the centre would go from 50
    // to 25; the term adds 0.5 * 50 = 25 and brings it back.
    Rect b = layer.bounds();
    Point anchor = layer.anchorPoint();
    double ax = b.x + anchor.x * b.width, ay = b.y + anchor.y * b.height;
    double bx = b.x + b.width / 2, by = b.y + b.height / 2;
    return Transform3D::scale(sigma, sigma).translated(dx + (1 - sigma) * (bx - ax), dy + (1 - sigma) * (by - ay));
}

// Names the axis that brings a page in, so that attach() can let a page join a glide already under
// way.
std::optional<MenuPager::Axis> axisOfPage(Role role)
{
    switch (role) {
    case Role::Appearance: return MenuPager::Axis::Appearance;
    case Role::Settings: return MenuPager::Axis::Settings;
    case Role::Widgets: return MenuPager::Axis::Widgets;
    case Role::CustomizePanel: return MenuPager::Axis::Customize;
    default: return std::nullopt;
    }
}

} // namespace

const std::array<MenuPager::Axis, MenuPager::axisCount>& MenuPager::allAxes()
{
    static const std::array<Axis, axisCount> axes{Axis::Appearance, Axis::Settings, Axis::Customize, Axis::Widgets,
                                                 Axis::Calendar};
    return axes;
}

const char* name(MenuPager::Axis axis)
{
    switch (axis) {
    case MenuPager::Axis::Appearance: return "appearance";
    case MenuPager::Axis::Settings: return "settings";
    case MenuPager::Axis::Customize: return "customize";
    case MenuPager::Axis::Widgets: return "widgets";
    case MenuPager::Axis::Calendar: return "calendar";
    }
    return "";
}

MenuPager::MenuPager() = default;

MenuPager::~MenuPager()
{
    // The liveness ends first, so guarded callbacks that are still queued do not reach a pager
    // being destroyed.
    life_.end();
    link_.disconnect();
}

// Leaves 0 to 1 untouched and resists beyond it: the excess approaches 0.25 but never reaches it.
// A value of 2 gives 1 + 0.25 * (1 - 1 / 1.55), about 1.089, and -1 gives about -0.089.
double MenuPager::rubberBand(double p)
{
    if (p < 0)
        return -0.25 * (1 - 1 / (1 - 0.55 * p));
    if (p > 1)
        return 1 + 0.25 * (1 - 1 / (1 + 0.55 * (p - 1)));
    return p;
}

// Eases between 0 and 1 with flat ends, and clamps first, so callers can pass a range such as (t -
// 0.2) / 0.4 unchecked. An input of 0.25 gives 0.156.
double MenuPager::smoothStep(double u)
{
    u = clamp01(u);
    return u * u * (3 - 2 * u);
}

void MenuPager::post(std::function<void()> fn) { MainLoop::main().post(life_.guard(std::move(fn))); }

// MARK: - Finger tracking (any thread)

void MenuPager::grab(Axis axis)
{
    // The time is taken before any hop to the main loop, so the samples carry the moment of the
    // event and not the delay of the queue.
    double t = mediaTime();
    if (MainLoop::main().onLoopThread())
        grabAt(axis, t);
    else
        post([this, axis, t] { grabAt(axis, t); });
}

void MenuPager::drag(double offset)
{
    double t = mediaTime();
    if (MainLoop::main().onLoopThread())
        dragAt(offset, t);
    else
        post([this, offset, t] { dragAt(offset, t); });
}

void MenuPager::release(double velocity, bool cancelled)
{
    // No time is needed here: the release goes by the last recorded sample.
    if (MainLoop::main().onLoopThread())
        releaseNow(velocity, cancelled);
    else
        post([this, velocity, cancelled] { releaseNow(velocity, cancelled); });
}

// Takes an axis over from whatever moves it. The resting target is left alone, so a cancelled drag
// can return to it and isFront() does not change during the drag.
void MenuPager::grabAt(Axis axis, double t)
{
    // Runs before the lock is taken, because it calls watchers from outside the pager.
    willMove();
    long generation = 0;
    {
        std::lock_guard hold(lock_);
        // While the widgets are being edited, only the widgets axis follows the finger.
        if (editing_ && axis != Axis::Widgets)
            return;
        int i = index(axis);
        ++generations_[i];
        gliding_[i] = false;
        // During a glide values_ already holds the end, so the position on screen must be read
        // before stop() removes the animations; otherwise the page would jump.
        double p = presented(axis);
        stop(axis);
        values_[i] = p;
        grabbed_ = Grabbed{axis, p, targets_[i]};
        // A first sample with no offset gives delta() a starting point to interpolate from.
        samples_ = {{t, 0}};
        setLinkRunning(true);
        apply(true);
        generation = generations_[i];
    }
    // A placement or another grab before this arrives (a reset during the drag) took the axis over.
    post([this, axis, generation] {
        {
            std::lock_guard hold(lock_);
            if (generations_[index(axis)] != generation)
                return;
        }
        // Called with the lock released, so the handler may call back into the pager.
        if (onGrab)
            onGrab(axis);
    });
}

void MenuPager::dragAt(double offset, double t)
{
    std::lock_guard hold(lock_);
    if (!grabbed_)
        return;
    samples_.push_back({t, offset});
    // The new sample is never older than the window, so the list stays non-empty during a drag.
    std::erase_if(samples_, [t](const Sample& s) { return s.time < t - sampleWindow; });
    if (clock_)
        return; // the next frame moves the page
    values_[index(grabbed_->axis)] = rubberBand(grabbed_->from + offset);
    apply(true);
}

void MenuPager::releaseNow(double velocity, bool cancelled)
{
    std::lock_guard hold(lock_);
    if (!grabbed_)
        return;
    Grabbed g = *grabbed_;
    grabbed_.reset();
    // A calendar glide may still be running while another axis was held, and it needs the link.
    if (!spring_)
        setLinkRunning(false);
    double p = rubberBand(g.from + (samples_.empty() ? 0 : samples_.back().delta));
    samples_.clear();
    double to;
    // A cancelled drag returns to its old rest, a flick goes by its direction alone, and a slow
    // release goes to the nearer end. Let go at 0.8 with a velocity of -1.5, the page closes; with
    // -0.5 it opens. Exactly 0.5 closes.
    if (cancelled)
        to = g.rest;
    else if (std::abs(velocity) > flickSpeed)
        to = velocity > 0 ? 1 : 0;
    else
        to = p > 0.5 ? 1 : 0;
    glide(g.axis, to, velocity);
}

// Estimates the time between finger events as the middle gap of the last eight samples at most, so
// one stall does not distort it: gaps of 8, 8, 9 and 30 ms give 9 ms. Below three samples it
// assumes 60 events a second.
double MenuPager::eventInterval() const
{
    if (samples_.size() < 3)
        return 1.0 / 60;
    size_t first = samples_.size() > 8 ? samples_.size() - 8 : 0;
    std::vector<double> gaps;
    for (size_t i = first + 1; i < samples_.size(); ++i)
        gaps.push_back(samples_[i].time - samples_[i - 1].time);
    std::sort(gaps.begin(), gaps.end());
    return std::clamp(gaps[gaps.size() / 2], 0.004, 0.025);
}

// Finds the finger's offset at time u on a straight line between the samples around it. With 0 at
// 0 ms and 0.02 at 8 ms, 6 ms gives 0.015. Outside the samples it holds the nearest one and does
// not extrapolate.
double MenuPager::delta(double u) const
{
    if (samples_.empty())
        return 0;
    if (u >= samples_.back().time)
        return samples_.back().delta;
    auto later = std::find_if(samples_.begin(), samples_.end(), [u](const Sample& s) { return s.time > u; });
    if (later == samples_.begin())
        return later->delta;
    const Sample& a = *(later - 1);
    const Sample& b = *later;
    double span = b.time - a.time;
    return span > 0 ? a.delta + (b.delta - a.delta) * (u - a.time) / span : b.delta;
}

// MARK: - The display link

void MenuPager::attachFrameSource(FrameClock* clock)
{
    std::lock_guard hold(lock_);
    if (clock_ == clock)
        return;
    // Noted before disconnecting, so that motion under way carries on with the new clock.
    bool running = link_.connected();
    link_.disconnect();
    clock_ = clock;
    if (running)
        setLinkRunning(true);
}

void MenuPager::setLinkRunning(bool on)
{
    if (!on) {
        link_.disconnect();
        return;
    }
    // Safe to repeat: a running link is not added twice. Without a clock there is no link, and
    // dragAt() and glideCalendar() then place the layers directly.
    if (!clock_ || link_.connected())
        return;
    link_ = clock_->addObserver(life_.guard([this](double t) { frame(t); }));
}

bool MenuPager::linkRunning() const
{
    std::lock_guard hold(lock_);
    return link_.connected();
}

void MenuPager::frame(double now)
{
    std::optional<double> gap;
    std::optional<std::pair<Axis, long>> settle;
    {
        std::lock_guard hold(lock_);
        // A last frame time of 0 means there is no earlier frame to measure from. The gap is only
        // noted here and is logged after the lock is released.
        if (lastFrameAt_ > 0 && now - lastFrameAt_ > frameGap)
            gap = now - lastFrameAt_;
        lastFrameAt_ = now;
        bool changed = false;
        if (grabbed_) {
            int i = index(grabbed_->axis);
            // Shows the finger as it was one event interval ago, when a later sample has usually
            // arrived, so the page moves evenly even if events and frames are out of step.
            double p = rubberBand(grabbed_->from + delta(now - eventInterval()));
            // A finger that rests causes no further layer changes.
            if (p != values_[i]) {
                values_[i] = p;
                changed = true;
            }
        }
        if (spring_) {
            int k = index(Axis::Calendar);
            // The start is taken from the media clock and can lie after this frame's time; the
            // spring must not run backwards.
            double tau = std::max(now - spring_->start, 0.0);
            double to = targets_[k];
            double d0 = spring_->from - to, u0 = spring_->velocity;
            // A critically damped spring in closed form: x is the distance left and v its speed,
            // both computed from the start time, so missed frames add no error. From 0 to 1 at
            // rest, after 0.1 s, omega is about 14.96 and x about -0.56, which puts the value at
            // 0.44.
            double omega = 2 * M_PI / glideDuration;
            double o = u0 + omega * d0;
            double e = std::exp(-omega * tau);
            double x = (d0 + o * tau) * e;
            double v = (u0 - omega * o * tau) * e;
            // Both must be small: a fast release can carry the value through its target while
            // still moving.
            if (std::abs(x) < 0.0005 && std::abs(v) < 0.02) {
                values_[k] = to;
                long generation = spring_->generation;
                settled(Axis::Calendar, generation);
            } else {
                values_[k] = to + x;
            }
            changed = true;
        }
        // With no finger and no spring left, the link stops itself from inside its own frame.
        if (!grabbed_ && !spring_) {
            setLinkRunning(false);
            lastFrameAt_ = 0;
        }
        if (changed)
            apply(true);
    }
    if (gap) {
        char text[64];
        std::snprintf(text, sizeof text, "pager frame gap %.0f ms", *gap * 1000);
        NavTrace::log(text);
    }
}

// MARK: - Placing and gliding (main thread)

void MenuPager::willMove()
{
    if (!MainLoop::main().onLoopThread()) {
        post([this] { willMove(); });
        return;
    }
    if (PopupCenter::shared().count() > 0)
        PopupCenter::shared().close(0, true);
    // Works on a copy, so a watcher may add or remove watchers while the loop runs.
    auto watchers = moveWatchers_;
    for (auto& [owner, watcher] : watchers)
        if (watcher)
            watcher();
}

void MenuPager::setMoveWatcher(const void* owner, std::function<void()> watcher)
{
    // One watcher per owner: setting it again replaces the old one, and an empty function is kept
    // but skipped.
    moveWatchers_[owner] = std::move(watcher);
}

void MenuPager::removeMoveWatcher(const void* owner) { moveWatchers_.erase(owner); }

// Expects the lock to be held. After this, further drag and release events of the same gesture
// find no grab and do nothing.
void MenuPager::dropGrab(Axis axis)
{
    if (grabbed_ && grabbed_->axis == axis) {
        grabbed_.reset();
        samples_.clear();
    }
}

// Places an axis at once, without a glide and without a settled report. The new generation also
// silences the reports of a grab or glide it interrupts.
void MenuPager::set(Axis axis, double value)
{
    willMove();
    std::lock_guard hold(lock_);
    int i = index(axis);
    dropGrab(axis);
    ++generations_[i];
    gliding_[i] = false;
    stop(axis);
    values_[i] = targets_[i] = value;
    apply(true);
}

void MenuPager::go(Axis axis, double value)
{
    std::lock_guard hold(lock_);
    int i = index(axis);
    dropGrab(axis);
    // For the layer-animated axes values_ takes the end as soon as a glide starts, so asking for
    // the same end again leaves that glide running.
    if (targets_[i] == value && values_[i] == value)
        return;
    ++generations_[i];
    glide(axis, value, 0);
}

// Sets the layers to their end state and animates each property there from where it stands on
// screen. Expects the lock, and a generation already raised by the caller.
void MenuPager::glide(Axis axis, double to, double velocity)
{
    if (axis == Axis::Calendar) {
        glideCalendar(to, velocity);
        return;
    }
    double t = mediaTime();
    struct Kept {
        Part part;
        AnimatableValue onScreen;
    };
    // Collected before apply() changes the layers, since these are the starting points of the
    // animations.
    std::vector<Kept> kept;
    for (Part& part : parts(axis))
        if (auto v = part.layer->presentationValue(part.keyPath, t))
            kept.push_back({part, *v});
    double p = presented(axis);
    int i = index(axis);
    values_[i] = targets_[i] = to;
    long generation = generations_[i];
    gliding_[i] = true;
    Transaction::begin();
    Transaction::setDisableActions(true);
    Transaction::setCompletion(life_.guard([this, axis, to, generation] {
        bool report = false;
        {
            std::lock_guard hold(lock_);
            int k = index(axis);
            // A grab, a placement or a newer glide has raised the generation by now, so an
            // interrupted glide reports nothing.
            if (generations_[k] == generation && gliding_[k]) {
                gliding_[k] = false;
                report = true;
            }
        }
        if (report)
            post([this, axis, to] {
                if (onSettled)
                    onSettled(axis, to);
            });
    }));
    // Uses the transaction already open here, so the end state and the animations towards it are
    // committed together.
    apply(false);
    // The spring wants speed relative to the distance left: from 0.6 to 1 at 2 per second it is 2
    // / 0.4 = 5. Almost no distance would give a huge number, hence the threshold and the limits.
    double speed = std::abs(to - p) > 0.001 ? std::clamp(velocity / (to - p), -30.0, 30.0) : 0;
    for (Kept& k : kept) {
        auto model = k.part.layer->model().get(k.part.keyPath);
        if (!model)
            continue;
        k.part.layer->addAnimation(Animation::spring(k.part.keyPath, ovra::Spring::withDuration(glideDuration, 0),
                                                     k.onScreen, *model, speed),
                                   std::string("page.") + k.part.keyPath);
    }
    Transaction::commit();
}

// The calendar's fades, scales and mask do not change evenly with its value, so animating straight
// between the end states would miss the path. Its value is stepped by frame() instead, and values_
// stays the position on screen.
void MenuPager::glideCalendar(double to, double velocity)
{
    int k = index(Axis::Calendar);
    targets_[k] = to;
    gliding_[k] = true;
    long generation = generations_[k];
    // With no frames to step it, the axis goes to its end at once and is reported as settled like
    // any other glide.
    if (!clock_) {
        values_[k] = to;
        apply(true);
        settled(Axis::Calendar, generation);
        return;
    }
    spring_ = Spring{values_[k], std::clamp(velocity, -8.0, 8.0), mediaTime(), generation};
    setLinkRunning(true);
}

void MenuPager::settled(Axis axis, long generation)
{
    spring_.reset();
    int i = index(axis);
    // The axis was taken over in the meantime, so whoever did that reports its end.
    if (generations_[i] != generation)
        return;
    gliding_[i] = false;
    double to = targets_[i];
    post([this, axis, to] {
        if (onSettled)
            onSettled(axis, to);
    });
}

// Expects the lock, and the animation keys must match those glide() adds. Callers that need the
// position on screen read it first.
void MenuPager::stop(Axis axis)
{
    if (axis == Axis::Calendar)
        spring_.reset();
    for (Part& part : parts(axis))
        part.layer->removeAnimation(std::string("page.") + part.keyPath);
}

// Lists the layer properties an axis animates. It must agree with apply(): a property moved there
// but absent here would jump to its end while the rest glides. Layers that are not attached are
// left out.
std::vector<MenuPager::Part> MenuPager::parts(Axis axis) const
{
    std::vector<Part> out;
    auto add = [&](Role role, const char* keyPath) {
        if (auto l = layer(role))
            out.push_back({l, keyPath});
    };
    switch (axis) {
    case Axis::Appearance:
        for (Role r : {Role::Home, Role::Appearance, Role::Settings, Role::Widgets})
            add(r, "sublayerTransform.translation.y");
        break;
    case Axis::Settings:
        add(Role::Appearance, "sublayerTransform.translation.x");
        add(Role::Appearance, "opacity");
        add(Role::Settings, "sublayerTransform.translation.x");
        break;
    case Axis::Customize: add(Role::CustomizePanel, "sublayerTransform.translation.x"); break;
    case Axis::Widgets:
        add(Role::Home, "sublayerTransform.translation.x");
        add(Role::Widgets, "sublayerTransform.translation.x");
        break;
    // Empty, and without the marker, because each frame places the calendar's layers and the
    // marker directly.
    case Axis::Calendar: return out;
    }
    add(Role::Marker, "sublayerTransform");
    return out;
}

// Reads the axis value back from the layers on screen by undoing the shifts of apply(): home
// shifted by 450 on a 900 high page means 0.5. Without a usable layer it falls back to values_,
// which for the calendar is already the live position.
double MenuPager::presented(Axis axis) const
{
    double t = mediaTime();
    auto translation = [t](const LayerRef& l) { return l->presentation(t).sublayerTransform; };
    int i = index(axis);
    switch (axis) {
    case Axis::Appearance:
        if (auto home = layer(Role::Home); home && home->bounds().height > 0)
            return translationY(translation(home)) / home->bounds().height;
        break;
    // Read from the appearance page, since its shift carries on past 1 while the sidebar's is
    // capped there.
    case Axis::Settings:
        if (auto page = layer(Role::Appearance))
            return translationX(translation(page)) / appearanceShift;
        break;
    case Axis::Customize:
        if (auto panel = layer(Role::CustomizePanel))
            return 1 - translationX(translation(panel)) / customizeShift;
        break;
    case Axis::Widgets:
        if (auto home = layer(Role::Home); home && home->bounds().width > 0)
            return translationX(translation(home)) / home->bounds().width;
        break;
    case Axis::Calendar: break;
    }
    return values_[i];
}

// The layers are held weakly; the result is null once a layer is gone, so callers must test it.
LayerRef MenuPager::layer(Role role) const { return layers_[index(role)].lock(); }

Size MenuPager::pageSize() const
{
    for (Role r : {Role::Home, Role::Appearance})
        if (auto l = layer(r); l && l->bounds().width > 0 && l->bounds().height > 0)
            return l->bounds().size();
    // Stands in until a page has been given a size, so the shifts are never computed from zero.
    return {1440, 900};
}

void MenuPager::layout()
{
    std::lock_guard hold(lock_);
    apply(true);
}

void MenuPager::apply(bool committing)
{
    // Disabled actions keep the layers from animating these changes by themselves. glide() passes
    // false because it has its own transaction open.
    if (committing) {
        Transaction::begin();
        Transaction::setDisableActions(true);
    }
    Size size = pageSize();
    double W = size.width, H = size.height;
    double a = values_[index(Axis::Appearance)], s = values_[index(Axis::Settings)],
           c = values_[index(Axis::Customize)], w = values_[index(Axis::Widgets)];
    auto shift = [this](Role role, double x, double y) {
        if (auto l = layer(role))
            l->setSublayerTransform(Transform3D::translation(x, y));
    };
    // Home and widgets lie side by side and move together: on a 1440 wide page a value of 0.25
    // puts home at 360 and widgets at -1080. The appearance page is one page height away and moves
    // in as home moves out.
    shift(Role::Home, W * w, H * a);
    shift(Role::Widgets, -(1 - w) * W, H * a);
    shift(Role::Appearance, appearanceShift * s, -(1 - a) * H);
    if (auto l = layer(Role::Appearance))
        l->setOpacity(1 - 0.45 * clamp01(s));
    // Capped at 1, so an overshoot does not pull the sidebar off the window's edge; the customize
    // panel is treated alike.
    shift(Role::Settings, -settingsShift * (1 - std::min(s, 1.0)), -(1 - a) * H);
    shift(Role::CustomizePanel, customizeShift * (1 - std::min(c, 1.0)), 0);
    if (morph_)
        place(values_[index(Axis::Calendar)]);
    if (auto gear = layer(Role::Gear))
        gear->setOpacity(editing_ ? 0 : 1);
    placeMarker();
    if (committing)
        Transaction::commit();
}

void MenuPager::placeMarker()
{
    auto marker = layer(Role::Marker);
    if (!marker)
        return;
    double a = values_[index(Axis::Appearance)], s = values_[index(Axis::Settings)],
           c = values_[index(Axis::Customize)], w = values_[index(Axis::Widgets)],
           k = values_[index(Axis::Calendar)];
    double g = clamp01(a);
    // Blends two rows: with appearance closed the marker follows calendar minus widgets, with it
    // open customize minus settings. The calendar alone gives x = 40; appearance and settings open
    // give -40 on both axes.
    marker->setSublayerTransform(
        Transform3D::translation(markerStep * ((1 - g) * (k - w) + g * (c - s)), -markerStep * a));
}

// Places the home and calendar pieces for t, from 0 for home to 1 for calendar. Needs the morph to
// be set, which apply() checks.
void MenuPager::place(double t)
{
    const Morph& M = *morph_;
    double dim = editing_ ? 0.3 : 1;
    Point mc = centre(M.clock), kc = centre(M.compactClock);
    Point m{mc.x + t * (kc.x - mc.x), mc.y + t * (kc.y - mc.y)};
    // Both clocks share this height and the centre m, so they stay on top of each other while they
    // cross-fade. With heights 200 and 100, halfway is 150: one is scaled by 0.75, the other by
    // 1.5.
    double h = M.clock.height + t * (M.compactClock.height - M.clock.height);
    // The morphing layers move by their own transform (the same motion as a sublayer transform about
    // the same anchor): what they hold stays as drawn, so their faded groups are reused, not redrawn.
    if (auto l = layer(Role::Clock); l && M.clock.height > 0) {
        l->setTransform(scaledShift(*l, h / M.clock.height, m.x - mc.x, m.y - mc.y));
        // Gone by t = 0.6, while the compact clock comes in from 0.4 to 0.8, so the two overlap
        // briefly.
        l->setOpacity((1 - smoothStep((t - 0.2) / 0.4)) * dim);
    }
    if (auto l = layer(Role::CompactClock); l && M.compactClock.height > 0) {
        l->setTransform(scaledShift(*l, h / M.compactClock.height, m.x - kc.x, m.y - kc.y));
        l->setOpacity(dim * smoothStep((t - 0.4) / 0.4));
    }
    auto mix = [t](double from, double to) { return from + t * (to - from); };
    // R grows from the agenda's rectangle to the card's. The agenda follows its centre, and the
    // card is revealed through it.
    Rect R{mix(M.agenda.x, M.card.x), mix(M.agenda.y, M.card.y), mix(M.agenda.width, M.card.width),
           mix(M.agenda.height, M.card.height)};
    if (auto l = layer(Role::Agenda)) {
        l->setTransform(Transform3D::translation(R.midX() + 24 * t - M.agenda.midX(), R.midY() - M.agenda.midY()));
        l->setOpacity((1 - smoothStep(t / 0.35)) * dim);
    }
    if (auto l = layer(Role::Card)) {
        // The card keeps its full size, with its left edge on R's and its middle at R's height.
        double dx = R.x + M.card.width / 2 - M.card.midX(), dy = R.midY() - M.card.midY();
        l->setTransform(Transform3D::translation(dx, dy));
        l->setOpacity(smoothStep((t - 0.15) / 0.45));
        // The reveal rectangle R in the card's own (moved) coordinates. The mask keeps the card's
        // size and is scaled onto R, so its contents are drawn once, not at every size it passes.
        if (const LayerRef& mask = l->mask(); mask && M.card.width > 0 && M.card.height > 0) {
            // With the agenda at x 600, 240 wide, and the card at x 300, 1000 wide, halfway R
            // starts at 450 and is 620 wide. Then dx is 150, r starts at 0, and the mask is scaled
            // by 0.62 and shifted by 310 - 500 = -190.
            Rect r{R.x - M.card.x - dx, R.y - M.card.y - dy, R.width, R.height};
            mask->setFrame({0, 0, M.card.width, M.card.height});
            mask->setTransform(Transform3D::scale(r.width / M.card.width, r.height / M.card.height)
                                   .translated(r.midX() - M.card.width / 2, r.midY() - M.card.height / 2));
        }
    }
    if (auto l = layer(Role::Backdrop))
        l->setOpacity(1 - smoothStep(2 * t));
    if (auto l = layer(Role::Customize))
        l->setOpacity(editing_ ? 0 : 1 - smoothStep(2 * t));
}

void MenuPager::setEditing(bool on)
{
    std::lock_guard hold(lock_);
    if (editing_ == on)
        return;
    // The opacities on screen are noted before the switch, so a change in the middle of a fade
    // starts from what is visible; layers that end up unchanged get no animation.
    double t = mediaTime();
    std::vector<std::pair<LayerRef, double>> noted;
    for (Role r : {Role::Clock, Role::CompactClock, Role::Agenda, Role::Customize, Role::Gear})
        if (auto l = layer(r))
            noted.push_back({l, l->presentation(t).opacity});
    editing_ = on;
    apply(true);
    for (auto& [l, before] : noted)
        if (l->opacity() != before)
            l->addAnimation(Animation::basic("opacity", before, l->opacity(), 0.25, TimingFunction::easeOut()),
                            "editing.opacity");
}

void MenuPager::setMorph(const Morph& morph)
{
    std::lock_guard hold(lock_);
    if (morph_ == morph)
        return;
    morph_ = morph;
    apply(true);
}

void MenuPager::attach(const LayerRef& l, Role role)
{
    std::lock_guard hold(lock_);
    layers_[index(role)] = l;
    // A whole page moves inside its own bounds (the window's): clipped to them, what slides out costs
    // nothing, and a page drawn as a group (the appearance page while it fades) keeps one size.
    if (l && (role == Role::Home || role == Role::Appearance || role == Role::Settings || role == Role::Widgets ||
              role == Role::CustomizePanel))
        l->setMasksToBounds(true);
    // The mask is made once per card and kept when the layer is attached again; place() gives it
    // its size.
    if (role == Role::Card && l && !l->mask()) {
        auto mask = Layer::make();
        mask->setBackgroundColor(Color::black());
        l->setMask(mask);
    }
    apply(true);
    // A page that arrives during its own glide was not among the animated layers. The glide is
    // started again with it, and the raised generation keeps the first one from reporting too.
    if (auto axis = axisOfPage(role); axis && l && gliding_[index(*axis)]) {
        ++generations_[index(*axis)];
        glide(*axis, targets_[index(*axis)], 0);
    }
}

void MenuPager::detach(const LayerRef& l, Role role)
{
    std::lock_guard hold(lock_);
    // A late detach of an old layer must not remove the one that has replaced it.
    if (layers_[index(role)].lock() == l)
        layers_[index(role)].reset();
}

// MARK: - Front and showing

bool MenuPager::isFront(Role role) const
{
    std::lock_guard hold(lock_);
    // Goes by targets, not positions, so the answer changes once when a glide starts and holds
    // still while a finger drags.
    auto open = [this](Axis a) { return targets_[index(a)] >= 0.5; };
    bool A = open(Axis::Appearance), S = open(Axis::Settings), C = open(Axis::Customize), Wd = open(Axis::Widgets),
         K = open(Axis::Calendar);
    switch (role) {
    case Role::Home:
    case Role::Gear: return !A && !Wd;
    case Role::Appearance: return A;
    case Role::Settings:
    case Role::Catcher: return S && A;
    case Role::Widgets: return Wd && !A;
    case Role::CustomizePanel: return C && A;
    case Role::Agenda: return !K;
    case Role::Card: return K;
    case Role::Customize: return !A && !Wd && !K && !editing_;
    case Role::Editor: return editing_;
    case Role::Clock:
    case Role::CompactClock:
    case Role::Backdrop:
    case Role::Marker: return false;
    }
    return false;
}

bool MenuPager::isShowing(Role role) const
{
    switch (role) {
    case Role::Clock:
    case Role::CompactClock:
    case Role::Agenda:
    case Role::Card:
    case Role::Backdrop:
    case Role::Marker: {
        // These layers cross-fade between home and calendar, so both sets count as showing on
        // either page. The lock is taken in this branch alone, as isFront() takes it for itself.
        std::lock_guard hold(lock_);
        return targets_[index(Axis::Appearance)] < 0.5 && targets_[index(Axis::Widgets)] < 0.5;
    }
    default: return isFront(role);
    }
}

// Stricter than isFront() for home: an open calendar or running edit also makes it false.
bool MenuPager::homeShowing() const
{
    std::lock_guard hold(lock_);
    for (Axis a : {Axis::Appearance, Axis::Widgets, Axis::Calendar})
        if (targets_[index(a)] >= 0.5)
            return false;
    return !editing_;
}

// True only for a point, in window coordinates, over a widget of the plain home page.
bool MenuPager::onWidget(Point windowPoint) const
{
    if (!backdropInWindow || widgetAreas.rects.empty() || !homeShowing())
        return false;
    return widgetAreas.contains(windowPoint);
}

// MARK: - Reads

double MenuPager::value(Axis axis) const
{
    std::lock_guard hold(lock_);
    // For the layer-animated axes this is already the end during a glide, not the position on
    // screen.
    return values_[index(axis)];
}

double MenuPager::target(Axis axis) const
{
    std::lock_guard hold(lock_);
    return targets_[index(axis)];
}

bool MenuPager::isGrabbed() const
{
    std::lock_guard hold(lock_);
    return grabbed_.has_value();
}

bool MenuPager::isGliding(Axis axis) const
{
    std::lock_guard hold(lock_);
    return gliding_[index(axis)];
}

bool MenuPager::editing() const
{
    std::lock_guard hold(lock_);
    return editing_;
}

// Empty until the first setMorph().
std::optional<MenuPager::Morph> MenuPager::morph() const
{
    std::lock_guard hold(lock_);
    return morph_;
}

} // namespace ovra
