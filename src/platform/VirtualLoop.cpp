/*
 * Runs posted callbacks, timers and descriptor watches on a clock that moves only when the caller
 * moves it or when run and runUntil skip ahead to the next timer. runUntilIdle is the core: it
 * works off whatever can run at the current virtual time, and the calls that move time set now_
 * and then pump again. Callbacks run on the thread that pumps, while other threads may post to the
 * loop, so the queues and the clock sit behind mutex_. Waits for other threads and for descriptors
 * use the real steady clock, never the virtual one.
 */
#include "platform/VirtualLoop.h"

#include "platform/LoopQueues.h"

#include <poll.h>

#include <chrono>

namespace ovra {

// A serial queue without a thread: its jobs join the loop's posted work and keep their order that
// way. Draining therefore pumps the whole loop, including due timers and jobs of other queues. It
// holds the loop by reference and must not outlive it.
class VirtualLoop::InlineQueue final : public SerialQueue {
public:
    explicit InlineQueue(VirtualLoop& loop) : loop_(loop) {}
    void async(std::function<void()> job) override { loop_.post(std::move(job)); }
    void drain() override { loop_.runUntilIdle(); }

private:
    VirtualLoop& loop_;
};

SystemTime VirtualLoop::defaultStart()
{
    using namespace std::chrono;
    return sys_days{year{2026} / January / 5} + hours{9};
}

VirtualLoop::VirtualLoop(SystemTime start) : now_(start) { bindToCurrentThread(); }

VirtualLoop::~VirtualLoop()
{
    endLoopQueues(*this);
    // Work still running on other threads posts back to this loop when it finishes: wait for it
    // and run what it posts, so nothing is posted to (or counted on) a loop that is gone.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pendingWork() > 0 && std::chrono::steady_clock::now() < limit) {
        if (waitForPosted(std::chrono::milliseconds(20)))
            while (runOnePosted()) {
            }
    }
    if (MainLoop::hasMain() && &MainLoop::main() == this)
        MainLoop::setMain(nullptr);
}

void VirtualLoop::post(std::function<void()> callback)
{
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(callback));
    }
    posted_cv_.notify_all();
}

void VirtualLoop::wake() { posted_cv_.notify_all(); }

// Also stops waiting when the work in flight drops to zero, since nothing more is then expected;
// the result is still false if nothing was posted.
bool VirtualLoop::waitForPosted(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return posted_cv_.wait_for(lock, timeout, [this] { return !posted_.empty() || pendingWork() == 0; }) &&
           !posted_.empty();
}

Timer VirtualLoop::after(Duration delay, std::function<void()> callback)
{
    auto state = makeTimerState();
    std::lock_guard lock(mutex_);
    // The key pairs the due time with a rising number, so timers due at the same moment fire in
    // the order they were set. A negative delay counts as zero and is due in the next pass.
    timers_.emplace(std::pair{now_ + std::max(delay, Duration{0}), sequence_++},
                    Scheduled{state, std::move(callback), Duration{0}});
    return Timer(state);
}

Timer VirtualLoop::every(Duration interval, std::function<void()> callback)
{
    auto state = makeTimerState();
    // At least 1 ms: a zero interval marks a one-shot timer in runOneDueTimer, and a repeat that
    // is due again at once would keep runUntilIdle from ending.
    interval = std::max(interval, Duration{std::chrono::milliseconds(1)});
    std::lock_guard lock(mutex_);
    timers_.emplace(std::pair{now_ + interval, sequence_++}, Scheduled{state, std::move(callback), interval});
    return Timer(state);
}

FdWatch VirtualLoop::watchReadable(int fd, std::function<void()> callback)
{
    std::lock_guard lock(mutex_);
    uint64_t id = sequence_++;
    watches_.emplace(id, Watched{fd, std::move(callback)});
    // The watch is removed by its id rather than its descriptor, because the system reuses
    // descriptor numbers.
    return FdWatch(makeWatchState([this, id] {
        std::lock_guard lock(mutex_);
        watches_.erase(id);
    }));
}

