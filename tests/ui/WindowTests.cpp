/*
 * Runs windows on a fake backend and a virtual loop, so that a test can advance time by an exact
 * amount and then count frames, read pixels or look at alpha steps. Layers hang off a window's
 * root; the window's clock turns their changes into frames, which the fake native window keeps for
 * inspection. Other tests cover screens, key windows, click-through and event monitors. One test
 * uses a real X11 window instead, to check that the same calls work against a server.
 */
#include "ui/EventMonitor.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"

#include "XvfbChild.h"

#include "platform/VirtualLoop.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

WindowOptions options(Rect frame, WindowLevel level = WindowLevel::Normal, bool allWorkspaces = false,
                      bool nonActivating = false)
{
    WindowOptions o;
    o.frame = frame;
    o.level = level;
    o.allWorkspaces = allWorkspaces;
    o.nonActivating = nonActivating;
    return o;
}

// The backend is declared after the loop and so is destroyed before it; windows made in a test
// body are gone before either.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
    FakeWindowBackend backend;
};

} // namespace

TEST_F(WindowTest, DrawsWhenShownOrChangedAndNeverWhenIdle)
{
    Window window(backend, options({0, 0, 40, 30}, WindowLevel::ScreenSaver, true));
    auto& native = *backend.windows().front();
    auto dot = Layer::make();
    dot->setFrame({0, 0, 10, 10});
    dot->setBackgroundColor(Color::rgb(1, 0, 0));
    window.root()->addSublayer(dot);
    loop.advance(1s);
    EXPECT_EQ(native.presentedFrames(), 0) << "hidden windows draw nothing";

    window.show();
    loop.advance(1s);
    ASSERT_EQ(native.presentedFrames(), 1);
    EXPECT_EQ(native.lastFrame().pixelWidth(), 40 * 2) << "drawn at the screen's scale";
    // At scale 2 the 10-point dot covers pixels 0 to 19 each way, so pixel (5, 5) lies inside it.
    EXPECT_GT(native.lastFrame().pixel(5, 5).red, 0.9);

    // The clock's own counter is compared as well as the presented frames: an idle window must
    // stop ticking, not merely tick without drawing.
    auto ticks = window.clock().counters().frames;
    loop.advance(10s);
    EXPECT_EQ(native.presentedFrames(), 1);
    EXPECT_EQ(window.clock().counters().frames, ticks);

    dot->setPosition({30, 20});
    loop.advance(1s);
    EXPECT_EQ(native.presentedFrames(), 2);
    // Pixel (60, 40) is point (30, 20), the position just set.
    EXPECT_GT(native.lastFrame().pixel(60, 40).red, 0.9);

    WindowEvent exposed{};
    exposed.type = WindowEvent::Type::Exposed;
    native.send(exposed);
    loop.advance(1s);
    EXPECT_EQ(native.presentedFrames(), 3) << "an exposure redraws";
}

// A back buffer made anew (the window resized) may hold any pixels, a picture drawn before among
// them: its first frame writes them all, so what no layer covers shows clear.
TEST_F(WindowTest, ResizedWindowsShowNoStalePixels)
{
    Window window(backend, options({0, 0, 200, 150}));
    auto& native = *backend.windows().front();
    auto cover = Layer::make();
    cover->setFrame({0, 0, 200, 150});
    cover->setBackgroundColor(Color::rgb(1, 0, 0));
    window.root()->addSublayer(cover);
    window.show();
    loop.advance(1s);
    // Pixel (300, 200) is point (150, 100), far outside the 10-point corner the layer shrinks to
    // next. It has to be red now, or a stale pixel there could not be told from a clear one later.
    ASSERT_GT(native.lastFrame().pixel(300, 200).red, 0.9);
    cover->setFrame({0, 0, 10, 10});
    // Each step changes the width, by one point and then back, so both frames follow a resize. The
    // second returns to the size at which the window was red all over.
    for (Size size : {Size{201, 150}, Size{200, 150}}) {
        SCOPED_TRACE(size.width);
        window.setFrame({0, 0, size.width, size.height});
        loop.advance(1s);
        Image shown = native.lastFrame();
        ASSERT_EQ(shown.pixelWidth(), int(size.width * 2));
        EXPECT_GT(shown.pixel(5, 5).red, 0.9) << "the layer still covering its corner";
        // The samples are a pixel that was red before, the last pixel of the bottom right corner
        // (401, 299 at width 201), and one in the top row just right of the layer, whose edge is
        // at pixel 20.
        for (auto [x, y] : {std::pair{300, 200}, std::pair{int(size.width * 2) - 1, 299}, std::pair{30, 0}})
            EXPECT_EQ(shown.pixel(x, y).alpha, 0) << "a pixel no layer covers at " << x << ", " << y;
    }
}

