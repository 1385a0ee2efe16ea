/*
 * Routes three-finger swipes to the menu's pages, its reveal driver or the controller's callbacks.
 * Events arrive through handle() from a session-wide source, or through windowSwipe(), which
 * decodes them and passes them to the gesture thread; both lead to track(), which splits them by
 * direction. Each direction settles on a target at the first non-zero progress, follows the
 * fingers, and uses the measured speed when they lift. What the main thread sets is copied under
 * lock_, the swipe's own state stays on the gesture thread, and callbacks return through toMain().
 * Before start(), both entrances decline swipes.
 */
#include "app/SpaceSwipeBlocker.h"

#include "overlay/RevealDriver.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/SwipeDecoder.h"
#include "ui/WindowBackend.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

const Log log("swipe");

// The fingers close the menu fully at this upward progress.
constexpr double fullClose = 0.33;
// Compared with the speed divided by -fullClose, so 3 corresponds to a raw speed of -0.99.
constexpr double flickSpeed = 3;
constexpr double fastFlick = 4;
// A share of fullClose: a slow swipe closes the menu beyond a progress of about -0.099.
constexpr double closeEnough = 0.3;
constexpr double halfOpen = 0.5;
// Qt's window gestures carry accelerated deltas in points; this much travel is a progress of 1.
constexpr double windowDistance = 3600;

// Grows with the distance left, capped at 1: half the way takes 0.16 + 0.24 × 0.5 = 0.28, and a
// fast flick shortens that to 0.238.
double settleDuration(double distance, bool fast)
{
    double d = 0.16 + 0.24 * std::min(std::abs(distance), 1.0);
    return fast ? d * 0.85 : d;
}

bool ends(SwipeEvent::Phase p) { return p == SwipeEvent::Phase::Ended || p == SwipeEvent::Phase::Cancelled; }

} // namespace

struct SpaceSwipeBlocker::WindowSwipe {
    SwipeDecoder decoder{windowDistance};
};

// Progress and speed are divided by this. A sideways progress of 0.125 moves Settings by 0.5 and
// Customize by -0.5, so the negative pages open in the opposite direction.
double SpaceSwipeBlocker::travel(MenuPager::Axis axis)
{
    switch (axis) {
    case MenuPager::Axis::Settings: return 0.25;
    case MenuPager::Axis::Customize: return -0.25;
    case MenuPager::Axis::Widgets: return 0.4;
    case MenuPager::Axis::Calendar: return -0.4;
    case MenuPager::Axis::Appearance: return 1;
    }
    return 1;
}

SpaceSwipeBlocker::SpaceSwipeBlocker(MainLoop& main, std::function<bool()> sourceLive,
                                     std::function<void(std::function<void()>)> toGestureThread)
    : main_(main), sourceLive_(std::move(sourceLive)), toGestureThread_(std::move(toGestureThread)),
      windowSwipe_(std::make_unique<WindowSwipe>())
{
}

// Jobs handed to the other threads capture `this`, so their guard ends before the members are
// destroyed.
SpaceSwipeBlocker::~SpaceSwipeBlocker() { life_.end(); }

void SpaceSwipeBlocker::setDriver(std::shared_ptr<RevealDriver> driver)
{
    // The gesture thread works on its own copy of the pointer, so a driver replaced in mid-event
    // lives until that event is done.
    std::lock_guard hold(lock_);
    driver_ = std::move(driver);
}

void SpaceSwipeBlocker::setCovered(std::vector<Rect> rects)
{
    std::lock_guard hold(lock_);
    covered_ = std::move(rects);
}

void SpaceSwipeBlocker::setPager(std::shared_ptr<MenuPager> pager)
{
    std::lock_guard hold(lock_);
    pager_ = std::move(pager);
}

