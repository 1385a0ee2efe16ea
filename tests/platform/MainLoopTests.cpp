/*
 * Runs timers, posted jobs, coroutine tasks and work on other threads through an event loop, and
 * checks what ran, in which order and on which thread. Tests on VirtualLoop move its clock
 * themselves, so a simulated day needs no waiting; tests on QtMainLoop measure real time against
 * loose bounds and call ensureQtCoreInstance() before making the loop. Callbacks write into locals
 * captured by reference, which the test reads once the loop has run or has been destroyed.
 */
#include "platform/AppInfo.h"
#include "platform/Log.h"
#include "platform/LoopQueues.h"
#include "platform/MainLoop.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtMainLoop.h"
#include "platform/Task.h"
#include "platform/VirtualLoop.h"
#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Makes the virtual loop the main one for the length of a test. The coroutines below name no loop
// when they sleep, so they depend on this. The destructor's body runs before `loop` is destroyed,
// so the main loop is cleared while the object still exists.
struct LoopTest : ::testing::Test {
    VirtualLoop loop;
    LoopTest() { MainLoop::setMain(&loop); }
    ~LoopTest() override { MainLoop::setMain(nullptr); }
};

TEST_F(LoopTest, RepeatingTimerRunsThroughASimulatedDay)
{
    int ticks = 0;
    Timer timer = loop.every(5s, [&] { ++ticks; });
    auto start = loop.now();
    loop.advance(24h);
    // The first tick comes at 5 s and the last exactly at 86400 s, which still counts: 86400 / 5 =
    // 17280.
    EXPECT_EQ(ticks, 24 * 3600 / 5);
    EXPECT_EQ(loop.now() - start, 24h);
}

TEST_F(LoopTest, TimersFireInTimeOrderAtTheirOwnTime)
{
    std::vector<std::pair<int, SystemTime>> fired;
    auto start = loop.now();
    // Created first but due last, so creation order alone would give the wrong list. The two 60 s
    // timers tie and fire in the order they were made. Inside a callback now() is the timer's due
    // time, not the end of the ten minutes.
    Timer a = loop.after(300s, [&] { fired.push_back({1, loop.now()}); });
    Timer b = loop.after(60s, [&] { fired.push_back({2, loop.now()}); });
    Timer c = loop.after(60s, [&] { fired.push_back({3, loop.now()}); });
    loop.advance(10min);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::pair(2, start + 60s));
    EXPECT_EQ(fired[1], std::pair(3, start + 60s));
    EXPECT_EQ(fired[2], std::pair(1, start + 300s));
    EXPECT_FALSE(a.active());
}

TEST_F(LoopTest, CancelledAndDestroyedTimersDontFire)
{
    int fired = 0;
    Timer kept = loop.after(1s, [&] { ++fired; });
    kept.cancel();
    { Timer dropped = loop.every(1s, [&] { ++fired; }); }
    // The callback captures its own handle, so it can stop the series from inside. The other two
    // timers never fire, so the count of 3 comes from this one, at 1, 2 and 3 s.
    Timer repeating = loop.every(1s, [&] {
        if (++fired == 3)
            repeating.cancel();
    });
    loop.advance(1min);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(LoopTest, PostFromAnotherThreadRunsOnTheLoop)
{
    std::thread::id ranOn;
    std::thread worker([&] { loop.post([&] { ranOn = std::this_thread::get_id(); }); });
    worker.join();
    // The worker has ended by now, but its job is only queued; it runs here, on the thread that
    // drives the loop.
    loop.runUntilIdle();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(LoopTest, JumpKeepsTimersRelative)
{
    int fired = 0;
    Timer timer = loop.after(60s, [&] { ++fired; });
    loop.jumpTo(loop.now() + 2h);  // a wake-up after a long sleep
    // The clock is now well past the 60 s, yet the timer still has all of them to go: a jump moves
    // due times along with the clock.
    EXPECT_EQ(fired, 0);
    loop.advance(60s);
    EXPECT_EQ(fired, 1);
}

Task<int> addLater(int a, int b)
{
    co_await sleepFor(30s);
    co_return a + b;
}

Task<int> failLater()
{
    co_await sleepFor(1s);
    throw std::runtime_error("nope");
}

TEST_F(LoopTest, TasksAwaitSleepsAndOtherTasks)
{
    std::optional<int> result;
    spawn([&]() -> Task<void> {
        int x = co_await addLater(1, 2);
        int y = co_await addLater(x, 10);
        result = y;
    });
    // The sleeps run one after the other, 30 + 30 s, so at 59 s the second is still waiting. At 60
    // s the result is (1 + 2) + 10 = 13.
    loop.advance(59s);
    EXPECT_FALSE(result);
    loop.advance(1s);
    EXPECT_EQ(result, 13);
}

TEST_F(LoopTest, TaskErrorsReachTheAwaiterAndSpawnHandler)
{
    std::string caught, handled;
    spawn([&]() -> Task<void> {
        try {
            co_await failLater();
        } catch (const std::exception& e) {
            caught = e.what();
        }
        // Outside the try block, so this second failure ends the task and goes to the handler
        // given to spawn.
        co_await failLater();
    },
          [&](std::exception_ptr e) { handled = describe(e); });
    loop.advance(5s);
    EXPECT_EQ(caught, "nope");
    EXPECT_EQ(handled, "nope");
}

TEST_F(LoopTest, WhenAllKeepsOrderAndCollectsErrors)
{
    std::vector<Task<int>> tasks;
    tasks.push_back(addLater(1, 1));
    tasks.push_back(failLater());
    tasks.push_back(addLater(2, 2));
    std::vector<Outcome<int>> outcomes;
    // One task fails after 1 s, but the other two still run to their end at 30 s. Outcomes stand
    // in the order of the input, not of finishing.
    spawn([&]() -> Task<void> { outcomes = co_await whenAll(std::move(tasks)); });
    loop.advance(1min);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].value, 2);
    EXPECT_FALSE(outcomes[1].ok());
    EXPECT_EQ(outcomes[2].value, 4);
}

