#include "platform/MainThreadWatch.h"

#include "platform/QtCoreInstance.h"
#include "platform/QtMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// A frame of its own, so the stall's stack can be seen to pass through it.
[[gnu::noinline]] void busyFor(std::chrono::milliseconds length)
{
    auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    asm volatile("" ::: "memory");
}

} // namespace

TEST(MainThreadWatch, APassPastTheThresholdGivesOneStallWithTheMainThreadsStackAndShortOnesNone)
{
    ensureQtCoreInstance();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    std::vector<MainThreadWatch::Stall> stalls;
    {
        MainThreadWatch watch(loop, 300ms, [&](MainThreadWatch::Stall s) { stalls.push_back(std::move(s)); });
        loop.post([] { busyFor(100ms); });
        loop.runFor(200ms);
        EXPECT_TRUE(stalls.empty());
        loop.post([] { busyFor(700ms); });
        loop.runFor(300ms);
    }
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_GE(stalls[0].seconds, 0.65);
    EXPECT_LT(stalls[0].seconds, 5);
    ASSERT_FALSE(stalls[0].addresses.empty());
    EXPECT_LE(stalls[0].addresses.size(), 40u);
    // The stack was the main thread's, inside the busy job: a return address lies in its body.
    auto job = reinterpret_cast<std::uintptr_t>(&busyFor);
    bool inJob = false;
    for (std::uintptr_t a : stalls[0].addresses)
        inJob = inJob || (a > job && a < job + 1024);
    EXPECT_TRUE(inJob);
    MainLoop::setMain(nullptr);
}
