/*
 * Drives frame clocks and media time with a virtual loop, so seconds pass only when a test
 * advances them and frames can be counted exactly. The tests cover when a clock wakes: for a new
 * tree, a running animation or an observer, and not when idle, paused or manual. The others hold
 * media time to its promise of never running backwards, through wall clock jumps, a replaced loop
 * and reads from several threads.
 */
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"

#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

class FrameClockTest : public ::testing::Test {
protected:
    // Clocks and media time read the main loop, so the virtual one has to be in place before a
    // test body makes a clock.
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
};

} // namespace

TEST_F(FrameClockTest, IdleWindowDrawsNothing)
{
    FrameClock clock;
    auto root = Layer::make();
    root->setBounds({0, 0, 8, 8});
    Compositor compositor(&clock);
    clock.setFrameHandler([&](double t) { compositor.renderImage({8, 8}, 1, t); });
    compositor.setRoot(root);
    loop.advance(1s);
    EXPECT_EQ(clock.counters().frames, 1u) << "the first frame draws the new tree";

    // Both counters are kept, since a clock that wakes without drawing would leave the frame count
    // unchanged and show only in the scheduled count.
    auto before = clock.counters();
    loop.advance(10s);
    EXPECT_EQ(clock.counters().frames, before.frames);
    EXPECT_EQ(clock.counters().scheduled, before.scheduled) << "an idle clock must not even wake up";
}