std::unique_ptr<SerialQueue> VirtualLoop::makeSerialQueue(std::string)
{
    return std::make_unique<InlineQueue>(*this);
}

SystemTime VirtualLoop::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

bool VirtualLoop::runOnePosted()
{
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        if (posted_.empty())
            return false;
        callback = std::move(posted_.front());
        posted_.pop_front();
    }
    // Called with the lock released, because the callback may post or set timers, which take the
    // same mutex.
    callback();
    return true;
}

bool VirtualLoop::runOneDueTimer()
{
    Scheduled entry;
    {
        std::lock_guard lock(mutex_);
        for (;;) {
            if (timers_.empty())
                return false;
            auto it = timers_.begin();
            if (timerCancelled(it->second.state)) {
                timers_.erase(it);
                continue;
            }
            if (it->first.first > now_)
                return false;
            entry = std::move(it->second);
            timers_.erase(it);
            // The next firing is queued before the callback runs and shares its state, so a
            // callback that cancels its own timer also stops the repeat.
            if (entry.interval > Duration{0})
                timers_.emplace(std::pair{now_ + entry.interval, sequence_++},
                                Scheduled{entry.state, entry.callback, entry.interval});
            break;
        }
    }
    if (entry.interval == Duration{0})
        finishTimer(entry.state);
    entry.callback();
    return true;
}

bool VirtualLoop::pollDescriptors(int timeoutMs)
{
    // Works on a snapshot: poll can block and callbacks can add or remove watches, so neither may
    // happen under the lock.
    std::vector<std::pair<uint64_t, int>> fds;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, w] : watches_)
            fds.emplace_back(id, w.fd);
    }
    if (fds.empty())
        return false;
    std::vector<pollfd> pfds;
    for (auto& [id, fd] : fds)
        pfds.push_back({fd, POLLIN, 0});
    if (::poll(pfds.data(), pfds.size(), timeoutMs) <= 0)
        return false;
    bool ran = false;
    for (size_t i = 0; i < pfds.size(); ++i) {
        if (!(pfds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex_);
            // An earlier callback of this round may have removed this watch, so it is looked up
            // again. The callback is copied because it may remove its own watch while it runs.
            auto it = watches_.find(fds[i].first);
            if (it == watches_.end())
                continue;
            callback = it->second.callback;
        }
        callback();
        ran = true;
    }
    return ran;
}

// True is certain, false only a maybe: a watched descriptor may not be ready, and a timer at the
// front may be cancelled.
bool VirtualLoop::nothingToRun() const
{
    std::lock_guard lock(mutex_);
    return posted_.empty() && watches_.empty() && (timers_.empty() || timers_.begin()->first.first > now_);
}

// Each round starts again with posted work, so what a timer posts runs before the next timer due
// at the same time. A round of descriptors counts as one, however many callbacks it ran.
size_t VirtualLoop::runUntilIdle()
{
    size_t count = 0;
    passBegan();
    for (;;) {
        // One look under the lock when there is nothing to do, the common case of a pass.
        if (!nothingToRun() && (runOnePosted() || runOneDueTimer() || pollDescriptors(0))) {
            ++count;
            continue;
        }
        passEnded();
        return count;
    }
}

bool VirtualLoop::runUntilSettled(std::chrono::milliseconds realTimeout)
{
    auto limit = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        // Work in flight posts its result before it stops counting: once none is counted, what it
        // posted is queued, and one more pass runs it.
        bool inFlight = pendingWork() > 0;
        runUntilIdle();
        // Both looks must find nothing in flight, as the pass itself may have started new work.
        // Watches aren't considered, so a quiet descriptor doesn't hold this up.
        if (!inFlight && pendingWork() == 0) {
            std::lock_guard lock(mutex_);
            if (posted_.empty() && (timers_.empty() || timers_.begin()->first.first > now_))
                return true;
            continue;
        }
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        if (pendingWork() > 0)
            waitForPosted(std::chrono::milliseconds(20));
    }
}

void VirtualLoop::runFor(Duration duration) { advance(duration); }

