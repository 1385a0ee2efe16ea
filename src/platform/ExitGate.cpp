/*
 * Counts the work inside under one mutex, with one condition variable for the count and the flag.
 */
#include "platform/ExitGate.h"

namespace ovra {

bool ExitGate::tryEnter()
{
    std::lock_guard guard(lock_);
    if (closed_)
        return false;
    ++inside_;
    return true;
}

void ExitGate::enter()
{
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return !closed_; });
    ++inside_;
}

void ExitGate::leave()
{
    std::lock_guard guard(lock_);
    --inside_;
    changed_.notify_all();
}

bool ExitGate::isClosed()
{
    std::lock_guard guard(lock_);
    return closed_;
}

bool ExitGate::close(std::chrono::milliseconds limit)
{
    std::unique_lock guard(lock_);
    closed_ = true;
    // After a timeout the gate stays closed, and leave() still counts down what remains.
    return changed_.wait_for(guard, limit, [this] { return inside_ == 0; });
}

} // namespace ovra
