/*
 * Runs real shader drawers against a virtual main loop and checks when frames are presented, when
 * they stop, and how an effect that stays too slow is turned off. A drawer gets its state first,
 * then draws one frame at once or starts a run of them; the frames of a run reach the callback
 * while Loop::pump runs the main loop. The last test feeds the frame watch by hand, without a GPU,
 * to pin down which runs of slow frames it reports.
 */
#include "backgrounds/EffectChecks.h"
#include "backgrounds/EffectCompiled.h"
#include "backgrounds/EffectFrameWatch.h"
#include "backgrounds/ResolutionScaler.h"
#include "backgrounds/ShaderDrawer.h"
#include "backgrounds/ShaderPipelines.h"
#include "gpu/GpuContext.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/VirtualLoop.h"
#include "themes/services/OvraSignals.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using namespace ovra;

namespace {

// Makes a virtual loop the main loop for one test and puts the former one back at the end. A test
// declares it before its drawer, so the drawer is destroyed while this loop is still the main one.
struct Loop {
    VirtualLoop loop;
    // Read before the constructor's body runs, so it holds the loop that was in place before
    // setMain.
    MainLoop* previous = &MainLoop::main();
    Loop()
    {
        MainLoop::setMain(&loop);
        EXPECT_TRUE(ShaderPipelines::pipeline(ShaderKind::Liquid));
        ShaderPipelines::warmUpThreads();
    }
    ~Loop() { MainLoop::setMain(previous); }
    // Runs what the render side posts for `ms` of real time.
    void pump(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Frames take real time to render while the loop's own clock is virtual, so this waits on
        // the steady clock and keeps emptying the loop in between.
        while (std::chrono::steady_clock::now() < end) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Runs what was posted during the last sleep; without it a frame that came in then would
        // be left for the next pump.
        loop.runUntilIdle();
    }
};

ShaderDrawer::State liquid(Size points)
{
    ShaderDrawer::State s;
    ShaderUniforms u;
    u.kind = 0;
    u.c1 = {0.1f, 0.2f, 0.5f, 1};
    u.c2 = {0.6f, 0.1f, 0.4f, 1};
    u.accent = {0.3f, 0.9f, 0.8f, 1};
    s.base = u;
    s.points = points;
    s.scale = 1;
    s.hz = 60;
    s.followPointer = false;
    return s;
}

} // namespace

TEST(ShaderDrawer, FirstFrameAtOnceThenFramesAtTheRefreshRateUntilStopped)
{
    ASSERT_TRUE(ShaderPipelines::pipeline(ShaderKind::Liquid));
    ShaderPipelines::warmUpThreads();
    Loop loop;
    std::vector<Image> shown;
    auto drawer = ShaderDrawer::make([&](const Image& image) { shown.push_back(image); });
    drawer->setState(liquid({320, 180}));
    EXPECT_TRUE(drawer->drawFirstFrame());
    ASSERT_EQ(shown.size(), 1u); // presented before drawFirstFrame returned
    EXPECT_EQ(shown[0].pixelWidth(), 160); // half the view's pixels per axis
    EXPECT_EQ(shown[0].pixelHeight(), 90);
    EXPECT_TRUE(shown[0].isFrame());
    EXPECT_TRUE(shown[0].isOpaque());
    EXPECT_NEAR(shown[0].size().width, 320, 1e-9);
    drawer->start();
    loop.pump(500);
    drawer->stop();
    std::size_t count = shown.size();
    // Half a second at 60 Hz is about 30 frames. The wide range lets a slow machine drop some,
    // while the upper bound still catches a drawer that runs faster than its refresh rate.
    EXPECT_GE(count, 10u);
    EXPECT_LE(count, 40u);
    loop.pump(100);
    EXPECT_LE(shown.size(), count + 2); // at most the frames already in flight
    // Frames move on: the last differs from the first.
    EXPECT_NE(shown.back(), shown.front());
}

TEST(ShaderDrawer, DrawsNothingWithoutASize)
{
    Loop loop;
    std::vector<Image> shown;
    auto drawer = ShaderDrawer::make([&](const Image& image) { shown.push_back(image); });
    drawer->setState(liquid({0, 180}));
    EXPECT_FALSE(drawer->drawFirstFrame());
    drawer->start();
    loop.pump(100);
    EXPECT_TRUE(shown.empty());
}

TEST(ShaderDrawer, FramesStopWithTheDrawer)
{
    Loop loop;
    int shown = 0;
    {
        // The callback writes to a counter declared outside the block, so a late frame would show
        // up in the count after the drawer is gone.
        auto drawer = ShaderDrawer::make([&](const Image&) { ++shown; });
        drawer->setState(liquid({200, 100}));
        drawer->start();
        loop.pump(150);
    }
    int seen = shown;
    EXPECT_GT(seen, 0);
    loop.pump(150);
    EXPECT_EQ(shown, seen); // frames still in flight are dropped with their drawer
}

