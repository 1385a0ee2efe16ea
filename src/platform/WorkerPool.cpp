#include "platform/WorkerPool.h"

#include "platform/MainLoop.h"

#include <valgrind/valgrind.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra {

namespace {

thread_local bool isWorker = false;

// How long a thread with nothing to do keeps looking before it sleeps. A frame asks for several
// parallel passes in a row (reduce, blur, enlarge, blend); waking a sleeping thread costs a system
// call and a reschedule each time, which on a virtual machine takes longer than a small pass.
constexpr auto spinFor = std::chrono::microseconds(60);

inline void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Under valgrind the threads take turns, so a spinning thread only holds up the one it waits for,
// and the instructions it spends would depend on the machine's load.
bool spinning()
{
    static const bool spins = RUNNING_ON_VALGRIND == 0;
    return spins;
}

// Spins until `ready` holds or the time is up; true when it holds.
template <class Ready>
bool spinUntil(const Ready& ready)
{
    if (!spinning())
        return ready();
    auto until = std::chrono::steady_clock::now() + spinFor;
    for (int i = 0;; ++i) {
        if (ready())
            return true;
        if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until)
            return false;
        pause();
    }
}

} // namespace

struct WorkerPool::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::atomic<int> queued{0}; // jobs.size(), read without the lock by spinning threads
    int limit = 1;
    std::chrono::milliseconds linger{0};
    int running = 0;  // threads in work()
    int sleeping = 0; // threads waiting on `wake`
    bool stopping = false;
    std::vector<std::thread> threads;
    std::vector<std::thread::id> ended; // threads that left work(), to be joined

    // Queues jobs; wakes one sleeping thread, which wakes the next while jobs remain, so the
    // caller pays for one wake-up at most. Threads start here, as many as the jobs can use that no
    // sleeping one will take, up to the limit.
    void push(std::function<void()> job, int copies)
    {
        if (copies <= 0)
            return;
        bool wakeOne;
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mutex);
            for (int i = 1; i < copies; ++i)
                jobs.push_back(job);
            jobs.push_back(std::move(job));
            queued.fetch_add(copies, std::memory_order_release);
            wakeOne = sleeping > 0;
            finished = takeEnded();
            for (int more = std::min(copies - sleeping, limit - running); more > 0; --more) {
                ++running;
                threads.emplace_back([this] { work(); });
            }
        }
        if (wakeOne)
            wake.notify_one();
        for (auto& t : finished)
            t.join();
    }

    // The threads that left work(), out of `threads`; called with the lock held.
    std::vector<std::thread> takeEnded()
    {
        std::vector<std::thread> out;
        for (auto id : ended) {
            auto it = std::find_if(threads.begin(), threads.end(), [id](auto& t) { return t.get_id() == id; });
            if (it != threads.end()) {
                out.push_back(std::move(*it));
                threads.erase(it);
            }
        }
        ended.clear();
        return out;
    }

    void work()
    {
        isWorker = true;
        for (;;) {
            spinUntil([this] { return queued.load(std::memory_order_acquire) > 0; });
            std::function<void()> job;
            bool wakeNext;
            {
                std::unique_lock lock(mutex);
                if (jobs.empty() && !stopping) {
                    ++sleeping;
                    wake.wait_for(lock, linger, [this] { return stopping || !jobs.empty(); });
                    --sleeping;
                }
                if (jobs.empty()) {
                    // Idle for the whole linger, or the pool ends: the thread goes.
                    --running;
                    ended.push_back(std::this_thread::get_id());
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
                queued.fetch_sub(1, std::memory_order_relaxed);
                wakeNext = !jobs.empty() && sleeping > 0;
            }
            if (wakeNext)
                wake.notify_one();
            job();
        }
    }
};

WorkerPool& WorkerPool::shared()
{
    static WorkerPool pool(std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4));
    return pool;
}

WorkerPool::WorkerPool(int threads, std::chrono::milliseconds linger) : impl_(std::make_unique<Impl>())
{
    impl_->limit = std::max(threads, 1);
    impl_->linger = linger;
}

WorkerPool::~WorkerPool()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        threads = std::move(impl_->threads);
    }
    impl_->wake.notify_all();
    for (auto& t : threads)
        t.join();
}

int WorkerPool::size() const { return impl_->limit; }

bool WorkerPool::onWorker() { return isWorker; }

void WorkerPool::run(std::function<void()> job) { impl_->push(std::move(job), 1); }

void WorkerPool::run(std::function<void()> job, std::function<void()> done)
{
    MainLoop& loop = MainLoop::main();
    auto pending = std::make_shared<MainLoop::PendingWork>(loop);
    run([&loop, pending, job = std::move(job), done = std::move(done)]() mutable {
        job();
        // Posted before the work is released, so a waiting loop finds it.
        loop.post([pending = std::move(pending), done = std::move(done)] {
            if (done)
                done();
        });
    });
}

void WorkerPool::parallelFor(int count, const std::function<void(int, int)>& fn)
{
    if (count <= 0)
        return;
    if (count == 1 || size() == 0) {
        fn(0, count);
        return;
    }
    // Slices are claimed from a counter, so helpers that start late find nothing left and the
    // caller never waits for a job still queued behind others. A few slices per thread: on a
    // busy machine a helper may not run for a while, and the others take its share meanwhile.
    int slices = std::min(count, 4 * (size() + 1));
    int helpers = std::min(size(), slices - 1);
    struct Shared {
        std::atomic<int> next{0};
        std::atomic<int> finished{0};
        std::mutex mutex;
        std::condition_variable allDone;
    };
    auto shared = std::make_shared<Shared>();
    auto runSlices = [shared, slices, count, &fn] {
        for (int i; (i = shared->next.fetch_add(1)) < slices;) {
            fn(int(std::int64_t(count) * i / slices), int(std::int64_t(count) * (i + 1) / slices));
            if (shared->finished.fetch_add(1, std::memory_order_acq_rel) + 1 == slices) {
                std::lock_guard lock(shared->mutex);
                shared->allDone.notify_all();
            }
        }
    };
    impl_->push(runSlices, helpers);
    runSlices();
    // The last slices are usually moments from done: look a while before sleeping.
    auto done = [&] { return shared->finished.load(std::memory_order_acquire) == slices; };
    if (spinUntil(done))
        return;
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, done);
}

} // namespace ovra