TEST_F(LoopTest, CallbackResolvedFromAThreadResumesOnTheLoop)
{
    std::optional<int> result;
    std::thread::id resumedOn;
    std::thread worker;
    spawn([&]() -> Task<void> {
        result = co_await awaitCallback<int>([&](Resolver<int> r) {
            // Made on the loop's thread before the worker exists, so there is no moment when the
            // loop sees nothing in flight. It then moves into the worker's function and lives past
            // resolve().
            MainLoop::PendingWork pending(loop);
            worker = std::thread([r, p = std::move(pending)]() mutable {
                std::this_thread::sleep_for(20ms);
                r.resolve(42);
            });
        });
        resumedOn = std::this_thread::get_id();
    });
    // Real work in flight: the virtual loop waits for it before moving time on.
    EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

// The loop's own queues: their jobs may hold the loop, because its end waits for the running job
// and drops the rest, also what is queued while it ends.
TEST(LoopQueues, TheEndWaitsForTheRunningJobAndDropsTheRest)
{
    ensureQtCoreInstance();
    std::promise<void> started;
    std::atomic<bool> finished = false, queuedRan = false, queuedLateRan = false;
    // The queued job becomes the sole owner, so the weak pointer expires once that job is
    // destroyed.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldByDropped = held;
    auto loop = std::make_unique<QtMainLoop>();
    // The running job uses this reference because reset() empties the unique_ptr before it
    // destroys the loop.
    MainLoop& l = *loop;
    loopQueue(l, "test").async([&] {
        started.set_value();
        // Keeps the job running until the loop has begun to end, then 20 ms longer, so `finished`
        // is sure to be true after reset() only if the end waited.
        while (!loopEnding(l))
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        l.post([] {}); // the loop is still there
        loopQueue(l, "test").async([&] { queuedLateRan = true; });
        loopQueue(l, "another").async([&] { queuedLateRan = true; });
        finished = true;
    });
    loopQueue(l, "test").async([&, held = std::move(held)] { queuedRan = true; });
    // Without this wait reset() could come before the job has started, and the job could be
    // dropped like the others.
    started.get_future().wait();
    loop.reset();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(queuedRan);
    EXPECT_FALSE(queuedLateRan);
    EXPECT_TRUE(heldByDropped.expired()) << "a dropped job is destroyed";
}

TEST(LoopQueues, AVirtualLoopWaitsForTheirJobsAndWhatTheyPost)
{
    VirtualLoop loop;
    std::vector<int> order;
    std::atomic<bool> onLoopThread = false;
    for (int i = 0; i < 3; ++i)
        loopQueue(loop, "a").async([&loop, &order, &onLoopThread, i] {
            onLoopThread = onLoopThread || loop.onLoopThread();
            std::this_thread::sleep_for(10ms);
            loop.post([&order, i] { order.push_back(i); });
        });
    EXPECT_TRUE(loop.runUntil([&] { return order.size() == 3; }, 1min, 5s));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(onLoopThread);
}

// Settling runs everything the work so far caused, on other threads too: a worker's result that
// starts another job, and a loop queue's job and what it posts, but no timer time would reach.
TEST_F(LoopTest, SettlingWaitsForWorkInFlightAndWhatItStartsWithoutMovingTime)
{
    WorkerPool pool(1);
    std::vector<std::string> ran;
    pool.run([] { std::this_thread::sleep_for(20ms); },
             [&] {
                 ran.push_back("first result");
                 pool.run([] { std::this_thread::sleep_for(20ms); }, [&] { ran.push_back("second result"); });
             });
    loopQueue(loop, "settling").async([this, &ran] {
        std::this_thread::sleep_for(30ms);
        loop.post([&ran] { ran.push_back("queue's post"); });
    });
    bool fired = false;
    Timer later = loop.after(1ms, [&] { fired = true; });
    auto before = loop.now();

    EXPECT_TRUE(loop.runUntilSettled());
    // The pool and the queue work on separate threads, so the order of their results can vary;
    // sorting makes the comparison stable.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"first result", "queue's post", "second result"}));
    EXPECT_EQ(loop.pendingWork(), 0);
    EXPECT_EQ(loop.now(), before);
    EXPECT_FALSE(fired);
}

TEST_F(LoopTest, SettlingSaysWhenWorkIsStillInFlightAtTheTimeOut)
{
    std::promise<void> release;
    std::thread worker([&, pending = MainLoop::PendingWork(loop)]() mutable {
        release.get_future().wait();
        loop.post([] {});
    });
    // The worker holds its pending work until `release` is set, so settling gives up after 30 ms.
    // Once it is joined, only its post is left to run.
    EXPECT_FALSE(loop.runUntilSettled(30ms));
    release.set_value();
    worker.join();
    EXPECT_TRUE(loop.runUntilSettled());
}

} // namespace

