#include "app/DoubleTapHotkey.h"

#include "platform/GlobalKeys.h"
#include "platform/Log.h"
#include "platform/Settings.h"

#include <algorithm>

namespace ovra {

namespace {

const Log log("hotkey");

DoubleTapHotkey::Key keyOf(GlobalKeys::Key key)
{
    switch (key) {
    case GlobalKeys::Key::Alt: return DoubleTapHotkey::Key::Alt;
    case GlobalKeys::Key::Shift: return DoubleTapHotkey::Key::Shift;
    case GlobalKeys::Key::Control: return DoubleTapHotkey::Key::Control;
    case GlobalKeys::Key::Super: return DoubleTapHotkey::Key::Super;
    case GlobalKeys::Key::Other: return DoubleTapHotkey::Key::Other;
    }
    return DoubleTapHotkey::Key::Other;
}

} // namespace

DoubleTapHotkey::DoubleTapHotkey(Settings& settings) : settings_(settings) {}

DoubleTapHotkey::~DoubleTapHotkey() = default;

void DoubleTapHotkey::start(MainLoop& loop)
{
    keys_ = GlobalKeys::open(loop, [this](const GlobalKeys::Event& e) { handle({keyOf(e.key), e.pressed, e.timeMs}); });
    hasAccess_ = keys_ != nullptr;
    log.info("Global keys {}", hasAccess_ ? "watched" : "unavailable in this session");
}

void DoubleTapHotkey::reset()
{
    pressedAt_.reset();
    lastTapEnded_.reset();
}

void DoubleTapHotkey::handle(const KeyEvent& event)
{
    if (event.key == Key::Other) {
        if (event.pressed)
            reset();
        return;
    }
    if (event.key != Key::Alt) {
        // Held modifiers are followed even while the shortcut is off, so they count once it is on.
        held_[static_cast<int>(event.key) - static_cast<int>(Key::Shift)] = event.pressed;
        if (settings_.boolean("doubleOption", true))
            reset();
        return;
    }
    // A press while Alt is down is a repeat (or the other Alt key); the first release ends the tap.
    bool wasDown = altDown_;
    altDown_ = event.pressed;
    if (!settings_.boolean("doubleOption", true))
        return;
    if (!event.pressed) {
        if (!pressedAt_)
            return;
        std::int64_t hold = event.timeMs - *pressedAt_;
        pressedAt_.reset();
        if (hold <= maxHoldMs)
            lastTapEnded_ = event.timeMs;
        else
            lastTapEnded_.reset();
        return;
    }
    if (wasDown)
        return;  // auto-repeat, or the second Alt key while the first is down
    if (held_[0] || held_[1] || held_[2]) {
        reset();
        return;
    }
    if (lastTapEnded_ && event.timeMs - *lastTapEnded_ <= maxGapMs) {
        log.info("Double-tap Alt");
        reset();
        if (onTrigger)
            onTrigger();
        return;
    }
    pressedAt_ = event.timeMs;
    lastTapEnded_.reset();
}

} // namespace ovra