void SpaceSwipeBlocker::start()
{
    {
        std::lock_guard hold(lock_);
        started_ = true;
        if (tap_)
            return;
    }
    // Without a session-wide source the overlay windows' own swipes (and scrolls) are all there is.
    if (!sourceLive_ || !sourceLive_())
        return;
    std::lock_guard hold(lock_);
    tap_ = true;
}

void SpaceSwipeBlocker::stop()
{
    // The gesture thread's swipe state is left alone here, because lock_ doesn't guard it.
    std::lock_guard hold(lock_);
    driver_.reset();
    pager_.reset();
    tap_ = false;
    started_ = false;
}

bool SpaceSwipeBlocker::tapInstalled() const
{
    std::lock_guard hold(lock_);
    return tap_;
}

bool SpaceSwipeBlocker::windowSwipe(const WindowEvent& event, const Rect& windowFrame)
{
    if (event.type != WindowEvent::Type::Swipe)
        return false;
    {
        std::lock_guard hold(lock_);
        if (!started_)
            return false;
        if (tap_)
            return true;  // the session-wide source reports this swipe too
    }
    auto& decoder = windowSwipe_->decoder;
    std::optional<SwipeEvent> decoded;
    switch (event.phase) {
    case WindowEvent::Phase::Began:
        // The decoder gets desktop coordinates: a touch at 20 in a window whose frame starts at
        // 100 begins at 120.
        decoder.begin(event.fingers, event.timestamp,
                      {windowFrame.x + event.position.x, windowFrame.y + event.position.y});
        decoded = decoder.move(event.translation.x, event.translation.y, event.timestamp);
        break;
    case WindowEvent::Phase::Changed:
        decoded = decoder.move(event.translation.x, event.translation.y, event.timestamp);
        break;
    case WindowEvent::Phase::Ended: decoded = decoder.end(false, event.timestamp); break;
    default: break;
    }
    // No event came out of the decoder, yet a swipe with its finger count is still reported as
    // taken.
    if (!decoded)
        return event.fingers == SwipeDecoder::fingers;
    SwipeEvent e = *decoded;
    // The window got it, so the swipe is the overlay's wherever its rectangles say it is.
    toGestureThread_(life_.guard([this, e] {
        // Set directly, bypassing owns(), so the covered rectangles aren't consulted for a
        // window's own swipe.
        if (e.phase == SwipeEvent::Phase::Began)
            ownsGesture_ = true;
        track(e);
        if (ends(e.phase))
            ownsGesture_.reset();
    }));
    return true;
}

bool SpaceSwipeBlocker::handle(const SwipeEvent& event)
{
    {
        std::lock_guard hold(lock_);
        if (!tap_)
            return false;
    }
    if (!owns(event))
        return false;
    track(event);
    return true;
}

// The place where a swipe begins decides for the whole gesture: one that starts on the menu and
// leaves it stays the overlay's. If the first event seen isn't a Began, its position decides
// instead.
bool SpaceSwipeBlocker::owns(const SwipeEvent& event)
{
    bool answer;
    if (event.phase == SwipeEvent::Phase::Began || !ownsGesture_) {
        Point at{event.x, event.y};
        {
            std::lock_guard hold(lock_);
            // With no rectangles set, a swipe anywhere belongs to the overlay.
            answer = covered_.empty()
                     || std::any_of(covered_.begin(), covered_.end(), [&](const Rect& r) { return r.contains(at); });
        }
        ownsGesture_ = answer;
        if (event.phase == SwipeEvent::Phase::Began)
            log.debug("Swipe began at {}, {}: {}", long(std::lround(at.x)), long(std::lround(at.y)),
                      answer ? "Ovra's" : "left to the desktop");
    } else {
        answer = *ownsGesture_;
    }
    // Cleared after the answer is taken, so the final event still follows the gesture's owner and
    // the next gesture is judged afresh.
    if (ends(event.phase))
        ownsGesture_.reset();
    return answer;
}

