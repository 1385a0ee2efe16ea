#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace ovra {

// An object's lifetime as seen by the callbacks it hands to the main loop, a queue or a coroutine
// that outlives a wait: a guarded callback does nothing once the lifetime ended (its owner was
// destroyed, or called end() at the top of its destructor). Checking and running happen together on
// the thread that runs the callback, so end the lifetime on that thread (normally the main loop's).
class Lifetime {
public:
    // A copyable view of the lifetime, for code that checks by hand (a coroutine after co_await).
    class Token {
    public:
        Token() = default;
        bool alive() const { return !flag_.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class Lifetime;
        explicit Token(std::weak_ptr<const void> flag) : flag_(std::move(flag)) {}
        std::weak_ptr<const void> flag_;
    };

    Lifetime() : flag_(std::make_shared<char>()) {}
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    void end() { flag_.reset(); }
    bool ended() const { return !flag_; }
    Token token() const { return Token(flag_); }

    // `fn` wrapped to run only while the lifetime lasts; a dropped call of a callback that returns a
    // value gives that type's default (false, nullptr, {}).
    template<typename F>
    auto guard(F fn) const
    {
        return [token = token(), fn = std::move(fn)](auto&&... args) mutable {
            using Result = decltype(fn(std::forward<decltype(args)>(args)...));
            if (!token.alive()) {
                if constexpr (!std::is_void_v<Result>)
                    return Result{};
                else
                    return;
            }
            return fn(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const void> flag_;
};

} // namespace ovra
