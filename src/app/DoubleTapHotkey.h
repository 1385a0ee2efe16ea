#pragma once

#include "platform/Signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class GlobalKeys;
class MainLoop;
class Settings;

// Two quick taps of Alt (either Alt or AltGr) call onTrigger: the desktop-wide shortcut that opens and
// closes the menu. Shift, Control or Super held, any other key, or a press or pause over 0.45 s
// cancel. Times are the key events' own (server) times, so a busy main loop doesn't change the
// outcome. The machine knows no backend; start() feeds it from the global key events. Main thread.
class DoubleTapHotkey {
public:
    enum class Key { Alt, Shift, Control, Super, Other };
    struct KeyEvent {
        Key key;
        bool pressed;
        std::int64_t timeMs;  // when it happened, in milliseconds of any steady clock
    };

    static constexpr std::int64_t maxHoldMs = 450;
    static constexpr std::int64_t maxGapMs = 450;

    explicit DoubleTapHotkey(Settings& settings);
    ~DoubleTapHotkey();

    std::function<void()> onTrigger;

    // Watches the keyboard of the whole session (XI2 raw key events); without them hasAccess stays false.
    void start(MainLoop& loop);
    // The session lets this process see keys system-wide; fixed for the run.
    bool hasAccess() const { return hasAccess_; }

    void handle(const KeyEvent& event);

private:
    void reset();

    Settings& settings_;
    std::unique_ptr<GlobalKeys> keys_;
    bool hasAccess_ = false;
    std::optional<std::int64_t> pressedAt_;
    std::optional<std::int64_t> lastTapEnded_;
    bool altDown_ = false;
    // Shift, Control and Super, each held or not.
    bool held_[3] = {false, false, false};
};

} // namespace ovra