TEST_F(WindowTest, FadesAlphaOnTheFrameClockAndReportsLater)
{
    Window window(backend, options({0, 0, 10, 10}));
    auto& native = *backend.windows().front();
    window.show();
    native.setAlpha(0);
    bool done = false;
    // A linear fade from 0 to 1 over 0.5 s is halfway after 250 ms. The tolerance of 0.05 amounts
    // to 25 ms of the fade.
    window.fade(1, 0.5, TimingFunction::linear(), [&] { done = true; });
    loop.advance(250ms);
    EXPECT_NEAR(native.alpha(), 0.5, 0.05);
    EXPECT_FALSE(done);
    loop.advance(1s);
    EXPECT_DOUBLE_EQ(native.alpha(), 1);
    EXPECT_TRUE(done);
    size_t steps = native.alphaHistory().size();
    EXPECT_GE(steps, 25u);
    loop.advance(5s);
    EXPECT_EQ(native.alphaHistory().size(), steps) << "the fade stopped the clock when it ended";
}

TEST_F(WindowTest, ScreensKeyWindowsAndClickThrough)
{
    Screen left{"a", "Left", {0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1, true};
    Screen right{"b", "Right", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}, 2, false};
    int changes = 0;
    // The subscription counts changes until it is disconnected at the end; the setScreens call
    // after that must leave the count at 1.
    auto token = backend.observeScreens([&] { ++changes; });
    backend.setScreens({left, right});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(backend.mainScreen()->id, "a") << "no key window: the primary screen";
    backend.setPointer({2000, 100});
    EXPECT_EQ(backend.screenUnderPointer()->id, "b");

    auto panel = backend.createWindow(options({2000, 100, 300, 200}, WindowLevel::PopUp, false, true));
    panel->show();
    panel->makeKey();
    EXPECT_TRUE(panel->isKey());
    EXPECT_EQ(backend.mainScreen()->id, "b") << "the key window's screen";

    // The rectangle is in window coordinates: (10, 10) falls in the top 50 points and passes
    // through, while (10, 100) lies below and is taken until the window ignores the pointer
    // altogether.
    panel->setClickThrough({{0, 0, 300, 50}});
    auto& fake = *backend.windows().back();
    EXPECT_FALSE(fake.takesClickAt({10, 10}));
    EXPECT_TRUE(fake.takesClickAt({10, 100}));
    panel->setIgnoresPointer(true);
    EXPECT_FALSE(fake.takesClickAt({10, 100}));

    token.disconnect();
    backend.setScreens({left});
    EXPECT_EQ(changes, 1);
}

// A real X11 window on a private Xvfb display: created, shown at its level and drawn into.
TEST(X11Window, ShowsAndPresentsOnXvfb)
{
    if (rerunOnXvfb())
        return;
    auto backend = makeX11WindowBackend();
    ASSERT_FALSE(backend->screens().empty());
    EXPECT_TRUE(backend->mainScreen());
    auto window = backend->createWindow(options({0, 0, 64, 64}, WindowLevel::ScreenSaver, true, true));
    window->show();
    QGuiApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    // These calls come after the window is shown, so they act on a window that already exists on
    // the server.
    window->setClickThrough({{0, 0, 32, 64}});
    window->setAlpha(0.5);
    EXPECT_DOUBLE_EQ(window->alpha(), 0.5);
    window->present(Image::blank(64, 64), {Rect(0, 0, 64, 64)});
    window->makeKey();
    EXPECT_TRUE(window->isKey());
    window->setLevel(WindowLevel::Normal);
    EXPECT_EQ(window->level(), WindowLevel::Normal);
}

