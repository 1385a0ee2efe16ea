#include "platform/LoopQueues.h"

#include "platform/MainLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace ovra {

namespace {

// Its thread starts with the first job and ends once no job came for a while, so an idle process
// keeps no thread per queue; the next job starts another.
class ThreadQueue final : public SerialQueue {
public:
    ThreadQueue(std::string name, std::chrono::milliseconds linger) : name_(threadName(name)), linger_(linger) {}
    ~ThreadQueue() override
    {
        std::thread ending;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            ending = std::move(thread_);
        }
        wake_.notify_all();
        if (ending.joinable())
            ending.join();
    }
    void async(std::function<void()> job) override
    {
        std::thread ended;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (!running_) {
                // The thread that ended (if any) has left its loop; it is joined outside the lock.
                ended = std::move(thread_);
                running_ = true;
                thread_ = std::thread([this] { loop(); });
            }
        }
        wake_.notify_all();
        if (ended.joinable())
            ended.join();
    }
    void drain() override
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    }

private:
    // Shown by the system's tools; a thread's name holds 15 bytes.
    static std::string threadName(const std::string& name) { return ("ovra " + name).substr(0, 15); }

    void loop()
    {
        pthread_setname_np(pthread_self(), name_.c_str());
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!wake_.wait_for(lock, linger_, [this] { return stopping_ || !jobs_.empty(); })) {
                running_ = false;
                return;
            }
            if (jobs_.empty()) {
                running_ = false;
                return;  // stopping
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            job();
            job = nullptr;  // what it holds goes on this thread, before the queue counts as idle
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::string name_;
    std::chrono::milliseconds linger_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    bool running_ = false;
    std::thread thread_;
};

class OwnQueue;

// One loop's queues. Kept after the loop ended (a few bytes), so a late caller finds it ended.
struct Queues {
    std::mutex lock;
    std::atomic<bool> ending{false};
    std::map<std::string, std::unique_ptr<OwnQueue>> byName;
};

// One of loopQueue()'s queues. The queue it runs on goes when the loop begins to end; this stays,
// so a thread still holding it finds it ended and drops the job.
class OwnQueue final : public SerialQueue {
public:
    OwnQueue(MainLoop& loop, Queues& queues, std::unique_ptr<SerialQueue> runs)
        : loop_(loop), queues_(queues), runs_(std::move(runs))
    {
    }

    // The job of a dropped call is destroyed after the lock is released: it may hold something
    // whose destructor queues work again.
    void async(std::function<void()> job) override
    {
        std::lock_guard lock(queues_.lock);
        if (!runs_)
            return;
        // Counted as work in flight, so a virtual loop waits for it (and for what it posts).
        auto pending = std::make_shared<MainLoop::PendingWork>(loop_);
        runs_->async([&ending = queues_.ending, job = std::move(job), pending = std::move(pending)]() mutable {
            if (!ending.load())
                job();
            job = nullptr;
            pending.reset();
        });
    }
    void drain() override
    {
        SerialQueue* runs;
        {
            std::lock_guard lock(queues_.lock);
            runs = runs_.get();
        }
        if (runs)
            runs->drain();
    }
    std::unique_ptr<SerialQueue> end() { return std::move(runs_); }

private:
    MainLoop& loop_;
    Queues& queues_;
    std::unique_ptr<SerialQueue> runs_;
};

// By the loop's serial, never reused, so a loop made where an ended one was starts afresh.
std::mutex registryLock;

std::map<std::uint64_t, std::unique_ptr<Queues>>& registry()
{
    static auto* r = new std::map<std::uint64_t, std::unique_ptr<Queues>>; // used while statics go
    return *r;
}

Queues& queuesOf(const MainLoop& loop)
{
    std::lock_guard lock(registryLock);
    auto& q = registry()[loop.serial()];
    if (!q)
        q = std::make_unique<Queues>();
    return *q;
}

} // namespace

std::unique_ptr<SerialQueue> makeThreadQueue(std::string name, std::chrono::milliseconds linger)
{
    return std::make_unique<ThreadQueue>(std::move(name), linger);
}

SerialQueue& loopQueue(MainLoop& loop, const std::string& name)
{
    Queues& queues = queuesOf(loop);
    std::lock_guard lock(queues.lock);
    auto& q = queues.byName[name];
    if (!q)
        q = std::make_unique<OwnQueue>(loop, queues, queues.ending ? nullptr : makeThreadQueue(name));
    return *q;
}

bool loopEnding(const MainLoop& loop) { return queuesOf(loop).ending.load(); }

void endLoopQueues(MainLoop& loop)
{
    Queues& queues = queuesOf(loop);
    std::vector<std::unique_ptr<SerialQueue>> ended;
    {
        std::lock_guard lock(queues.lock);
        queues.ending = true;
        for (auto& [name, q] : queues.byName)
            ended.push_back(q->end());
    }
    // Each waits for its running job outside the lock: that job may still queue work (dropped).
    // The jobs not started are skipped (and destroyed) on their queue's thread.
    ended.clear();
}

} // namespace ovra
