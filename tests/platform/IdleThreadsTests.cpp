// The pools that run work off the main thread hold threads only while there is work: none before
// the first job, and none again once they stayed idle for their linger.
#include "platform/LoopQueues.h"
#include "platform/MainLoop.h"
#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Counts the entries of /proc/self/task, which on Linux holds one folder per thread. The calling
// thread is included, so only differences between two counts say something about a pool.
int threadsOfThisProcess()
{
    int count = 0;
    for ([[maybe_unused]] auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Checks the condition before the clock, so it is tested at least once and once more after the
// last sleep, even if the limit has passed by then.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct Pool {
    const char* what;
    // Works in two steps: calling make builds the pool and returns a runner, which lets the test
    // count threads between creation and the first job.
    std::function<std::function<void(std::function<void()>)>()> make;  // how to run a job on it
    int most;                                                          // threads it may hold
};

} // namespace

TEST(IdleThreads, PoolsStartThreadsWithWorkAndEndThemWhenIdle)
{
    constexpr auto linger = 50ms;
    std::shared_ptr<WorkerPool> workers;
    std::shared_ptr<SerialQueue> queue;
    Pool pools[] = {
        {"the worker pool",
         [&] {
             workers = std::make_shared<WorkerPool>(3, linger);
             return [&](std::function<void()> job) {
                 // The pause in each call keeps the work going long enough for pool threads to
                 // take part. The job runs once per call of this body, so the test asks only for
                 // more than zero runs.
                 workers->parallelFor(8, [&](int, int) {
                     job();
                     std::this_thread::sleep_for(5ms);
                 });
             };
         },
         3},
        {"a serial queue",
         [&] {
             queue = makeThreadQueue("idle test", linger);
             return [&](std::function<void()> job) {
                 std::promise<void> done;
                 // The lambda refers to locals of the runner; the wait below keeps them alive
                 // until the job has run.
                 queue->async([&] {
                     job();
                     done.set_value();
                 });
                 done.get_future().wait();
             };
         },
         1},
    };
    for (auto& pool : pools) {
        int before = threadsOfThisProcess();
        auto run = pool.make();
        EXPECT_EQ(threadsOfThisProcess(), before) << pool.what << ": no thread before a job";
        // The second round shows that a pool whose threads have ended starts new ones for later
        // work.
        for (int round = 0; round < 2; ++round) {
            std::atomic<int> ran{0};
            run([&] { ++ran; });
            EXPECT_GT(ran.load(), 0) << pool.what;
            // Counted straight after the run, while the linger of 50 ms still holds the threads.
            int busy = threadsOfThisProcess();
            EXPECT_GT(busy, before) << pool.what << ": the job ran off the calling thread's pool";
            EXPECT_LE(busy, before + pool.most) << pool.what;
            EXPECT_TRUE(eventually([&] { return threadsOfThisProcess() == before; }))
                << pool.what << " round " << round << ": idle, its threads ended (" << threadsOfThisProcess() - before
                << " left)";
        }
        workers.reset();
        queue.reset();
    }
}
