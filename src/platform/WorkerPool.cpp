#include "platform/WorkerPool.h"

#include "platform/MainLoop.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra {

namespace {
thread_local bool isWorker = false;
}

struct WorkerPool::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::vector<std::thread> threads;

    void work()
    {
        isWorker = true;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

WorkerPool& WorkerPool::shared()
{
    static WorkerPool pool(std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4));
    return pool;
}

WorkerPool::WorkerPool(int threads) : impl_(std::make_unique<Impl>())
{
    for (int i = 0; i < std::max(threads, 1); ++i)
        impl_->threads.emplace_back([impl = impl_.get()] { impl->work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    for (auto& t : impl_->threads)
        t.join();
}

int WorkerPool::size() const { return int(impl_->threads.size()); }

bool WorkerPool::onWorker() { return isWorker; }

void WorkerPool::run(std::function<void()> job)
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->jobs.push_back(std::move(job));
    }
    impl_->wake.notify_one();
}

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
        int finished = 0;
        std::mutex mutex;
        std::condition_variable allDone;
    };
    auto shared = std::make_shared<Shared>();
    auto runSlices = [shared, slices, count, &fn] {
        for (int i; (i = shared->next.fetch_add(1)) < slices;) {
            fn(int(std::int64_t(count) * i / slices), int(std::int64_t(count) * (i + 1) / slices));
            std::lock_guard lock(shared->mutex);
            if (++shared->finished == slices)
                shared->allDone.notify_all();
        }
    };
    for (int i = 0; i < helpers; ++i)
        run(runSlices);
    runSlices();
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->finished == slices; });
}

} // namespace ovra
