#pragma once

#include "calendar/Meeting.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayProviders.h"
#include "overlay/OverlayWindow.h"
#include "platform/SessionLock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"
#include "themes/OverlayTheme.h"
#include "ui/FakeWindowBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace ovra::testing {

using namespace std::chrono_literals;

inline Screen screen(std::string id, Rect frame, bool primary = false)
{
    Screen s;
    s.id = std::move(id);
    s.name = s.id;
    s.frame = frame;
    // No room is set aside for panels, so the visible area equals the whole frame.
    s.visibleFrame = frame;
    s.primary = primary;
    return s;
}

inline Meeting meetingAt(SystemTime start, std::optional<std::string> link = "https://meet.google.com/abc-defg-hij")
{
    Meeting m;
    // The id is fixed, so two meetings built here differ only in start, end and link.
    m.id = "m1";
    m.title = "Design review";
    m.start = start;
    m.end = start + 30min;
    m.joinURL = std::move(link);
    m.attendeeCount = 5;
    m.calendarName = "Work";
    return m;
}

// A controller over fake windows on the virtual loop, with two small screens side by side (a
// landscape one and a portrait one; small, so that every frame the windows draw stays cheap).
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        Settings::standard().removePersistentDomain();
        // The second screen begins at x = 320, where the first ends, so they touch without
        // overlapping.
        backend.setScreens({screen("DUMMY0", {0, 0, 320, 180}, true), screen("DUMMY1", {320, 0, 144, 256})});
        OverlayController::Services services;
        services.backend = &backend;
        services.lock = &lock;
        services.workspace = &workspace;
        services.hooks = &hooks;
        services.providers = &OverlayProviders::stills();
        controller = std::make_unique<OverlayController>(services);
    }
    void TearDown() override
    {
        // Destroyed first, while the loop is still the main one and the fakes it points to are
        // alive.
        controller.reset();
        Settings::standard().removePersistentDomain();
        MainLoop::setMain(nullptr);
    }
    // Midnight without its glass card and blurred entrance: these tests are about windows, and
    // frames stay cheap.
    OverlayTheme theme() const
    {
        OverlayTheme t = OverlayTheme::named("midnight");
        t.card = CardLook::None;
        t.entrance = EntranceStyle::Typewriter;
        return t;
    }
    void showMeeting(std::optional<std::string> link = "https://meet.google.com/abc-defg-hij", double ahead = 120)
    {
        // The cast drops fractions: 90.7 becomes 90 seconds. A negative value gives a meeting
        // already under way.
        controller->show(OverlayContent::meeting(meetingAt(loop.now() + std::chrono::seconds(long(ahead)), link)), theme());
    }
    int visibleWindows() const
    {
        int n = 0;
        for (auto* w : backend.windows())
            n += w->isVisible();
        return n;
    }

    VirtualLoop loop;
    FakeWindowBackend backend;
    ManualSessionLock lock;
    RecordingWorkspace workspace;
    OverlayHooks hooks;
    std::unique_ptr<OverlayController> controller;
};

} // namespace ovra::testing
