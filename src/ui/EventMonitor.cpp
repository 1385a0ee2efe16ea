/*
 * Keeps one process-wide signal of handlers and offers window events to it, with a shared flag
 * that stops later handlers once one takes the event.
 */
#include "ui/EventMonitor.h"

namespace ovra {

namespace {

using Monitors = Signal<const WindowEvent&, Window&, bool&>;

Monitors& monitors()
{
    // Built on first use, so a monitor added during another file's static initialisation finds it
    // ready.
    static Monitors signal;
    return signal;
}

unsigned kindOf(const WindowEvent& event)
{
    switch (event.type) {
    case WindowEvent::Type::KeyDown: return EventMonitor::KeyDown;
    case WindowEvent::Type::PointerDown: return EventMonitor::PointerDown;
    case WindowEvent::Type::Scroll: return EventMonitor::Scroll;
    default: return 0;
    }
}

} // namespace

Subscription EventMonitor::add(unsigned kinds, Handler handler)
{
    return monitors().connect([kinds, handler = std::move(handler)](const WindowEvent& e, Window& w, bool& swallowed) {
        // Kinds are bits: a mask of 5 takes key-downs (1) and scrolls (4) but not pointer-downs
        // (2).
        if (!swallowed && (kindOf(e) & kinds))
            swallowed = handler(e, w);
    });
}

bool EventMonitor::dispatch(const WindowEvent& event, Window& window)
{
    if (!kindOf(event) || monitors().empty())
        return false;
    bool swallowed = false;
    monitors().send(event, window, swallowed);
    return swallowed;
}

} // namespace ovra
