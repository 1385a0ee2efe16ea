#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace ovra {

// Remembers the result of one computation for one input; recomputes only when the input changes.
// Safe from any thread; the computation runs outside the lock, so two callers that miss together
// both compute and the later store wins.
template <class Input, class Value>
class Memo {
public:
    template <class Compute>
    Value value(const Input& input, Compute&& compute)
    {
        {
            std::lock_guard lock(mutex_);
            if (value_ && input_ && *input_ == input)
                return *value_;
        }
        Value fresh = compute(input);
        std::lock_guard lock(mutex_);
        input_ = input;
        value_ = fresh;
        return fresh;
    }

private:
    std::mutex mutex_;
    std::optional<Input> input_;
    std::optional<Value> value_;
};

} // namespace ovra
