/*
 * Starts a task that nobody awaits, by wrapping it in a coroutine that owns it and catches its
 * error.
 */
#include "platform/Task.h"

#include "platform/Log.h"

namespace ovra {

namespace {

struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        // Not suspending at the end lets the frame free itself, as no one holds a handle to
        // destroy it.
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        // Reached when the error handling itself throws, for instance from onError.
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

Detached runDetached(Task<void> task, std::function<void(std::exception_ptr)> onError)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (onError)
            onError(std::current_exception());
        else
            Log("task").error("A background task failed: {}", describe(std::current_exception()));
    }
}

} // namespace

void spawn(Task<void> task, std::function<void(std::exception_ptr)> onError)
{
    // Returns at the task's first real suspension, or after its end if it never suspends.
    runDetached(std::move(task), std::move(onError));
}

} // namespace ovra
