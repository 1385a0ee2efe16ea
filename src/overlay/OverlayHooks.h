#pragma once

#include <functional>
#include <string>

namespace ovra {

struct OverlayTheme;
struct WindowEvent;
class OverlayWindow;

// What the session meter is told about one showing.
struct SessionMeterContext {
    std::string kind;  // "meeting", "test", "menu" or "onboarding"
    std::string theme; // the theme's id, "custom" for the user's own
    int displays = 0;
    bool operator==(const SessionMeterContext&) const = default;
};

// Services of other subsystems that the overlay controller calls, given to it at construction: the
// application's wiring fills them, each test fixture its own. An empty member does nothing.
struct OverlayHooks {
    // Sounds: the meeting's sound when the overlay activates, the start chime, and silence on close.
    std::function<void(const OverlayTheme&)> playForOverlay;
    std::function<void(const std::string& themeID)> playStart;
    std::function<void()> stopSounds;

    // Popups: closes every open popup at once; offers a key first (true = the popups took it).
    std::function<void()> closePopups;
    std::function<bool(const WindowEvent&)> popupsHandleKey;

    // The note editor sheet's close action while it is open: Escape runs it and nothing else.
    std::function<void()> boardEscapeClose;

    // The frame-rate session of one showing.
    std::function<void(const SessionMeterContext&, OverlayWindow*)> meterBegin;
    std::function<void()> meterEnd;
    // The menu's appearance page opened ("appearance") or closed ("menu") during the showing.
    std::function<void(const std::string& kind)> meterNote;

    // The updater learns that the overlay closed.
    std::function<void()> overlayClosed;

    // Warms a theme's custom effect; releases the effect renderer's GPU caches after a quiet minute.
    std::function<void(const OverlayTheme&)> prewarmEffect;
    std::function<void()> releaseEffectCaches;
};

} // namespace ovra
