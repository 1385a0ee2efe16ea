#pragma once

#include "platform/MainLoop.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ovra {

// A lazily started coroutine that produces a T or throws. Awaiting it starts it; the awaiter resumes
// when it finishes. Everything that resumes a task does so on the main loop's thread.
//
// GCC 12 destroys twice the members of a temporary that is aggregate-initialized inside a co_await
// operand: `co_await open({.message = m})`, or a lambda capturing by value as in
// `co_await awaitCallback<T>([state](Resolver<T> r) { … })`. Name such a value in a statement of its
// own and pass the name; tests/lint/co_await_temporaries.py finds the ones that slip in.
template <class T>
class [[nodiscard]] Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept
        {
            if (auto next = h.promise().continuation)
                return next;
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() {}
    void take()
    {
        if (error)
            std::rethrow_exception(error);
    }
};

} // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            if (handle_)
                handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Task()
    {
        if (handle_)
            handle_.destroy();
    }

    bool valid() const { return bool(handle_); }
    bool done() const { return handle_ && handle_.done(); }

    auto operator co_await() && noexcept
    {
        struct Awaiter {
            Handle handle;
            bool await_ready() noexcept { return !handle || handle.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
            {
                handle.promise().continuation = awaiting;
                return handle;
            }
            T await_resume() { return handle.promise().take(); }
        };
        return Awaiter{handle_};
    }

    // Runs the task to its first suspension (or its end) on the calling thread. For detached starts.
    void start()
    {
        if (handle_ && !handle_.done())
            handle_.resume();
    }
    // The result of a finished task (rethrows its error).
    T result() { return handle_.promise().take(); }

private:
    Handle handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() { return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this)); }
inline Task<void> Promise<void>::get_return_object()
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

// Runs a task to completion without anyone awaiting it. An error goes to onError, or to the log.
void spawn(Task<void> task, std::function<void(std::exception_ptr)> onError = {});

namespace detail {
template <class F>
Task<void> keepAlive(F body)
{
    co_await body();
}
} // namespace detail

// Runs a coroutine lambda detached, keeping the lambda (and so its captures) alive until it ends.
// Prefer this to spawn(lambda()): a temporary lambda dies at once while its coroutine still runs.
template <class F>
    requires std::is_invocable_r_v<Task<void>, F>
void spawn(F body, std::function<void(std::exception_ptr)> onError = {})
{
    spawn(detail::keepAlive(std::move(body)), std::move(onError));
}

// Suspends the awaiting task for the duration on the main loop (virtual time in tests).
struct Sleep {
    Duration duration;
    Timer timer;
    bool await_ready() const noexcept { return duration <= Duration{0}; }
    void await_suspend(std::coroutine_handle<> h)
    {
        timer = MainLoop::main().after(duration, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
inline Sleep sleepFor(Duration d) { return Sleep{d, {}}; }

// Completes a task from a callback-style operation: start receives a Resolver and calls resolve or
// reject once, from any thread; the waiting task resumes on the main loop.
template <class T>
class Resolver {
public:
    struct State {
        std::variant<std::monostate, T, std::exception_ptr> outcome;
        std::coroutine_handle<> waiter;
        bool settled = false;
    };
    explicit Resolver(std::shared_ptr<State> s) : state_(std::move(s)) {}

    void resolve(T value) { settle(std::move(value)); }
    void reject(std::exception_ptr error) { settle(error); }

private:
    template <class V>
    void settle(V&& v)
    {
        auto state = state_;
        MainLoop::main().post([state, v = std::forward<V>(v)]() mutable {
            if (state->settled)
                return;
            state->settled = true;
            state->outcome = std::move(v);
            if (auto waiter = std::exchange(state->waiter, {}))
                waiter.resume();
        });
    }
    std::shared_ptr<State> state_;
};

template <class T>
struct CallbackAwaiter {
    using State = typename Resolver<T>::State;
    std::shared_ptr<State> state = std::make_shared<State>();
    std::function<void(Resolver<T>)> begin;

    CallbackAwaiter(std::function<void(Resolver<T>)> b) : begin(std::move(b)) {}
    CallbackAwaiter(CallbackAwaiter&&) = default;
    ~CallbackAwaiter()
    {
        if (state)
            state->waiter = {};
    }
    bool await_ready() noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        state->waiter = h;
        begin(Resolver<T>(state));
    }
    T await_resume()
    {
        if (auto* e = std::get_if<std::exception_ptr>(&state->outcome))
            std::rethrow_exception(*e);
        return std::move(std::get<T>(state->outcome));
    }
};

template <class T>
CallbackAwaiter<T> awaitCallback(std::function<void(Resolver<T>)> begin)
{
    return CallbackAwaiter<T>(std::move(begin));
}

// One outcome that many tasks wait for: the first caller starts the work and the others join it.
// The work sets value or error and calls finish(), which resumes every waiter on the main loop.
template <class T>
struct SharedOutcome {
    T value{};
    std::exception_ptr error;
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        done = true;
        for (auto waiter : std::exchange(waiters, {}))
            MainLoop::main().post([waiter] { waiter.resume(); });
    }

    struct Awaiter {
        SharedOutcome& outcome;
        bool await_ready() const noexcept { return outcome.done; }
        void await_suspend(std::coroutine_handle<> h) { outcome.waiters.push_back(h); }
        T await_resume() const
        {
            if (outcome.error)
                std::rethrow_exception(outcome.error);
            return outcome.value;
        }
    };
    Awaiter operator co_await() { return Awaiter{*this}; }
};

// The outcome of one task of a group: its value or its error.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool ok() const { return !error; }
};

namespace detail {

template <class T>
struct JoinGroup {
    std::vector<Outcome<T>> outcomes;
    size_t remaining = 0;
    std::coroutine_handle<> waiter;
};

template <class T>
Task<void> joinOne(Task<T> task, std::shared_ptr<JoinGroup<T>> group, size_t index)
{
    try {
        group->outcomes[index].value.emplace(co_await std::move(task));
    } catch (...) {
        group->outcomes[index].error = std::current_exception();
    }
    if (--group->remaining == 0) {
        auto waiter = std::exchange(group->waiter, {});
        MainLoop::main().post([waiter] { waiter.resume(); });
    }
}

template <class T>
struct JoinAwaiter {
    std::shared_ptr<JoinGroup<T>> group;
    std::vector<Task<T>>* tasks;
    bool await_ready() noexcept { return tasks->empty(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        group->waiter = h;
        for (size_t i = 0; i < tasks->size(); ++i)
            spawn(joinOne(std::move((*tasks)[i]), group, i));
    }
    void await_resume() noexcept {}
};

} // namespace detail

// Runs all tasks at once and finishes when every one has; outcomes keep the tasks' order. T is not void.
template <class T>
Task<std::vector<Outcome<T>>> whenAll(std::vector<Task<T>> tasks)
{
    auto group = std::make_shared<detail::JoinGroup<T>>();
    group->outcomes.resize(tasks.size());
    group->remaining = tasks.size();
    detail::JoinAwaiter<T> join{group, &tasks};
    co_await join;
    std::vector<Outcome<T>> outcomes = std::move(group->outcomes);
    co_return outcomes;
}

} // namespace ovra