TEST_F(FrameClockTest, TicksWhileAnAnimationRunsThenStops)
{
    FrameClock clock(FrameClock::Mode::Loop, 60);
    auto root = Layer::make();
    Compositor compositor(&clock);
    std::vector<double> seen;
    clock.setFrameHandler([&](double t) {
        // The value is read at the same time the frame is rendered for, so the list holds what
        // each frame shows.
        seen.push_back(std::get<double>(*root->presentationValue("opacity", t)));
        compositor.renderImage({4, 4}, 1, t);
    });
    compositor.setRoot(root);
    loop.advance(100ms);
    // Drops the frames the new tree caused, leaving only those of the animation.
    seen.clear();
    root->addAnimation(Animation::basic("opacity", 0.0, 1.0, 0.5, TimingFunction::linear()));
    loop.advance(2s);
    // About 30 frames for half a second at 60 Hz, then one to draw the final state.
    EXPECT_GE(seen.size(), 29u);
    EXPECT_LE(seen.size(), 33u);
    // The last entry is left out of this loop and checked by itself below, where it has to be
    // exactly the final value.
    for (size_t i = 1; i + 1 < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_DOUBLE_EQ(seen.back(), 1);
    auto frames = clock.counters().frames;
    loop.advance(5s);
    EXPECT_EQ(clock.counters().frames, frames);
}

TEST_F(FrameClockTest, PausedObserversAndManualPump)
{
    FrameClock clock;
    int frames = 0;
    Subscription token = clock.addObserver([&](double) { ++frames; });
    loop.advance(1s);
    // One second at 60 frames a second, give or take one for where the first tick falls.
    EXPECT_GE(frames, 59);
    EXPECT_LE(frames, 61);
    clock.setPaused(true);
    int paused = frames;
    loop.advance(1s);
    EXPECT_EQ(frames, paused);
    clock.setPaused(false);
    // The clock is running again by now, so the silence that follows comes from the disconnected
    // observer and not from the pause.
    token.disconnect();
    loop.advance(1s);
    EXPECT_EQ(frames, paused);

    FrameClock manual(FrameClock::Mode::Manual);
    double at = 0;
    manual.setFrameHandler([&](double t) { at = t; });
    EXPECT_FALSE(manual.pump()) << "nothing wanted a frame";
    manual.requestFrame();
    loop.advance(1s);
    EXPECT_EQ(at, 0) << "a manual clock never schedules";
    // The requested frame has waited through the advance; pump delivers it with the time it is
    // given instead of the clock's own.
    EXPECT_TRUE(manual.pump(42.5));
    EXPECT_EQ(at, 42.5);
}

TEST_F(FrameClockTest, MediaTimeNeverRunsBackwardsWhenTheWallClockDoes)
{
    double start = mediaTime();
    loop.advance(10s);
    EXPECT_DOUBLE_EQ(mediaTime(), start + 10);
    loop.jumpTo(loop.now() - std::chrono::hours(1)); // the clock is set back
    double afterJump = mediaTime();
    // The reading may not drop although the wall clock lost an hour; the five seconds after it
    // count in full from the held value.
    EXPECT_GE(afterJump, start + 10);
    loop.advance(5s);
    EXPECT_DOUBLE_EQ(mediaTime(), afterJump + 5) << "and keeps running from there";
    EXPECT_DOUBLE_EQ(mediaTime(loop.now()), mediaTime()) << "converted times agree with it";
}

TEST_F(FrameClockTest, MediaTimeStartsAfreshWithANewLoopEvenAtAFreedLoopsAddress)
{
    auto seconds = [](SystemTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
    std::optional<VirtualLoop> tested;
    tested.emplace();
    const MainLoop* address = &*tested;
    MainLoop::setMain(&*tested);
    // Takes a reading before the jump, so that media time has a value it must not fall below.
    mediaTime();
    tested->jumpTo(tested->now() - std::chrono::hours(1)); // media time now runs an hour ahead
    // The lead is about 3600 seconds; 3000 leaves room without letting a small offset pass.
    EXPECT_GT(mediaTime(), seconds(tested->now()) + 3000);
    MainLoop::setMain(nullptr);
    tested.reset();
    tested.emplace(); // the same storage: a new loop where the old one was
    // The case depends on the new loop having the old one's address, where comparing pointers
    // alone could not tell the two apart.
    ASSERT_EQ(&*tested, address);
    MainLoop::setMain(&*tested);
    EXPECT_DOUBLE_EQ(mediaTime(), seconds(tested->now())) << "nothing of the old loop's clock carries over";
    // The local loop dies at the end of this body, before TearDown runs, so the main loop must
    // stop pointing at it here.
    MainLoop::setMain(&loop);
}

TEST_F(FrameClockTest, MediaTimeReadsOffTheMainThreadAreMonotonic)
{
    std::atomic<bool> stop{false}, backwards{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            // Each reader compares only with its own previous reading, as order between threads is
            // not defined.
            double last = mediaTime();
            while (!stop) {
                double now = mediaTime();
                if (now < last)
                    backwards = true;
                last = now;
            }
        });
    FrameClock clock(FrameClock::Mode::Manual);
    clock.addObserver([](double) {});
    for (int i = 0; i < 2000; ++i) {
        loop.advance(1ms);
        // Twenty jumps of a second against two seconds of advancing: the wall clock ends about 18
        // seconds behind its start while the readers watch.
        if (i % 100 == 0)
            loop.jumpTo(loop.now() - 1s);
        clock.pump();
    }
    // The readers use locals of this test by reference, so they are stopped and joined before the
    // result is read and the locals go away.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(backwards.load());
}

TEST_F(FrameClockTest, TickObserversTickAtTheClocksRateWithoutFrames)
{
    FrameClock clock;
    std::vector<double> ticks;
    Subscription observed = clock.addTickObserver([&](double t) { ticks.push_back(t); });
    loop.advance(10s);
    // Ten seconds at the default 60 a second.
    EXPECT_EQ(ticks.size(), 600u);
    EXPECT_EQ(clock.counters().frames, 0u) << "ticks ask for no frame";
    EXPECT_NEAR(ticks[1] - ticks[0], 1.0 / 60, 1e-6);

    clock.setFramesPerSecond(30);
    // Cleared after the rate change, so the count covers one second at the new rate.
    ticks.clear();
    loop.advance(1s);
    EXPECT_NEAR(double(ticks.size()), 30, 1) << "the rate follows the screen's";

    clock.setPaused(true);
    ticks.clear();
    loop.advance(1s);
    EXPECT_TRUE(ticks.empty()) << "a paused clock doesn't tick";
    clock.setPaused(false);
    observed.disconnect();
    loop.advance(1s);
    EXPECT_TRUE(ticks.empty());
    // Checked after unpausing, so it is the missing observer that leaves the loop without a timer.
    EXPECT_EQ(loop.pendingTimers(), 0u) << "no observer, no timer";
}
