#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ovra {

template <class T>
class [[nodiscard]] Task;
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

// Services of other subsystems that the overlay calls when they are there. Each is installed by its
// owner at start-up (the app wiring, the test mains); an empty hook does nothing.
namespace OverlayHooks {

// Sounds: the meeting's sound when the overlay activates, the start chime, and silence on close.
inline std::function<void(const OverlayTheme&)> playForOverlay;
inline std::function<void(const std::string& themeID)> playStart;
inline std::function<void()> stopSounds;

// Popups: closes every open popup at once; offers a key first (true = the popups took it).
inline std::function<void()> closePopups;
inline std::function<bool(const WindowEvent&)> popupsHandleKey;

// The note editor sheet's close action while it is open: Escape runs it and nothing else.
inline std::function<void()> boardEscapeClose;

// The frame-rate session of one showing.
inline std::function<void(const SessionMeterContext&, OverlayWindow*)> meterBegin;
inline std::function<void()> meterEnd;
// The running session's kind changed ("appearance" or "menu"); nothing when no session runs.
inline std::function<void(const std::string& kind)> meterNote;

// Runs a file panel (a task that ends when it is answered) with the overlay's windows and popups
// lowered to the normal level, restoring them after (empty: the panel just runs).
inline std::function<Task<void>(std::function<Task<void>()> panel)> runAboveMenu;

// The updater learns that the overlay closed.
inline std::function<void()> overlayClosed;

// Warms a theme's custom effect; releases the effect renderer's GPU caches after a quiet minute.
inline std::function<void(const OverlayTheme&)> prewarmEffect;
inline std::function<void()> releaseEffectCaches;

} // namespace OverlayHooks

} // namespace ovra
