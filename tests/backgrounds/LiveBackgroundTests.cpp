// A live shader background in a real window on Xvfb: it animates with at most two frames in
// flight and stops drawing with its window.
#include "backgrounds/ShaderDrawer.h"
#include "backgrounds/ShaderPipelines.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "platform/PerfRecorder.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/ViewHost.h"

#include "../ui/XvfbChild.h"
#include "ui/views/View.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace ovra;

namespace {

// Runs the window's loop in real time for `ms`.
void run(VirtualLoop& loop, ovra::Window& window, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The window's clock is in manual mode, so frames advance only through pump(). Qt events and
    // queued tasks go first in each round, and the short sleep leaves other threads time to work.
    while (std::chrono::steady_clock::now() < end) {
        QGuiApplication::processEvents();
        loop.runUntilIdle();
        window.clock().pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

} // namespace

TEST(LiveBackground, AnimatesInAWindowAndStopsWithIt)
{
    if (rerunOnXvfb("1280x720x24"))
        return;
    // The local loop stands in as the main one and must be swapped out again before it goes out of
    // scope.
    MainLoop* previous = &MainLoop::main();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    ASSERT_TRUE(ShaderPipelines::pipeline(ShaderKind::Liquid));
    ShaderPipelines::warmUpThreads();
    auto backend = makeX11WindowBackend();
    OverlayTheme theme = OverlayTheme::named("molten");
    ASSERT_EQ(theme.animation, AnimatedKind::Liquid);
    // Frames are counted from the recorder's "shader" series, so it has to be running before the
    // window shows.
    PerfRecorder::shared().start();
    {
        WindowOptions options;
        options.frame = {0, 0, 640, 360};
        options.transparent = false;
        auto window = std::make_unique<ovra::Window>(*backend, options, FrameClock::Mode::Manual);
        ViewHost host([&] { return ThemeBackgroundView(theme, true, true); }, {640, 360});
        host.attach(*window);
        window->show();
        run(loop, *window, 1000);
        auto frames = PerfRecorder::shared().series("shader");
        EXPECT_GE(frames.size(), 20u) << "the background did not animate";
        EXPECT_LE(ShaderDrawerTesting::mostInFlight(), 2);
        // Guards the upper limit above, which a counter that never moved would also meet.
        EXPECT_GE(ShaderDrawerTesting::mostInFlight(), 1);
        // What the window shows moves on.
        Image a = window->compositor().renderImage({640, 360}, 1, 0);
        run(loop, *window, 300);
        Image b = window->compositor().renderImage({640, 360}, 1, 0);
        EXPECT_NE(a, b);
        // The host lets go of the window before the window is destroyed.
        host.detach();
        window.reset();
    }
    // Counted once the window is gone. The pause and the idle run give a late frame the chance to
    // arrive and be noticed.
    std::size_t at = PerfRecorder::shared().series("shader").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    loop.runUntilIdle();
    EXPECT_EQ(PerfRecorder::shared().series("shader").size(), at) << "still drawing after its window closed";
    PerfRecorder::shared().stop();
    MainLoop::setMain(previous);
}
