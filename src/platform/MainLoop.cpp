/*
 * Keeps the parts of the event loop that don't depend on how a concrete loop waits. Timer and
 * watch handles share a small state object with the loop: cancelling or finishing a timer sets a
 * flag in it, and stopping a watch runs the callback stored there. A process-wide pointer names
 * the main loop and has to be set before main() is called, which throws otherwise.
 */
#include "platform/MainLoop.h"

#include <atomic>
#include <stdexcept>
#include <utility>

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
        // Taken out and the state dropped before the call, so a callback that comes back to stop()
        // finds nothing left to do.
        auto onStop = std::move(state_->onStop);
        state_.reset();
        if (onStop)
            onStop();
    }
}

namespace {
std::atomic<MainLoop*> mainLoop{nullptr};
}

Subscription MainLoop::observePasses(std::function<void(LoopPass)> observer)
{
    // Asked before connecting, as the signal is no longer empty afterwards.
    if (passes_.empty())
        passesObserved();
    return passes_.connect(std::move(observer));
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
    // The caller's thread becomes the loop's thread, bound before the pointer is published to
    // other threads. Null only clears the pointer.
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

// Shares the cancelled flag, so a handle still held reports inactive.
void MainLoop::finishTimer(const std::shared_ptr<Timer::State>& state) { state->cancelled = true; }

std::shared_ptr<FdWatch::State> MainLoop::makeWatchState(std::function<void()> onStop)
{
    auto state = std::make_shared<FdWatch::State>();
    state->onStop = std::move(onStop);
    return state;
}

MainLoop::PendingWork::PendingWork(MainLoop& loop) : loop_(&loop) { ++loop_->pending_; }

// The source is left null, so a moved mark is still counted down once: 1 stays 1, then 0.
MainLoop::PendingWork::PendingWork(PendingWork&& other) noexcept : loop_(std::exchange(other.loop_, nullptr)) {}

MainLoop::PendingWork::~PendingWork()
{
    if (loop_) {
        // Lowered before waking, so the woken loop reads the new count.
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
