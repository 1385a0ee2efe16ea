#pragma once

#include "platform/MainLoop.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace ovra {

// A main loop on virtual time for tests: timers fire when the test moves time, so a 300 s refresh or a
// 60 s time-out runs in microseconds. Posted work and serial-queue jobs run in the pump, in order.
class VirtualLoop final : public MainLoop {
public:
    // 2026-01-05 09:00:00 UTC, a Monday, unless told otherwise.
    static SystemTime defaultStart();

    explicit VirtualLoop(SystemTime start = defaultStart());
    ~VirtualLoop() override;

    void post(std::function<void()> callback) override;
    [[nodiscard]] Timer after(Duration delay, std::function<void()> callback) override;
    [[nodiscard]] Timer every(Duration interval, std::function<void()> callback) override;
    FdWatch watchReadable(int fd, std::function<void()> callback) override;
    std::unique_ptr<SerialQueue> makeSerialQueue(std::string name) override;
    SystemTime now() const override;

    // Fast-forwards through the timers until quit() or until nothing is left to do.
    int run() override;
    void quit(int code = 0) override;
    // Moves virtual time on by the duration.
    void runFor(Duration duration) override;

    // Runs posted work, due timers and ready descriptors without moving time. Returns the number run.
    size_t runUntilIdle();
    // The same, and waits in real time for the work in flight on other threads (the worker pool's
    // jobs, the loop queues' jobs) and runs what it posts, until nothing is left to run and nothing
    // is in flight, without moving time: everything the work so far caused has then happened.
    // False when work was still in flight after realTimeout.
    bool runUntilSettled(std::chrono::milliseconds realTimeout = std::chrono::seconds(20));
    // Moves time forward by the duration, firing every timer due on the way at its own time.
    void advance(Duration duration);
    void advanceTo(SystemTime time);
    // Fast-forwards (and, while descriptors are watched, waits up to realTimeout in real time) until
    // the predicate holds. Returns whether it did before maxVirtual of virtual time passed.
    bool runUntil(const std::function<bool()>& predicate, Duration maxVirtual = std::chrono::hours(1),
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(20));
    // Jumps the wall clock (like a clock change or a wake-up) without firing timers in between.
    void jumpTo(SystemTime time);

    size_t pendingTimers() const;
    std::optional<SystemTime> nextTimer() const;

private:
    struct Scheduled {
        std::shared_ptr<Timer::State> state;
        std::function<void()> callback;
        Duration interval{0};
    };
    struct Watched {
        int fd;
        std::function<void()> callback;
    };
    class InlineQueue;

    bool nothingToRun() const;
    bool runOnePosted();
    bool runOneDueTimer();
    bool pollDescriptors(int timeoutMs);
    void wake() override;
    // Waits up to the timeout in real time for posted work; true when some arrived.
    bool waitForPosted(std::chrono::milliseconds timeout);

    mutable std::mutex mutex_;
    std::condition_variable posted_cv_;
    std::deque<std::function<void()>> posted_;
    std::multimap<std::pair<SystemTime, uint64_t>, Scheduled> timers_;
    std::map<uint64_t, Watched> watches_;
    uint64_t sequence_ = 0;
    SystemTime now_;
    bool quit_ = false;
    int exitCode_ = 0;
};

} // namespace ovra
