#pragma once

#include "perf/PerfProbe.h"
#include "perf/PerfScene.h"

#include "backgrounds/CursorOverride.h"
#include "overlay/OverlayWindow.h"
#include "platform/MainLoop.h"
#include "platform/OvraClock.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"

#include <chrono>
#include <functional>

namespace ovra::testing {

// Plays a scene as the driver does (set-up, one covering window, the drive on every refresh, the
// window gone, tear-down), on the main loop set by the caller. `watch` runs after every drive call.
inline PerfRaw playScene(PerfScene& scene, WindowBackend& backend,
                         const std::function<void(double t, OverlayWindow& window)>& watch = {})
{
    scene.setUp();
    Screen screen = backend.screens().front();
    auto window = std::make_unique<OverlayWindow>(backend, screen, WindowLevel::ScreenSaver, scene.view);
    window->setFrame(screen.frame);
    window->orderFront();
    PerfProbe probe;
    probe.onFrame = [&](double t) {
        if (scene.drive)
            scene.drive(t, *window);
        if (watch)
            watch(t, *window);
    };
    probe.start(&window->window().clock());
    MainLoop::main().runFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(scene.seconds)));
    PerfRaw raw = probe.stop();
    window->orderOut();
    window.reset();
    CursorOverride::shared().set(std::nullopt);
    OvraClock::offset = 0;
    scene.tearDown();
    return raw;
}

} // namespace ovra::testing
