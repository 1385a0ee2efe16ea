#pragma once

#include "platform/Signal.h"
#include "ui/WindowBackend.h"

#include <functional>

namespace ovra {

class Window;

// App-wide monitors that see the key-downs, pointer-downs and scroll events of every window before
// the window's own handler does (the popup center's outside-click and key rules, the overlay's keys).
// Monitors run in the order they were added; one that returns true swallows the event, and later
// monitors and the window never see it. Main thread only.
class EventMonitor {
public:
    enum Kind : unsigned { KeyDown = 1, PointerDown = 2, Scroll = 4 };
    using Handler = std::function<bool(const WindowEvent& event, Window& window)>;

    // The monitor stays installed while the subscription lives.
    static Subscription add(unsigned kinds, Handler handler);
    // Offers an event to the monitors; true when one swallowed it.
    static bool dispatch(const WindowEvent& event, Window& window);
};

} // namespace ovra
