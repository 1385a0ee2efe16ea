#pragma once

#include "platform/MainLoop.h"

#include <coroutine>
#include <functional>
#include <list>
#include <memory>

namespace ovra {

// Pauses of coroutines on the main loop that also keep a deadline on a clock that counts while the
// computer sleeps: the loop's timers stop during a suspend, so after a wake-up `wake()` ends every
// pause whose deadline has passed. Main thread.
class WakeablePauses {
public:
    // `clock`: seconds on the sleeping-counting clock; none: CLOCK_BOOTTIME.
    explicit WakeablePauses(std::function<double()> clock = {});
    ~WakeablePauses();
    WakeablePauses(const WakeablePauses&) = delete;
    WakeablePauses& operator=(const WakeablePauses&) = delete;

    struct Entry;
    class Awaiter {
    public:
        Awaiter(WakeablePauses& owner, double seconds) : owner_(&owner), seconds_(seconds) {}
        Awaiter(Awaiter&& other) noexcept;
        Awaiter& operator=(Awaiter&&) = delete;
        ~Awaiter();
        bool await_ready() const noexcept { return seconds_ <= 0; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}

    private:
        WakeablePauses* owner_;
        double seconds_;
        std::shared_ptr<Entry> entry_;
    };

    // Suspends the awaiting coroutine for the seconds, or until a wake-up finds them passed.
    Awaiter pause(double seconds) { return Awaiter(*this, seconds); }
    void wake();
    size_t waiting() const { return entries_.size(); }

private:
    void finish(const std::shared_ptr<Entry>& entry);
    std::function<double()> clock_;
    std::list<std::shared_ptr<Entry>> entries_;
};

// Seconds of CLOCK_BOOTTIME.
double bootSeconds();

} // namespace ovra
