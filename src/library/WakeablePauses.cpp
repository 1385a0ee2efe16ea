/*
 * Suspends a coroutine until its main-loop timer fires or wake() finds its boot-clock deadline
 * passed. Awaiting puts an entry in the owner's list and arms a timer; the timer and wake() both
 * end in finish(), which unlists the entry and resumes the coroutine. An empty handle marks a
 * pause that is over, and this keeps it from being resumed twice.
 */
#include "library/WakeablePauses.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace ovra {

struct WakeablePauses::Entry {
    double deadline = 0;
    std::coroutine_handle<> handle;
    Timer timer;
};

double bootSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

WakeablePauses::WakeablePauses(std::function<double()> clock)
    : clock_(clock ? std::move(clock) : std::function<double()>(bootSeconds))
{
}

WakeablePauses::~WakeablePauses()
{
    // The coroutines that still wait are destroyed by their owners; their awaiters find no entry.
    for (auto& entry : entries_)
        entry->timer.cancel();
    entries_.clear();
}

WakeablePauses::Awaiter::Awaiter(Awaiter&& other) noexcept
    : owner_(other.owner_), seconds_(other.seconds_), entry_(std::move(other.entry_))
{
}

WakeablePauses::Awaiter::~Awaiter()
{
    // A coroutine destroyed during its pause: its entry must not resume it.
    if (entry_ && entry_->handle) {
        entry_->timer.cancel();
        entry_->handle = {};
        owner_->entries_.remove(entry_);
    }
}

void WakeablePauses::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    entry_ = std::make_shared<Entry>();
    entry_->deadline = owner_->clock_() + seconds_;
    entry_->handle = handle;
    owner_->entries_.push_back(entry_);
    // Held weakly, so the timer's callback doesn't keep alive the entry that owns the timer.
    std::weak_ptr<Entry> weak = entry_;
    WakeablePauses* owner = owner_;
    entry_->timer = MainLoop::main().after(std::chrono::duration_cast<Duration>(Seconds(seconds_)), [owner, weak] {
        if (auto entry = weak.lock())
            owner->finish(entry);
    });
}

void WakeablePauses::finish(const std::shared_ptr<Entry>& entry)
{
    // Emptied before resuming: the coroutine may destroy its awaiter, whose destructor must then
    // find nothing left to undo.
    auto handle = std::exchange(entry->handle, {});
    entry->timer.cancel();
    entries_.remove(entry);
    if (handle)
        handle.resume();
}

void WakeablePauses::wake()
{
    double now = clock_();
    // Collected first, since a resumed coroutine can add or drop pauses and so change entries_;
    // the handle check below skips those dropped meanwhile.
    std::vector<std::shared_ptr<Entry>> due;
    for (auto& entry : entries_)
        if (entry->deadline <= now)
            due.push_back(entry);
    for (auto& entry : due)
        if (entry->handle)
            finish(entry);
}

} // namespace ovra
