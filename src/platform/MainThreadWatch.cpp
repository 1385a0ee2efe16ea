/*
 * Catches main-loop passes that overrun a threshold and reports where the main thread was.
 * passed() notes the start and end of a pass, while watch() sleeps on its own thread until the
 * pass is overdue and then signals the main thread, whose handler fills the static buffer below.
 * The end of that pass turns the buffer into a Stall and posts it to the loop.
 */
#include "platform/MainThreadWatch.h"

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <optional>

namespace ovra {

namespace {

constexpr int maxFrames = 40;

// What the signal handler writes: made before any stall, so the handler allocates nothing.
void* captured[maxFrames];
std::atomic<int> capturedCount{0};
// Stored with release after the frames and their count, so a reader that sees true by acquire sees
// those too.
std::atomic<bool> captureDone{false};
pthread_t mainThread;

int stackSignal() { return SIGRTMIN + 3; }

void takeStack(int)
{
    int n = ::backtrace(captured, maxFrames);
    capturedCount.store(n, std::memory_order_relaxed);
    captureDone.store(true, std::memory_order_release);
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

MainThreadWatch::MainThreadWatch(MainLoop& loop, Seconds threshold, std::function<void(Stall)> onStall)
    : loop_(loop), threshold_(threshold), onStall_(std::move(onStall))
{
    mainThread = ::pthread_self();
    // The first backtrace loads the unwinder, which a signal handler must not have to do.
    void* primer[2];
    ::backtrace(primer, 2);
    struct sigaction action {};
    action.sa_handler = takeStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(stackSignal(), &action, nullptr);
    passes_ = loop_.observePasses([this](LoopPass pass) { passed(pass); });
    thread_ = std::thread([this] { watch(); });
}

MainThreadWatch::~MainThreadWatch()
{
    life_.end();
    passes_ = {};
    {
        // stopping_ changes under the mutex, or watch() could test it, miss the notification and
        // wait for ever.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    struct sigaction action {};
    // A real-time signal ends the process by default, so one still pending must find itself
    // ignored.
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(stackSignal(), &action, nullptr);
}

void MainThreadWatch::passed(LoopPass pass)
{
    std::optional<Stall> stall;
    {
        std::lock_guard lock(mutex_);
        if (pass == LoopPass::Began) {
            passStart_ = steadySeconds();
            ++pass_;
        } else {
            if (capturedPass_ == pass_ && passStart_ > 0 && captureDone.load(std::memory_order_acquire)) {
                Stall s;
                s.seconds = steadySeconds() - passStart_;
                int n = capturedCount.load(std::memory_order_relaxed);
                for (int i = 0; i < n; ++i)
                    s.addresses.push_back(reinterpret_cast<std::uintptr_t>(captured[i]));
                stall = std::move(s);
                captureDone.store(false, std::memory_order_relaxed);
            }
            passStart_ = 0;
        }
    }
    changed_.notify_all();
    if (stall && onStall_)
        loop_.post(life_.guard([this, s = std::move(*stall)] { onStall_(s); }));
}

void MainThreadWatch::watch()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (passStart_ <= 0 || capturedPass_ == pass_) {
            changed_.wait(lock);
            continue;
        }
        // With a threshold of 0.25 s, a pass begun at 100.0 is due at 100.25; a look at 100.1
        // waits 0.15 s more.
        double due = passStart_ + threshold_.count();
        double now = steadySeconds();
        if (now < due) {
            changed_.wait_for(lock, std::chrono::duration<double>(due - now));
            continue;
        }
        // Marking the pass before the signal keeps it to one capture: the next round waits at the
        // top until pass_ changes.
        capturedPass_ = pass_;
        captureDone.store(false, std::memory_order_relaxed);
        ::pthread_kill(mainThread, stackSignal());
    }
}

} // namespace ovra