void SpaceSwipeBlocker::track(const SwipeEvent& event)
{
    // The sign is flipped so that a positive x opens Settings or Widgets: a progress of -0.1
    // arrives as 0.1.
    if (event.motion == SwipeEvent::Motion::Horizontal)
        horizontal(-event.progress, event.phase, event.time);
    else
        vertical(event.progress, event.phase, event.time);
}

// Chooses between the Appearance page and the overlay once per swipe. The choice waits for a
// non-zero x because its sign matters; until then events go to overlay() and the kind stays
// undecided.
void SpaceSwipeBlocker::vertical(double x, SwipeEvent::Phase phase, double now)
{
    std::shared_ptr<RevealDriver> driver;
    std::shared_ptr<MenuPager> pager;
    {
        std::lock_guard hold(lock_);
        driver = driver_;
        pager = pager_;
    }
    bool decide = false;
    if (phase == SwipeEvent::Phase::Began) {
        velocity_.clear();
        swipeOpen_ = true;
        kind_ = {};
        decide = true;
    } else if (kind_.tag == Kind::Tag::Undecided) {
        // A swipe that ends undecided must not grab a page, as no later event would release it.
        if (ends(phase)) {
            overlay(x, phase, now, driver);
            return;
        }
        decide = true;
    }
    if (decide) {
        if (x == 0) {
            overlay(x, phase, now, driver);
            return;
        }
        if (!pager) {
            kind_.tag = Kind::Tag::Other;
            overlay(x, phase, now, driver);
            return;
        }
        // An upward swipe closes whatever is in front: with Appearance at 0.2 it slides the menu
        // away, at 0.8 it drags that page back. A downward one goes to the page at any value.
        if (x < 0 && pager->value(MenuPager::Axis::Appearance) < halfOpen) {
            kind_.tag = Kind::Tag::Other;
            overlay(x, phase, now, driver);
            return;
        }
        kind_ = Kind::page(MenuPager::Axis::Appearance);
        pager->grab(MenuPager::Axis::Appearance);
    }
    // The pager can be removed in mid-swipe, by stop() for instance; the remaining events then go
    // to overlay(), which ends the swipe.
    if (kind_.tag == Kind::Tag::Page && pager)
        pages(x, phase, now, *pager);
    else
        overlay(x, phase, now, driver);
}

void SpaceSwipeBlocker::pages(double x, SwipeEvent::Phase phase, double now, MenuPager& pager)
{
    if (!ends(phase)) {
        velocity_.add(x, now);
        pager.drag(x);
        return;
    }
    // Empty on a repeated end event, so the page is released once per swipe.
    std::optional<double> speed = endSwipe(now);
    if (!speed)
        return;
    double v = *speed;
    log.debug("Three-finger swipe ended on the menu's pages, progress {}, speed {}", x, v);
    pager.release(v, phase == SwipeEvent::Phase::Cancelled);
}

std::optional<double> SpaceSwipeBlocker::endSwipe(double now)
{
    if (!swipeOpen_)
        return std::nullopt;
    swipeOpen_ = false;
    kind_ = {};
    // The speed has to be read before the samples are cleared.
    double v = velocity_.speed(now);
    velocity_.clear();
    return v;
}

