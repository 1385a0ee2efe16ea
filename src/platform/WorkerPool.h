#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace ovra {

// One small pool of worker threads for the process, shared by everything that draws or resamples
// off the main thread (compositor, blur, resampler, canvases), so those never add up to more
// threads than cores. Jobs must not block on the main thread. Threads start as jobs come and end
// once none came for a while, so an idle process holds none.
class WorkerPool {
public:
    // The process's pool: one thread less than the cores, at least one and at most four.
    static WorkerPool& shared();

    // At most `threads` threads, each ending after `linger` without a job.
    explicit WorkerPool(int threads, std::chrono::milliseconds linger = std::chrono::seconds(10));
    // Runs the jobs already queued, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The most threads it runs at once.
    int size() const;

    // Runs the job on a worker. Safe from any thread.
    void run(std::function<void()> job);
    // Runs the job on a worker, then `done` on the main loop. The main loop counts the job as work
    // in flight meanwhile, so a virtual loop waits for it before moving time on.
    void run(std::function<void()> job, std::function<void()> done);
    // Calls fn(begin, end) over slices covering [0, count), on the workers and the calling thread,
    // and returns once every slice ran. Safe from a worker too (the caller takes what is left).
    void parallelFor(int count, const std::function<void(int begin, int end)>& fn);

    // True on one of this process's pool threads.
    static bool onWorker();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ovra
