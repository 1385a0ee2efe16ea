#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace ovra {

class SignalCore;

// One connection to a Signal. Destroying it (or disconnect()) removes the slot; it may outlive the
// signal, and it may be destroyed from inside the slot it holds.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { disconnect(); }

    void disconnect();
    bool connected() const;

private:
    friend class SignalCore;
    Subscription(std::weak_ptr<SignalCore> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}

    std::weak_ptr<SignalCore> core_;
    std::uint64_t id_ = 0;
};

// The untyped part of Signal<Args...>, kept out of line so the template stays a thin wrapper.
class SignalBase {
public:
    SignalBase(const SignalBase&) = delete;
    SignalBase& operator=(const SignalBase&) = delete;

    bool empty() const;
    std::size_t size() const;

protected:
    SignalBase();
    ~SignalBase();
    Subscription connectSlot(std::shared_ptr<void> slot);
    void emitSlots(void (*call)(void* slot, void* arguments), void* arguments) const;

private:
    std::shared_ptr<SignalCore> core_;
};

// A list of slots called in the order they connected. An emission calls the slots connected when it
// began that are still connected when their turn comes: a slot connected meanwhile waits for the next
// emission, one disconnected meanwhile isn't called again, and the signal may be destroyed by a slot
// (the rest of that emission is dropped). Connecting, disconnecting and emitting may happen on any
// thread; a slot runs on the emitting thread.
template<typename... Args>
class Signal : public SignalBase {
public:
    using Slot = std::function<void(Args...)>;

    Signal() = default;

    Subscription connect(Slot slot) { return connectSlot(std::make_shared<Slot>(std::move(slot))); }

    void send(Args... args) const
    {
        auto arguments = std::forward_as_tuple(args...);
        emitSlots(
            [](void* slot, void* packed) {
                std::apply(*static_cast<Slot*>(slot), *static_cast<decltype(arguments)*>(packed));
            },
            &arguments);
    }
    void operator()(Args... args) const { send(args...); }
};

} // namespace ovra
