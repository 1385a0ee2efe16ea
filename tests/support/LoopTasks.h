#pragma once

// Running coroutine tasks to their end on a test's loop, real I/O included.

#include "platform/Task.h"
#include "platform/VirtualLoop.h"

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ovra::testing {

// Turns the loop until `done` is set or `limit` of real time has passed; whether it was set.
inline bool turnUntil(VirtualLoop& loop, const bool& done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < end)
        loop.runUntil([&] { return done; }, std::chrono::seconds(0), std::chrono::milliseconds(50));
    return done;
}

// The task's value once it has ended; rethrows its error, and throws when it doesn't end in time.
template <class T>
T runToEnd(VirtualLoop& loop, Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    spawn([&]() -> Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    if (!turnUntil(loop, done))
        throw std::runtime_error("the task didn't finish");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

} // namespace ovra::testing
