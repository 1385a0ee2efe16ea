/*
 * Checks a gate that admits work until it is closed, where closing waits a limited time for the
 * work inside to leave.
 */
#include "platform/ExitGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ovra {
namespace {

using namespace std::chrono_literals;

TEST(ExitGate, CloseWaitsForTheWorkInsideAndThenLetsNoneIn)
{
    ExitGate gate;
    ASSERT_TRUE(gate.tryEnter());
    std::atomic<bool> left{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(50ms);
        // Set before leaving, so a close that didn't wait would find it false.
        left = true;
        gate.leave();
    });
    EXPECT_TRUE(gate.close(5s));
    EXPECT_TRUE(left) << "close returned while work was still inside";
    worker.join();
    EXPECT_TRUE(gate.isClosed());
    EXPECT_FALSE(gate.tryEnter());
}

TEST(ExitGate, CloseGivesUpAfterItsLimitWhileWorkStaysInside)
{
    ExitGate gate;
    ASSERT_TRUE(gate.tryEnter());
    EXPECT_FALSE(gate.close(20ms));
    gate.leave();
    // With nobody inside, a limit of zero is enough.
    EXPECT_TRUE(gate.close(0ms));
}

} // namespace
} // namespace ovra
