/*
 * Checks the one shared event thread: it is created once even when two threads ask together, runs
 * posted jobs, and calls back when a watched descriptor is readable. The steps build on each
 * other, as the last one uses a byte left in the pipe by the one before.
 */
#include "platform/GestureThread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

std::string threadName()
{
    // Linux limits thread names to 16 bytes with the terminator, so this is ample.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(GestureThread, TwoThreadsGetOneNamedThreadThatRunsJobsAndSources)
{
    // Asked for from two threads at once: one thread, already running for both.
    auto first = std::async(std::launch::async, [] { return &GestureThread::shared(); });
    auto second = std::async(std::launch::async, [] { return &GestureThread::shared(); });
    GestureThread* a = first.get();
    GestureThread* b = second.get();
    ASSERT_EQ(a, b);
    EXPECT_NE(a->id(), std::this_thread::get_id());
    EXPECT_FALSE(a->isCurrent());

    std::promise<std::pair<std::string, bool>> ran;
    a->post([&] { ran.set_value({threadName(), GestureThread::shared().isCurrent()}); });
    auto job = ran.get_future();
    ASSERT_EQ(job.wait_for(5s), std::future_status::ready);
    auto [name, current] = job.get();
    EXPECT_EQ(name, "Ovra events");
    EXPECT_TRUE(current);

    // A readable descriptor calls back on the thread until its source goes.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::atomic<int> calls{0};
    std::atomic<bool> onThread{true};
    int id = a->addSource(pipeFds[0], [&] {
        char byte;
        if (::read(pipeFds[0], &byte, 1) == 1)
            ++calls;
        onThread = onThread && GestureThread::shared().isCurrent();
    });
    ASSERT_NE(id, 0);
    // Each callback reads one byte, so three bytes need three calls however the writes bunch up.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    EXPECT_TRUE(eventually([&] { return calls == 3; }));
    EXPECT_TRUE(onThread);
    a->removeSource(id);
    // This byte stays unread, as its source is gone, and it sets off the next source at once.
    ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls, 3) << "removed";

    // A callback may remove its own source.
    std::atomic<int> selfCalls{0};
    int self = 0;
    std::promise<int> ids;
    // The callback can run before addSource has returned the id, so it waits for the id through a
    // future instead of reading the variable.
    auto idReady = ids.get_future().share();
    self = a->addSource(pipeFds[0], [&, idReady] {
        ++selfCalls;
        GestureThread::shared().removeSource(idReady.get());
    });
    ids.set_value(self);
    EXPECT_TRUE(eventually([&] { return selfCalls == 1; }));
    // The callback never reads the byte, so the descriptor stays readable, and a source still in
    // place would keep firing during this pause.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(selfCalls, 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}
