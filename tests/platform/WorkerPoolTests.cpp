/*
 * Checks how WorkerPool shares out work: parallelFor cuts an index range into slices for the
 * workers and the calling thread, while run queues one job for a worker and can pass a completion
 * to the main loop. A VirtualLoop serves as the main loop for that second path.
 */
#include "platform/VirtualLoop.h"
#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace ovra;

namespace {

TEST(WorkerPool, ParallelForCoversEveryIndexOnce)
{
    WorkerPool pool(3);
    // Three workers and the caller make four threads, so the counts cover fewer indexes than
    // threads, exactly as many, and uneven splits such as 5 and 997.
    for (int count : {1, 2, 4, 5, 997}) {
        std::vector<std::atomic<int>> hits(count);
        pool.parallelFor(count, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                ++hits[i];
        });
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(hits[i].load(), 1) << "index " << i << " of " << count;
    }
}

TEST(WorkerPool, ParallelForUsesTheWorkersAndTheCaller)
{
    WorkerPool pool(2);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> waiting{0};
    pool.parallelFor(3, [&](int, int) {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // Every slice waits for the others, so they must run at once on three threads.
        ++waiting;
        // If one thread had to run two of the slices, this would spin forever rather than fail an
        // expectation.
        while (waiting.load() < 3)
            std::this_thread::yield();
    });
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_TRUE(threads.count(std::this_thread::get_id()));
}

TEST(WorkerPool, NestedParallelForOnABusyPoolFinishes)
{
    // Every worker runs an outer job that itself splits work: the callers take their own slices
    // instead of waiting for helpers queued behind them.
    WorkerPool pool(2);
    std::atomic<int> total{0};
    pool.parallelFor(2, [&](int, int) {
        pool.parallelFor(100, [&](int begin, int end) { total += end - begin; });
    });
    // Two outer slices of 100 inner indexes each, however the inner ranges are cut.
    EXPECT_EQ(total.load(), 200);
    EXPECT_FALSE(WorkerPool::onWorker());
}

TEST(WorkerPool, DoneRunsOnTheMainLoopAfterTheJob)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    WorkerPool pool(1);
    std::atomic<bool> ranOnWorker{false};
    std::thread::id doneThread;
    bool done = false;
    pool.run([&] { ranOnWorker = WorkerPool::onWorker(); },
             [&] {
                 done = true;
                 doneThread = std::this_thread::get_id();
             });
    EXPECT_TRUE(loop.runUntil([&] { return done; }));
    EXPECT_TRUE(ranOnWorker.load());
    EXPECT_EQ(doneThread, std::this_thread::get_id());
    EXPECT_EQ(loop.pendingWork(), 0);
    // loop is a local, so the global pointer to it is cleared before it goes away.
    MainLoop::setMain(nullptr);
}

TEST(WorkerPool, DestructionRunsQueuedJobs)
{
    std::atomic<int> ran{0};
    {
        // The single worker can't keep up with 50 jobs for certain, so the pool's destructor has
        // to finish the queue before the count is read.
        WorkerPool pool(1);
        for (int i = 0; i < 50; ++i)
            pool.run([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

} // namespace