void SpaceSwipeBlocker::overlay(double x, SwipeEvent::Phase phase, double now,
                                const std::shared_ptr<RevealDriver>& driver)
{
    if (!ends(phase)) {
        velocity_.add(x, now);
        if (!driver) {
            toMain([this, x] {
                if (onVerticalSwipeChanged)
                    onVerticalSwipeChanged(x);
            });
            return;
        }
        // Turns upward progress into the closed share: x = -0.165 gives 0.5, so the menu is half
        // revealed, and from -0.33 on it is hidden. Downward progress leaves it fully open.
        double c = x <= 0 ? std::min(x / -fullClose, 1.0) : 0;
        driver->follow(1 - c);
        return;
    }
    std::optional<double> speed = endSwipe(now);
    if (!speed)
        return;
    double v = *speed;
    bool cancelled = phase == SwipeEvent::Phase::Cancelled;
    log.debug("Three-finger swipe ended in the overlay, progress {}, speed {}", x, v);
    if (driver && x < 0) {
        double c = std::min(x / -fullClose, 1.0);
        // Upward speed is negative, so w is positive while closing. The reveal runs the other way,
        // which is why settle() gets -w.
        double w = v / -fullClose;
        // A flick overrides position. At x = -0.12 the closed share is about 0.36, so a slow
        // release closes; with a speed of 1.2, w is about -3.6 and the menu opens again. A
        // cancelled swipe never closes it.
        bool close = !cancelled && (std::abs(w) > flickSpeed ? w > 0 : c > closeEnough);
        if (close) {
            // The duration settle() returns is passed on to onClosed.
            double d = driver->settle(0, settleDuration(1 - c, w > fastFlick), true, -w);
            toMain([this, d] {
                if (onClosed)
                    onClosed(d);
            });
        } else {
            driver->settle(1, settleDuration(c, w < -fastFlick), true, -w);
        }
        return;
    }
    // Reached with a driver only when the swipe ended level or downward, so the menu goes back to
    // fully open before the controller is told.
    if (driver)
        driver->settle(1, 0.2, true, 0);
    toMain([this, x, v, cancelled] {
        if (onVerticalSwipeEnded)
            onVerticalSwipeEnded(x, v, cancelled);
    });
}

void SpaceSwipeBlocker::horizontal(double x, SwipeEvent::Phase phase, double now)
{
    std::shared_ptr<MenuPager> pager;
    {
        std::lock_guard hold(lock_);
        pager = pager_;
    }
    if (!pager)
        return;  // still the overlay's: nothing turns
    bool choose = false;
    if (phase == SwipeEvent::Phase::Began) {
        sideVelocity_.clear();
        sideOpen_ = true;
        sideKind_ = {};
        choose = true;
    } else if (sideKind_.tag == Kind::Tag::Undecided) {
        // A swipe that ends before any sideways movement turns no page.
        choose = !ends(phase);
    }
    if (choose && x != 0) {
        using Axis = MenuPager::Axis;
        // Appearance has Settings and Customize at its sides, the main page Widgets and Calendar.
        // A side page already open is taken whatever the direction, so that the swipe can close
        // it; otherwise the sign of x picks one.
        auto open = [&](Axis a) { return pager->value(a) >= halfOpen; };
        Axis axis;
        if (open(Axis::Appearance))
            axis = open(Axis::Settings) ? Axis::Settings
                   : open(Axis::Customize) ? Axis::Customize
                   : x > 0                 ? Axis::Settings
                                           : Axis::Customize;
        else
            axis = open(Axis::Widgets) ? Axis::Widgets
                   : open(Axis::Calendar) ? Axis::Calendar
                   : x > 0                ? Axis::Widgets
                                          : Axis::Calendar;
        sideKind_ = Kind::page(axis);
        pager->grab(axis);
    }
    if (!ends(phase)) {
        sideVelocity_.add(x, now);
        if (sideKind_.tag == Kind::Tag::Page)
            pager->drag(x / travel(sideKind_.axis));
        return;
    }
    if (!sideOpen_)
        return;
    sideOpen_ = false;
    double v = sideVelocity_.speed(now);
    sideVelocity_.clear();
    // Kept because the reset below would lose the axis that release() needs. A speed of 0.5 on
    // Calendar becomes 0.5 / -0.4 = -1.25.
    Kind was = sideKind_;
    sideKind_ = {};
    log.info("Three-finger sideways swipe ended in the menu, progress {}, speed {}", x, v);
    if (was.tag == Kind::Tag::Page)
        pager->release(v / travel(was.axis), phase == SwipeEvent::Phase::Cancelled);
}

void SpaceSwipeBlocker::toMain(std::function<void()> job) { main_.post(life_.guard(std::move(job))); }

} // namespace ovra
