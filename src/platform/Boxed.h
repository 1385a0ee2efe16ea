#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace ovra {

// An optional value kept on the heap, so that a record can hold a member whose type its header only
// declares. It reads like std::optional; copies are deep and == compares the values. The members that
// need the whole type are defined below, out of the class: a header naming Boxed<T> for a declared T
// adds `extern template class Boxed<T>;`, and T's own .cpp instantiates them (`template class Boxed<T>;`).
template <class T>
class Boxed {
public:
    Boxed() noexcept;
    Boxed(std::nullopt_t) noexcept;
    Boxed(T value);
    // From an optional, where the caller has the whole type.
    template <class U>
        requires std::same_as<std::remove_cvref_t<U>, std::optional<T>>
    Boxed(U&& value)
    {
        if (value)
            value_ = std::make_unique<T>(*std::forward<U>(value));
    }
    Boxed(const Boxed& other);
    Boxed(Boxed&& other) noexcept;
    Boxed& operator=(const Boxed& other);
    Boxed& operator=(Boxed&& other) noexcept;
    ~Boxed();

    explicit operator bool() const noexcept { return value_ != nullptr; }
    bool has_value() const noexcept { return value_ != nullptr; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    // Throws std::bad_optional_access when empty.
    T& value();
    const T& value() const;
    void reset() noexcept;

    bool operator==(const Boxed& other) const;
    bool operator==(std::nullopt_t) const noexcept { return value_ == nullptr; }
    template <class U>
        requires std::same_as<U, std::optional<T>>
    bool operator==(const U& other) const
    {
        return other ? value_ && *value_ == *other : !value_;
    }

private:
    std::unique_ptr<T> value_;
};

template <class T>
Boxed<T>::Boxed() noexcept = default;

template <class T>
Boxed<T>::Boxed(std::nullopt_t) noexcept
{
}

template <class T>
Boxed<T>::Boxed(T value) : value_(std::make_unique<T>(std::move(value)))
{
}

template <class T>
Boxed<T>::Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr)
{
}

template <class T>
Boxed<T>::Boxed(Boxed&& other) noexcept = default;

template <class T>
Boxed<T>& Boxed<T>::operator=(const Boxed& other)
{
    if (this != &other)
        value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
}

template <class T>
Boxed<T>& Boxed<T>::operator=(Boxed&& other) noexcept = default;

template <class T>
Boxed<T>::~Boxed() = default;

template <class T>
T& Boxed<T>::value()
{
    if (!value_)
        throw std::bad_optional_access();
    return *value_;
}

template <class T>
const T& Boxed<T>::value() const
{
    if (!value_)
        throw std::bad_optional_access();
    return *value_;
}

template <class T>
void Boxed<T>::reset() noexcept
{
    value_.reset();
}

template <class T>
bool Boxed<T>::operator==(const Boxed& other) const
{
    if (!value_ || !other.value_)
        return !value_ && !other.value_;
    return *value_ == *other.value_;
}

} // namespace ovra
