#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ovra {

class MainLoop;

// The session's key presses and releases, whichever window has the keyboard: XI2 raw key events
// on a display connection of its own, read on the main loop. Keys are reported by kind only; key
// codes never leave this class (nor reach the log).
class GlobalKeys {
public:
    enum class Key { Alt, Shift, Control, Super, Other };
    struct Event {
        Key key;
        bool pressed;
        std::int64_t timeMs;  // the server's time, unwrapped
    };
    using Handler = std::function<void(const Event&)>;

    // Nothing without an X11 display with XInput 2.2 (a Wayland session gives none).
    static std::unique_ptr<GlobalKeys> open(MainLoop& loop, Handler handler);
    virtual ~GlobalKeys() = default;
};

} // namespace ovra
