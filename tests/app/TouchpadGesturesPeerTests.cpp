// The touchpad source on a real X server: a private Xvfb offers XInput 2.4 gestures, so its root
// window's swipes are the source (no touchpad can be read here); without a display there is none.
#include "platform/ChildProcess.h"
#include "platform/GestureThread.h"
#include "platform/TouchpadGestures.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// Xlib's None would hide Source::None.
#undef None

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Sets DISPLAY for the test's life and puts the old value back.
struct DisplayVariable {
    explicit DisplayVariable(const std::optional<std::string>& value)
    {
        if (const char* d = std::getenv("DISPLAY"))
            previous = d;
        if (value)
            ::setenv("DISPLAY", value->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    ~DisplayVariable()
    {
        if (previous)
            ::setenv("DISPLAY", previous->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    std::optional<std::string> previous;
};

bool offersGestures(const std::string& display)
{
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    int opcode = 0, event = 0, error = 0, major = 2, minor = 4;
    bool ok = XQueryExtension(x, "XInputExtension", &opcode, &event, &error)
              && XIQueryVersion(x, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 4));
    XCloseDisplay(x);
    return ok;
}

} // namespace

TEST(TouchpadGesturesPeer, TheRootWindowsGesturesAreASourceOnlyWithATouchpad)
{
    {
        DisplayVariable none(std::nullopt);
        auto gestures = TouchpadGestures::open(GestureThread::shared(), [](const SwipeEvent&) {});
        EXPECT_TRUE(!gestures || gestures->source() == TouchpadGestures::Source::None)
            << "no display and no touchpad to read";
    }

    ovra::testing::Xvfb xvfb({.screen = "640x480x24"});
    ASSERT_TRUE(xvfb.started());
    std::string display = xvfb.display();
    if (!offersGestures(display))
        GTEST_SKIP() << "this X server has no XInput 2.4 gestures";
    DisplayVariable set(display);
    std::atomic<int> events{0};
    auto gestures = TouchpadGestures::open(GestureThread::shared(), [&](const SwipeEvent&) { ++events; });
    ASSERT_TRUE(gestures);
    // Xvfb offers the gestures but has no touchpad to make them: no live source, so nothing asks
    // for three-finger swipes.
    EXPECT_EQ(gestures->source(), TouchpadGestures::Source::None);
    // Pointer motion and clicks on the root are no swipes.
    ChildProcess::Options typing;
    typing.executable = "/usr/bin/xdotool";
    typing.arguments = {"mousemove", "100", "100", "click", "1", "mousemove", "300", "200"};
    typing.environment = {{"DISPLAY", display}};
    typing.timeLimit = 20s;
    ChildProcess xdotool(typing);
    EXPECT_EQ(xdotool.wait(), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(events, 0);
    gestures.reset();  // its sources leave the gesture thread before the display goes
}