// Stops at each timer's due time so that its callback sees that time in now(). From 09:00:00 with
// a 10 s repeat, advancing 25 s fires at 09:00:10 and 09:00:20 and ends at 09:00:25, with the next
// due at 09:00:30. A time in the past leaves the clock where it is.
void VirtualLoop::advanceTo(SystemTime time)
{
    runUntilIdle();
    for (;;) {
        auto next = nextTimer();
        if (!next || *next > time)
            break;
        {
            std::lock_guard lock(mutex_);
            now_ = std::max(now_, *next);
        }
        runUntilIdle();
    }
    {
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, time);
    }
    runUntilIdle();
}

void VirtualLoop::advance(Duration duration) { advanceTo(now() + duration); }

void VirtualLoop::jumpTo(SystemTime time)
{
    {
        std::lock_guard lock(mutex_);
        // Timers keep their delay relative to the jump, as monotonic timers do.
        auto shift = time - now_;
        std::multimap<std::pair<SystemTime, uint64_t>, Scheduled> moved;
        // With the clock at 09:00, a timer due at 09:05 moves to 12:05 on a jump to 12:00. Keeping
        // the sequence number preserves the order of ties. Unlike advanceTo, this can also set the
        // clock back.
        for (auto& [key, entry] : timers_)
            moved.emplace(std::pair{key.first + shift, key.second}, std::move(entry));
        timers_ = std::move(moved);
        now_ = time;
    }
    runUntilIdle();
}

bool VirtualLoop::runUntil(const std::function<bool()>& predicate, Duration maxVirtual,
                           std::chrono::milliseconds realTimeout)
{
    SystemTime limit = now() + maxVirtual;
    auto realLimit = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        runUntilIdle();
        if (predicate())
            return true;
        if (pendingWork() > 0 && std::chrono::steady_clock::now() < realLimit) {
            // Work on other threads will post its result: wait for it in real time first.
            waitForPosted(std::chrono::milliseconds(20));
            continue;
        }
        bool watching;
        {
            std::lock_guard lock(mutex_);
            watching = !watches_.empty();
        }
        if (watching && std::chrono::steady_clock::now() < realLimit) {
            // Real I/O in flight: give it a moment before moving virtual time.
            if (pollDescriptors(10))
                continue;
        }
        auto next = nextTimer();
        // A timer beyond the limit isn't fired and the clock isn't moved up to the limit. While
        // descriptors are watched, the loop keeps polling until the real time is up.
        if (!next || *next > limit) {
            if (watching && std::chrono::steady_clock::now() < realLimit)
                continue;
            return predicate();
        }
        {
            std::lock_guard lock(mutex_);
            now_ = std::max(now_, *next);
        }
    }
}

int VirtualLoop::run()
{
    // Forgets a quit made before run. A quit from a callback takes effect once the current pass is
    // idle, and the clock then stays put; a live repeating timer keeps run going until then.
    quit_ = false;
    while (!quit_) {
        runUntilIdle();
        if (quit_)
            break;
        auto next = nextTimer();
        if (!next) {
            bool watching;
            {
                std::lock_guard lock(mutex_);
                watching = !watches_.empty();
            }
            if (!watching || !pollDescriptors(100))
                if (!watching)
                    break;
            continue;
        }
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, *next);
    }
    return exitCode_;
}

void VirtualLoop::quit(int code)
{
    quit_ = true;
    exitCode_ = code;
}

size_t VirtualLoop::pendingTimers() const
{
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (auto& [key, entry] : timers_)
        if (!timerCancelled(entry.state))
            ++n;
    return n;
}

std::optional<SystemTime> VirtualLoop::nextTimer() const
{
    std::lock_guard lock(mutex_);
    // Entries are sorted by due time, so the first one not cancelled is the earliest. Cancelled
    // ones are skipped here, or time would stop at moments when nothing fires.
    for (auto& [key, entry] : timers_)
        if (!timerCancelled(entry.state))
            return key.first;
    return std::nullopt;
}

} // namespace ovra
