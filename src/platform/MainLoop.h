#pragma once

#include "platform/Signal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ovra {

using SystemTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;
using Seconds = std::chrono::duration<double>;

// A cancellable handle to a scheduled callback. Cancels on destruction unless released, so a handle
// left unused is a timer that never fires: the type is nodiscard (GCC ignores the attribute on
// virtual functions, so marking the loop's methods alone isn't enough).
class [[nodiscard]] Timer {
public:
    struct State;
    Timer() = default;
    explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { cancel(); }

    void cancel();
    bool active() const;
    // Lets the callback run on its own; the handle no longer cancels it.
    void release() { state_.reset(); }

private:
    std::shared_ptr<State> state_;
};

// A watch on a readable file descriptor. Stops watching on destruction.
class FdWatch {
public:
    struct State;
    FdWatch() = default;
    explicit FdWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    FdWatch(FdWatch&&) noexcept = default;
    FdWatch& operator=(FdWatch&& other) noexcept;
    ~FdWatch() { stop(); }
    void stop();

private:
    std::shared_ptr<State> state_;
};

// Runs jobs one after another off the main thread (or, in the virtual loop, in the pump).
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void async(std::function<void()> job) = 0;
    // Blocks until every job queued so far has run.
    virtual void drain() = 0;
};

// One pass of the loop: from waking up (something to do) to going back to waiting.
enum class LoopPass { Began, Ended };

// The main thread's event loop. All of the system's logic runs on it; other threads post to it.
class MainLoop {
public:
    virtual ~MainLoop() = default;

    // The process's loop; set by main (the Qt loop) or by a test (the virtual loop).
    static MainLoop& main();
    static void setMain(MainLoop* loop);
    static bool hasMain();

    // Runs the callback soon on the loop's thread. Safe from any thread.
    virtual void post(std::function<void()> callback) = 0;

    // Runs the callback once after the delay, or every interval when repeating. The timer stops when
    // its handle goes, so the handle must be kept (or released).
    [[nodiscard]] virtual Timer after(Duration delay, std::function<void()> callback) = 0;
    [[nodiscard]] virtual Timer every(Duration interval, std::function<void()> callback) = 0;

    // Calls back on the loop's thread whenever the descriptor is readable.
    virtual FdWatch watchReadable(int fd, std::function<void()> callback) = 0;

    virtual std::unique_ptr<SerialQueue> makeSerialQueue(std::string name) = 0;

    // Wall-clock now: the system clock, or the virtual clock in tests.
    virtual SystemTime now() const = 0;

    // Runs until quit() (the Qt loop) and returns its exit code.
    virtual int run() = 0;
    virtual void quit(int code = 0) = 0;
    // Runs the loop for the duration and returns: a nested Qt loop, or virtual time moving on.
    virtual void runFor(Duration duration) = 0;

    // Told when each pass begins and ends, on the loop's thread.
    Subscription observePasses(std::function<void(LoopPass)> observer);

    bool onLoopThread() const;
    // Unique among the loops of this process, also for a new loop at a destroyed loop's address:
    // state kept per loop is keyed by this, never by the loop's address.
    std::uint64_t serial() const { return serial_; }

    // Marks work in flight outside the loop (a request on another thread) whose result will be posted.
    // The virtual loop waits in real time for such work before it moves virtual time on.
    class PendingWork {
    public:
        explicit PendingWork(MainLoop& loop);
        PendingWork(PendingWork&& other) noexcept;
        PendingWork& operator=(PendingWork&&) = delete;
        ~PendingWork();

    private:
        MainLoop* loop_;
    };
    int pendingWork() const { return pending_.load(); }

protected:
    static std::shared_ptr<Timer::State> makeTimerState();
    static bool timerCancelled(const std::shared_ptr<Timer::State>& state);
    static void finishTimer(const std::shared_ptr<Timer::State>& state);
    static std::shared_ptr<FdWatch::State> makeWatchState(std::function<void()> onStop);
    void bindToCurrentThread();

    // Called when work is posted, so a waiting virtual loop wakes up.
    virtual void wake() {}
    // The first observer came: the loop starts reporting its passes.
    virtual void passesObserved() {}
    void passBegan() const
    {
        if (!passes_.empty())
            passes_.send(LoopPass::Began);
    }
    void passEnded() const
    {
        if (!passes_.empty())
            passes_.send(LoopPass::Ended);
    }

private:
    std::thread::id thread_{};
    const std::uint64_t serial_ = nextSerial();
    static std::uint64_t nextSerial();
    std::atomic<int> pending_{0};
    Signal<LoopPass> passes_;
};

// Wall-clock now on the main loop when there is one, the system clock otherwise.
SystemTime systemNow();

} // namespace ovra