TEST_F(LoopTest, RunForMovesVirtualTimeAndPassesAreObserved)
{
    std::vector<LoopPass> passes;
    Subscription observed = loop.observePasses([&](LoopPass p) { passes.push_back(p); });
    int fired = 0;
    Timer t = loop.every(100ms, [&] { ++fired; });
    auto before = loop.now();
    loop.runFor(1s);
    EXPECT_EQ(loop.now() - before, 1s);
    EXPECT_EQ(fired, 10);
    ASSERT_FALSE(passes.empty());
    // Passes come in pairs, Began at even indices and Ended at odd ones.
    EXPECT_EQ(passes.size() % 2, 0u);
    for (size_t i = 0; i < passes.size(); ++i)
        EXPECT_EQ(passes[i], i % 2 ? LoopPass::Ended : LoopPass::Began) << i;
    observed.disconnect();
    passes.clear();
    loop.runUntilIdle();
    EXPECT_TRUE(passes.empty());
}

TEST(QtLoopTest, RunForNestsTheLoopForItsTimeAndEachPassIsReported)
{
    ensureQtCoreInstance();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    int began = 0, ended = 0, fired = 0;
    Subscription observed = loop.observePasses([&](LoopPass p) { ++(p == LoopPass::Began ? began : ended); });
    Timer t = loop.every(20ms, [&] { ++fired; });
    auto start = std::chrono::steady_clock::now();
    loop.runFor(200ms);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 195ms);
    EXPECT_LT(took, 2s);
    EXPECT_GE(fired, 5) << "timers fire in the nested loop";
    EXPECT_GE(began, fired) << "each timer wakes a pass";
    EXPECT_LE(std::abs(began - ended), 1);
    MainLoop::setMain(nullptr);
}

TEST(QtLoopTest, APassHoldsTheTimersWorkAndNotTheWait)
{
    ensureQtCoreInstance();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    std::vector<double> passes;
    auto opened = std::chrono::steady_clock::now();
    bool open = false;
    // An Ended with no Began seen before it is ignored, so a pass already under way when the
    // observer joins is not measured.
    Subscription observed = loop.observePasses([&](LoopPass p) {
        auto now = std::chrono::steady_clock::now();
        if (p == LoopPass::Began) {
            opened = now;
            open = true;
        } else if (open) {
            passes.push_back(std::chrono::duration<double>(now - opened).count());
            open = false;
        }
    });
    // 30 ms of work every 100 ms: a pass is as long as the work, never as long as the wait.
    Timer t = loop.every(100ms, [] {
        auto until = std::chrono::steady_clock::now() + 30ms;
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    loop.runFor(550ms);
    double busiest = passes.empty() ? 0 : *std::max_element(passes.begin(), passes.end());
    // Five firings of 30 ms give about 0.15 s. Counting the waits as well would bring the total
    // near 0.55 s, past the upper bound.
    double total = 0;
    for (double d : passes)
        total += d;
    EXPECT_GE(busiest, 0.029) << "the timer's work is inside a pass";
    EXPECT_GE(total, 5 * 0.029);
    EXPECT_LT(total, 0.45) << "the waits are outside the passes";
    MainLoop::setMain(nullptr);
}

TEST(AppInfoTest, VersionBuildAndTheirJoin)
{
    EXPECT_EQ(AppInfo::version(), "0.1.0");
    std::string build = AppInfo::build();
    EXPECT_FALSE(build.empty());
    // A build of "0" gives plain "dev" without the version; a build of "57" would give "0.1.0-57".
    if (build == "0")
        EXPECT_EQ(AppInfo::buildVersion(), "dev");
    else
        EXPECT_EQ(AppInfo::buildVersion(), AppInfo::version() + "-" + build);
}
