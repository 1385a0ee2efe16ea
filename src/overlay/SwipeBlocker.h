#pragma once

#include "platform/Geometry.h"

#include <functional>
#include <memory>
#include <vector>

namespace ovra {

class RevealDriver;
struct WindowEvent;

// The three-finger swipe blocker as the overlay drives it; the app wiring implements it over the
// gesture reader. Its callbacks arrive on the main loop; the driver and the covered rectangles are
// read by the gesture thread under the blocker's own lock, which the setters take.
class SwipeBlocker {
public:
    virtual ~SwipeBlocker() = default;

    // A vertical swipe moved (progress, negative upward; −0.33 is a full close).
    std::function<void(double progress)> onVerticalSwipeChanged;
    // It ended: progress, release speed (progress per second), whether it was cancelled.
    std::function<void(double progress, double velocity, bool cancelled)> onVerticalSwipeEnded;
    // The blocker settled the driver closed itself; hide over this many seconds.
    std::function<void(double duration)> onClosed;

    virtual void setDriver(std::shared_ptr<RevealDriver> driver) = 0;
    // Global rectangles, origin at the first screen's top-left, y down.
    virtual void setCovered(std::vector<Rect> rects) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Whether its event tap is installed (it then takes sideways swipes itself).
    virtual bool tapInstalled() const = 0;
    // A touchpad swipe an overlay window received (window points; the window's global frame);
    // true when the blocker took it.
    virtual bool windowSwipe(const WindowEvent& event, const Rect& windowFrame) = 0;
};

} // namespace ovra
