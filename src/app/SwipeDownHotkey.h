#pragma once

#include "platform/SwipeEvent.h"
#include "overlay/SwipeVelocity.h"
#include "platform/Lifetime.h"

#include <functional>
#include <memory>

namespace ovra {

class MainLoop;
class RevealDriver;
class Settings;

// The three-finger swipe down that pulls the menu from the top of the screen: while the fingers
// move the menu follows them through the reveal driver the owner hands over; at release it opens
// or slides away by how far and how fast they went. Fed on the gesture thread (`handle`); the
// owner's callbacks run on the main loop, and the driver travels back through `toGestureThread`.
// Backend-free: the gesture source lives elsewhere.
class SwipeDownHotkey {
public:
    // The fingers reveal the whole menu at this progress.
    static constexpr double fullTravel = 0.33;

    SwipeDownHotkey(Settings& settings, MainLoop& main, std::function<void(std::function<void()>)> toGestureThread);
    ~SwipeDownHotkey();

    // Main loop: the prepared menu shown for an interactive reveal, its driver; none when it can't.
    std::function<std::shared_ptr<RevealDriver>()> onRevealBegin;
    // Main loop: how the reveal ends (open or not, speed in reveal fractions per second, seconds).
    std::function<void(bool commit, double velocity, double duration)> onRevealEnd;

    // Gesture thread.
    void handle(const SwipeEvent& event);

private:
    void follow(double progress);

    Settings& settings_;
    MainLoop& main_;
    std::function<void(std::function<void()>)> toGestureThread_;
    // Gesture thread only.
    bool candidate_ = false;
    bool requested_ = false;
    std::shared_ptr<RevealDriver> driver_;
    double shown_ = 0;
    long swipeID_ = 0;
    SwipeVelocity velocity_;
    double beganAt_ = 0;
    double now_ = 0;
    Lifetime life_;
};

} // namespace ovra
