#pragma once

#include "platform/SwipeEvent.h"

#include <functional>
#include <memory>

namespace ovra {

class GestureThread;

// The session's three-finger touchpad swipes, read on the gesture thread from the best source
// there is: libinput on the touchpads themselves (found by libudev, opened read-only and never
// grabbed; needs read access to their device nodes, normally the `input` group), which sees every
// swipe; else XInput 2.4 gesture events selected on the root window of an X connection of its
// own, which needs no permission but misses swipes over windows that take gestures themselves
// (the overlay's among them). A touchpad that appears later is picked up then.
class TouchpadGestures {
public:
    enum class Source { None, XInput, Libinput };
    // Gesture thread, one event at a time.
    using Handler = std::function<void(const SwipeEvent&)>;

    // Travel in each source's unaccelerated delta units that makes a progress of 1.
    static constexpr double libinputDistance = 2400;
    static constexpr double xinputDistance = 2400;

    // Nothing when neither source can be had (no touchpad to read and no X display with
    // XInput 2.4, as under Wayland without access to the devices). `sourceChanged` is called on the
    // gesture thread when source() changes after the opening (a touchpad came or went).
    static std::unique_ptr<TouchpadGestures> open(GestureThread& thread, Handler handler,
                                                  std::function<void()> sourceChanged = {});
    virtual ~TouchpadGestures() = default;

    // The source that feeds the handler now; safe from any thread.
    virtual Source source() const = 0;
};

} // namespace ovra