// An effect that passed its check can turn heavy later (on a branch its test frames never took):
// one that stays over the frame budget at the lowest render scale is turned off as a broken one.
TEST(ShaderDrawer, AnEffectOverItsBudgetAtTheLowestScaleIsTurnedOff)
{
    // Comes before any global is changed, so a skipped test has nothing to put back.
    if (!GpuContext::available() || !GpuContext::makeCurrent())
        GTEST_SKIP() << "no GPU";
    Loop loop;
    OvraSignals::muted = true;
    std::string source = "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
                         "    float s = 0.0;\n"
                         "    for (int i = 0; i < 64; i++) { for (int j = 0; j < 64; j++) { s += sin(p.x * float(i) + float(j) * t); } }\n"
                         "    return float4(u.c1.rgb * (0.5 + 0.001 * s), 1.0);\n}\n";
    auto compiled = std::make_shared<CustomEffects::Compiled>(CustomEffects::makeCompiled(source, {}));
    // The points given here are also part of the key the lowest scale is stored under below, so
    // the drawer must be given this same size to pick that scale up.
    ShaderDrawer::State state = liquid({320, 180});
    state.effect = compiled;
    state.hz = 240;  // a small budget, so that any GPU is over it
    // Settled at the lowest scale already, as after the drawer had stepped down.
    SettledResolution::shared().set(settledKey(compiled->hash, state.points), ResolutionScaler::floor);
    std::mutex lock;
    std::vector<std::string> logged;
    // The sink may be called from a thread other than the test's, so the list is written and read
    // under the lock. It refers to locals of this test.
    Log::setSink([&](LogLevel, std::string_view, std::string_view message) {
        std::lock_guard guard(lock);
        logged.emplace_back(message);
    });
    auto drawer = ShaderDrawer::make([](const Image&) {});
    drawer->setState(state);
    drawer->start();
    // No saved verdict counts as not turned off: the loop below goes on until a verdict is there
    // and it is a refusal.
    auto turnedOff = [&] {
        auto verdict = CustomEffects::savedCheck(compiled->hash);
        return verdict && !verdict->ok;
    };
    auto started = std::chrono::steady_clock::now();
    // The 60 s are a limit, not a wait: the loop ends as soon as the verdict is saved.
    while (!turnedOff() && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
        loop.pump(50);
    drawer->stop();
    // The frames still in flight end before the drawer and its effect go.
    loop.pump(1000);
    // The globals are put back before the ASSERT below, which leaves the test when it fails; a
    // sink left in place would then write to locals that no longer exist.
    Log::setSink({});
    OvraSignals::muted = false;
    ASSERT_TRUE(turnedOff()) << "the effect kept running over its budget";
    // Still at the lowest scale: the effect was turned off there, not after a climb.
    EXPECT_EQ(drawer->resolution(), ResolutionScaler::floor);
    std::string error = CustomEffects::savedCheck(compiled->hash)->error.value_or("");
    EXPECT_NE(error.find(std::to_string(EffectFrameWatch::framesInARow) + " frames in a row"), std::string::npos) << error;
    std::lock_guard guard(lock);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
        return line.find("Turned the custom effect") != std::string::npos && line.find("frames in a row") != std::string::npos;
    })) << "the reason wasn't logged";
}

TEST(EffectFrameWatch, OnlyARunOfFramesOverBudgetAtTheLowestScaleCounts)
{
    const int n = EffectFrameWatch::framesInARow;
    const double over = ResolutionScaler::frameBudget(60) * 1.5;
    const double under = ResolutionScaler::frameBudget(60) * 0.5;
    EffectFrameWatch watch;
    // Feeds the same frame a number of times and counts the reports. The calls below share one
    // watch, so each line starts from the run the line before it left.
    auto reports = [&](const std::string& effect, int frames, double seconds, bool lowest) {
        int count = 0;
        for (int i = 0; i < frames; ++i)
            count += watch.frame(effect, seconds, 60, lowest) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(reports("a", n, over, false), 0) << "the scale could still go lower";
    EXPECT_EQ(reports("a", n - 1, over, true), 0);
    EXPECT_EQ(reports("a", 1, under, true), 0);
    // By now 2n - 2 slow frames at the lowest scale have gone in, but the quick one between them
    // split the run, so neither half reaches n. The next slow frame completes the second half and
    // is reported.
    EXPECT_EQ(reports("a", n - 1, over, true), 0) << "a frame within budget starts the run again";
    EXPECT_EQ(reports("a", 1, over, true), 1);
    EXPECT_EQ(reports("a", n, over, true), 0) << "once per effect";
    EXPECT_EQ(reports("b", n, over, true), 1) << "another effect is watched afresh";
}
