#pragma once

#include <memory>
#include <utility>

namespace ovra {

// Any value compared with `==`: equal when both hold the same type and the values are equal.
class EquatableValue {
public:
    template <class T>
    static EquatableValue of(T value)
    {
        EquatableValue e;
        e.value_ = std::make_shared<const T>(std::move(value));
        e.type_ = &tag<T>;
        e.equal_ = [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); };
        return e;
    }
    friend bool operator==(const EquatableValue& a, const EquatableValue& b)
    {
        return a.type_ == b.type_ && (a.value_ == b.value_ || (a.value_ && b.value_ && a.equal_(a.value_.get(), b.value_.get())));
    }

private:
    template <class T>
    static constexpr char tag = 0; // one address per type
    std::shared_ptr<const void> value_;
    const void* type_ = nullptr;
    bool (*equal_)(const void*, const void*) = nullptr;
};

} // namespace ovra
