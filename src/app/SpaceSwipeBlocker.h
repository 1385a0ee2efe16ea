#pragma once

#include "menu/MenuPager.h"
#include "overlay/SwipeBlocker.h"
#include "overlay/SwipeVelocity.h"
#include "platform/Lifetime.h"
#include "platform/SwipeEvent.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ovra {

class MainLoop;

// Turns three-finger swipes that start over an overlay window into the overlay's own gestures: on
// the menu a vertical swipe drags the Appearance page or slides the menu away through its reveal
// driver, a sideways one turns the side pages; on a meeting's overlay (no driver) the vertical swipe
// is reported to the controller. Swipes that start elsewhere are left to the desktop. The desktop's
// own reaction can't be held back on this platform; the blocker takes the swipes of a gesture
// source (`handle`, gesture thread) while one is live, and otherwise those the overlay windows
// receive themselves (`windowSwipe`). Backend-free: the owner feeds it.
class SpaceSwipeBlocker final : public SwipeBlocker {
public:
    // What a swipe drives.
    struct Kind {
        enum class Tag { Undecided, Other, Page };
        Tag tag = Tag::Undecided;
        MenuPager::Axis axis = MenuPager::Axis::Appearance;  // Page only
        static Kind page(MenuPager::Axis a) { return {Tag::Page, a}; }
        bool operator==(const Kind&) const = default;
    };

    // How far each sideways page travels per unit of progress (its sign: which way opens it).
    static double travel(MenuPager::Axis axis);

    // `sourceLive`: whether a session-wide gesture source runs (the blocker has a "tap" only then).
    // `toGestureThread` runs a job on the thread that calls `handle`.
    SpaceSwipeBlocker(MainLoop& main, std::function<bool()> sourceLive,
                      std::function<void(std::function<void()>)> toGestureThread);
    ~SpaceSwipeBlocker() override;

    // Main thread.
    void setDriver(std::shared_ptr<RevealDriver> driver) override;
    void setCovered(std::vector<Rect> rects) override;
    void setPager(std::shared_ptr<MenuPager> pager);
    void start() override;
    void stop() override;
    bool tapInstalled() const override;
    bool windowSwipe(const WindowEvent& event, const Rect& windowFrame) override;

    // Gesture thread: one event of a session-wide source; true when it belongs to the overlay.
    bool handle(const SwipeEvent& event);

    // Gesture thread; for tests.
    Kind kind() const { return kind_; }
    Kind sideKind() const { return sideKind_; }
    std::optional<bool> ownsGesture() const { return ownsGesture_; }

private:
    bool owns(const SwipeEvent& event);
    void track(const SwipeEvent& event);
    void vertical(double x, SwipeEvent::Phase phase, double now);
    void horizontal(double x, SwipeEvent::Phase phase, double now);
    void overlay(double x, SwipeEvent::Phase phase, double now, const std::shared_ptr<RevealDriver>& driver);
    void pages(double x, SwipeEvent::Phase phase, double now, MenuPager& pager);
    // Closes the open swipe and gives its end speed; none when no swipe was open.
    std::optional<double> endSwipe(double now);
    void toMain(std::function<void()> job);

    MainLoop& main_;
    std::function<bool()> sourceLive_;
    std::function<void(std::function<void()>)> toGestureThread_;

    // Guards what the main thread sets: driver, pager, covered rectangles, the tap.
    mutable std::mutex lock_;
    std::shared_ptr<RevealDriver> driver_;
    std::shared_ptr<MenuPager> pager_;
    std::vector<Rect> covered_;
    bool tap_ = false;
    bool started_ = false;  // between start() and stop()

    // Gesture thread only.
    std::optional<bool> ownsGesture_;
    SwipeVelocity velocity_;
    bool swipeOpen_ = false;
    Kind kind_;
    SwipeVelocity sideVelocity_;
    bool sideOpen_ = false;
    Kind sideKind_;

    // Main thread: the window swipe being turned into session-wide events.
    struct WindowSwipe;
    std::unique_ptr<WindowSwipe> windowSwipe_;
    Lifetime life_;
};

} // namespace ovra
