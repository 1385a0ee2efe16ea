/*
 * Turns vertical swipe events into a menu reveal that is worked from two threads. handle() keeps
 * the swipe's state on the gesture thread; the first downward movement posts onRevealBegin to the
 * main loop, and the driver it returns goes back to the gesture thread before it is stored. Later
 * events move that driver, and the release settles it and posts onRevealEnd. The number in
 * swipeID_ ties an answer to the swipe that asked for it.
 */
#include "app/SwipeDownHotkey.h"

#include "overlay/RevealDriver.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Settings.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

const Log log("swipe");

// A release faster than this (reveal fractions per second) goes by its direction, else by distance.
constexpr double flickSpeed = 3;
constexpr double fastFlick = 4;
constexpr double openEnough = 0.3;

double settleDuration(double distance, bool fast)
{
    // A full travel takes 0.4 s and half of it 0.28 s; a fast release cuts the full one to 0.34 s.
    double d = 0.16 + 0.24 * std::min(std::abs(distance), 1.0);
    return fast ? d * 0.85 : d;
}

} // namespace

SwipeDownHotkey::SwipeDownHotkey(Settings& settings, MainLoop& main,
                                 std::function<void(std::function<void()>)> toGestureThread)
    : settings_(settings), main_(main), toGestureThread_(std::move(toGestureThread))
{
}

SwipeDownHotkey::~SwipeDownHotkey() { life_.end(); }

void SwipeDownHotkey::handle(const SwipeEvent& event)
{
    if (event.motion != SwipeEvent::Motion::Vertical)
        return;
    now_ = event.time;
    double x = event.progress;
    if (event.phase == SwipeEvent::Phase::Began) {
        candidate_ = settings_.boolean("swipeDownOpens", true);
        if (candidate_ && overviewOpen && overviewOpen()) {
            log.debug("The desktop's overview is open; ignoring swipe");
            candidate_ = false;
        }
        requested_ = false;
        driver_.reset();
        shown_ = 0;
        // A driver still on its way for the previous swipe carries the old number and is dropped
        // on arrival.
        ++swipeID_;
        beganAt_ = now_;
        velocity_.clear();
        velocity_.add(x, now_);
        follow(x);
        return;
    }
    if (!event.ends()) {
        velocity_.add(x, now_);
        follow(x);
        return;
    }
    candidate_ = false;
    if (!requested_)
        return;  // the menu was never asked for
    requested_ = false;
    double v = velocity_.speed(now_) / fullTravel;
    // Any ending phase but Ended closes the menu, however far it came. After Ended, a speed of
    // -3.5 closes it even at shown_ 0.5, while a speed of 2 leaves the choice to the distance.
    bool commit = event.phase == SwipeEvent::Phase::Ended && (std::abs(v) > flickSpeed ? v > 0 : shown_ > openEnough);
    double duration = commit ? settleDuration(1 - shown_, v > fastFlick) : settleDuration(shown_, v < -fastFlick);
    // The driver may not have arrived yet; then the duration computed above stands and the owner
    // still hears how the swipe ended.
    if (driver_)
        duration = driver_->settle(commit ? 1 : 0, duration, true, v);
    driver_.reset();
    ++swipeID_;
    log.info("Three-finger swipe down let go at {}, speed {}: {} Ovra", x, v, commit ? "opening" : "not opening");
    main_.post(life_.guard([this, commit, v, duration] {
        if (onRevealEnd)
            onRevealEnd(commit, v, duration);
    }));
}

void SwipeDownHotkey::follow(double x)
{
    if (!candidate_)
        return;
    // Progress 0.165 shows half the menu, and an upward movement counts as 0.
    shown_ = x >= 0 ? std::min(x / fullTravel, 1.0) : 0;
    if (driver_) {
        driver_->follow(shown_);
        return;
    }
    if (requested_ || x <= 0)
        return;
    requested_ = true;
    long id = swipeID_;
    double began = beganAt_, at = now_;
    main_.post(life_.guard([this, id, began, at] {
        std::shared_ptr<RevealDriver> driver = onRevealBegin ? onRevealBegin() : nullptr;
        log.debug("Ovra went up {:.1f}ms after the swipe began", (at - began) * 1000);
        toGestureThread_(life_.guard([this, id, driver] {
            if (swipeID_ != id || !requested_)
                return;  // that swipe is over
            if (!driver) {
                // Clearing requested_ alone would let the next movement ask for the menu again.
                candidate_ = false;  // no menu now: this swipe gives up
                requested_ = false;
                return;
            }
            driver_ = driver;
            // The fingers may have moved on while the menu was prepared, so the driver starts from
            // the latest position.
            driver_->follow(shown_);
        }));
    }));
}

} // namespace ovra