// Frames follow the screen's refresh rate, and animations that say how often they need a frame
// get no more than that.
TEST_F(WindowTest, AnimationsRunAtTheirFrameRateOnTheScreensClock)
{
    Screen fast{"fast", "Fast", {0, 0, 800, 600}, {0, 0, 800, 600}, 1, true, 120};
    backend.setScreens({fast});
    constexpr double pi = 3.14159265358979323846;
    // A ring of radius 90 points at scale 2 draining over a minute, in half-pixel steps.
    double drain = Animation::frameRateForSteps(2 * pi * 90 * 2, 60);
    // The ring is 2π × 90 × 2 ≈ 1131 pixels round, or about 2262 half-pixel steps; spread over 60
    // s that is 37.7 frames a second.
    EXPECT_NEAR(drain, 37.7, 0.1);
    struct Case {
        const char* name;
        double hint;
        double expected; // frames in one second
    };
    const Case cases[] = {{"no hint: the screen's rate", 0, 120}, {"ten a second", 10, 10},
                          {"once a second", 1, 1}, {"the ring drain", drain, drain},
                          {"faster than the screen", 500, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps animations and frame counts from carrying over.
        Window window(backend, options({0, 0, 200, 200}));
        auto layer = Layer::make();
        layer->setFrame({0, 0, 20, 20});
        layer->setBackgroundColor(Color::white());
        window.root()->addSublayer(layer);
        window.show();
        loop.advance(100ms);
        // The animation lasts 30 s, so it is still running throughout the measured second. The 100
        // ms before it let the first drawing finish, and the 10 ms after it let the animation
        // start before the count is taken.
        layer->addAnimation(Animation::basic("opacity", 0.0, 1.0, 30).preferredFrameRate(c.hint));
        loop.advance(10ms);
        auto before = window.clock().counters().frames;
        loop.advance(1s);
        double frames = double(window.clock().counters().frames - before);
        EXPECT_NEAR(frames, c.expected, 1.5);
    }
}

TEST_F(WindowTest, DeliveredEventsTakeThePlatformPath)
{
    Window window(backend, options({0, 0, 40, 30}));
    std::vector<std::string> seen;
    window.setEventHandler([&](const WindowEvent& e) {
        seen.push_back("window " + std::to_string(int(e.type)) + (e.window == &window && e.timestamp > 0 ? " stamped" : ""));
    });
    // Registered for presses alone, so the release below goes straight to the window. Returning
    // true for button 2 swallows that press, which leaves a "monitor" entry with no "window" entry
    // after it.
    Subscription monitor = EventMonitor::add(EventMonitor::PointerDown, [&](const WindowEvent& e, Window&) {
        seen.push_back("monitor");
        return e.button == 2;
    });
    window.deliver({.type = WindowEvent::Type::PointerDown, .position = {5, 5}, .button = 1});
    window.deliver({.type = WindowEvent::Type::PointerUp, .position = {5, 5}, .button = 1});
    window.deliver({.type = WindowEvent::Type::PointerDown, .position = {5, 5}, .button = 2});
    EXPECT_EQ(seen, (std::vector<std::string>{"monitor", "window 0 stamped", "window 1 stamped", "monitor"}))
        << "the monitors first, and one that swallows keeps it from the window";

    seen.clear();
    window.setIgnoresInput(true);
    window.deliver({.type = WindowEvent::Type::PointerDown, .position = {5, 5}, .button = 1});
    // The list is empty, so the monitor was not called either.
    EXPECT_TRUE(seen.empty()) << "a window that ignores input ignores delivered input too";
}
