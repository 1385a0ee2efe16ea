// The double Alt tap from real key events: xdotool types on a private Xvfb, XI2 delivers raw events.
#include "app/DoubleTapHotkey.h"

#include "platform/ChildProcess.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace ovra;
using namespace std::chrono_literals;

// Drives DoubleTapHotkey with real key events. The test starts a private X server, points DISPLAY
// at it, then starts the hotkey on a virtual loop. For each table row an xdotool child types the
// keys and the loop runs on so the hotkey can see them, after which the trigger count is compared.
// The display must be set before the hotkey starts, and the earlier value is put back at the end.
TEST(GlobalKeysPeer, DoubleAltTogglesAndAHoldOrAltShiftDoNot)
{
    ovra::testing::Xvfb xvfb({.screen = "640x480x24"});
    ASSERT_TRUE(xvfb.started());
    std::string display = xvfb.display();
    // Kept as an optional so that a DISPLAY that was unset before is unset again, not left as an
    // empty string.
    std::optional<std::string> previous;
    if (const char* d = std::getenv("DISPLAY"))
        previous = d;
    ::setenv("DISPLAY", display.c_str(), 1);

    VirtualLoop loop;
    MainLoop::setMain(&loop);
    folders::ensure(folders::config());
    Settings settings("global-keys-peer-test");
    settings.removePersistentDomain();
    DoubleTapHotkey hotkey(settings);
    int triggers = 0;
    hotkey.onTrigger = [&] { ++triggers; };
    hotkey.start(loop);
    ASSERT_TRUE(hotkey.hasAccess());

    struct Case {
        const char* what;
        std::vector<std::string> xdotool;
        int triggers;
    } cases[] = {
        {"a double tap", {"key", "--delay", "120", "alt", "alt"}, 1},
        {"holds of 0.6 s", {"keydown", "alt", "sleep", "0.6", "keyup", "alt", "sleep", "0.1", "keydown", "alt", "sleep", "0.6", "keyup", "alt"}, 0},
        {"Alt+Shift twice", {"key", "--delay", "120", "alt+shift", "alt+shift"}, 0},
        {"left Alt, then right Alt", {"key", "--delay", "120", "Alt_L", "Alt_R"}, 1},
    };
    for (auto& c : cases) {
        // Each row counts from zero, so its expected number stands alone: the two 0.6 s holds must
        // leave 0, the left then right Alt tap 1.
        triggers = 0;
        ChildProcess::Options typing;
        typing.executable = "/usr/bin/xdotool";
        typing.arguments = c.xdotool;
        typing.environment = {{"DISPLAY", display}};
        typing.timeLimit = 20s;
        ChildProcess xdotool(typing);
        EXPECT_EQ(xdotool.wait(), 0) << c.what;
        // A pause longer than the gap between cases, so one case's last tap can't pair with the next.
        loop.runUntil([&] { return false; }, 1h, 700ms);
        EXPECT_EQ(triggers, c.triggers) << c.what;
    }
    MainLoop::setMain(nullptr);
    if (previous)
        ::setenv("DISPLAY", previous->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}
