#include "platform/MainLoop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace ovra {

struct Timer::State {
    std::atomic<bool> cancelled{false};
};

struct FdWatch::State {
    std::function<void()> onStop;
};

Timer& Timer::operator=(Timer&& other) noexcept
{
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Timer::cancel()
{
    if (state_) {
        state_->cancelled = true;
        state_.reset();
    }
}

bool Timer::active() const { return state_ && !state_->cancelled; }

FdWatch& FdWatch::operator=(FdWatch&& other) noexcept
{
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
    }
    return *this;
}

void FdWatch::stop()
{
    if (state_) {
        auto onStop = std::move(state_->onStop);
        state_.reset();
        if (onStop)
            onStop();
    }
}

namespace {

std::atomic<MainLoop*> mainLoop{nullptr};

class ThreadQueue final : public SerialQueue {
public:
    explicit ThreadQueue(std::string name) : name_(std::move(name)), thread_([this] { loop(); }) {}
    ~ThreadQueue() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void async(std::function<void()> job) override
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }
    void drain() override
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    }

private:
    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                if (stopping_)
                    return;
                continue;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<SerialQueue> makeThreadQueue(std::string name) { return std::make_unique<ThreadQueue>(std::move(name)); }

struct MainLoop::Queues {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<OwnQueue>> byName;
};

// One of queue()'s queues. The queue it runs on goes when the loop begins to end; this stays, so a
// thread still holding it finds it ending and drops the job.
class MainLoop::OwnQueue final : public SerialQueue {
public:
    OwnQueue(MainLoop& loop, std::unique_ptr<SerialQueue> runs) : loop_(loop), runs_(std::move(runs)) {}

    // The job of a dropped call is destroyed after the lock is released: it may hold something
    // whose destructor queues work again.
    void async(std::function<void()> job) override
    {
        std::lock_guard lock(loop_.queues_->lock);
        if (!runs_)
            return;
        // Counted as work in flight, so a virtual loop waits for it (and for what it posts).
        auto pending = std::make_shared<PendingWork>(loop_);
        runs_->async([&loop = loop_, job = std::move(job), pending = std::move(pending)]() mutable {
            if (!loop.ending())
                job();
            job = nullptr;
            pending.reset();
        });
    }
    void drain() override
    {
        SerialQueue* runs;
        {
            std::lock_guard lock(loop_.queues_->lock);
            runs = runs_.get();
        }
        if (runs)
            runs->drain();
    }
    std::unique_ptr<SerialQueue> end() { return std::move(runs_); }

private:
    MainLoop& loop_;
    std::unique_ptr<SerialQueue> runs_;
};

MainLoop::MainLoop() : queues_(std::make_unique<Queues>()) {}

MainLoop::~MainLoop() = default;

SerialQueue& MainLoop::queue(const std::string& name)
{
    std::lock_guard lock(queues_->lock);
    auto& q = queues_->byName[name];
    if (!q)
        q = std::make_unique<OwnQueue>(*this, ending_ ? nullptr : makeThreadQueue(name));
    return *q;
}

void MainLoop::endQueues()
{
    std::vector<std::unique_ptr<SerialQueue>> ended;
    {
        std::lock_guard lock(queues_->lock);
        ending_ = true;
        for (auto& [name, q] : queues_->byName)
            ended.push_back(q->end());
    }
    // Each waits for its running job outside the lock: that job may still queue work (dropped).
    // The jobs not started are skipped (and destroyed) on their queue's thread.
    ended.clear();
}

MainLoop& MainLoop::main()
{
    MainLoop* loop = mainLoop.load();
    if (!loop)
        throw std::logic_error("no main loop has been set");
    return *loop;
}

void MainLoop::setMain(MainLoop* loop)
{
    if (loop)
        loop->bindToCurrentThread();
    mainLoop = loop;
}

bool MainLoop::hasMain() { return mainLoop.load() != nullptr; }

std::uint64_t MainLoop::nextSerial()
{
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

bool MainLoop::onLoopThread() const { return std::this_thread::get_id() == thread_; }

void MainLoop::bindToCurrentThread() { thread_ = std::this_thread::get_id(); }

std::shared_ptr<Timer::State> MainLoop::makeTimerState() { return std::make_shared<Timer::State>(); }

bool MainLoop::timerCancelled(const std::shared_ptr<Timer::State>& state) { return state->cancelled; }

void MainLoop::finishTimer(const std::shared_ptr<Timer::State>& state) { state->cancelled = true; }

std::shared_ptr<FdWatch::State> MainLoop::makeWatchState(std::function<void()> onStop)
{
    auto state = std::make_shared<FdWatch::State>();
    state->onStop = std::move(onStop);
    return state;
}

MainLoop::PendingWork::PendingWork(MainLoop& loop) : loop_(&loop) { ++loop_->pending_; }

MainLoop::PendingWork::PendingWork(PendingWork&& other) noexcept : loop_(std::exchange(other.loop_, nullptr)) {}

MainLoop::PendingWork::~PendingWork()
{
    if (loop_) {
        --loop_->pending_;
        loop_->wake();
    }
}

SystemTime systemNow()
{
    if (MainLoop::hasMain())
        return MainLoop::main().now();
    return std::chrono::system_clock::now();
}

} // namespace ovra
