#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ovra {

struct Notification {
    std::string name;
    std::optional<std::string> object;
};

// Keeps an observer registered; removes it on destruction or remove().
class [[nodiscard]] NotificationObserver {
public:
    NotificationObserver() = default;
    explicit NotificationObserver(std::function<void()> remove) : remove_(std::move(remove)) {}
    NotificationObserver(NotificationObserver&& other) noexcept : remove_(std::exchange(other.remove_, {})) {}
    NotificationObserver& operator=(NotificationObserver&& other) noexcept;
    NotificationObserver(const NotificationObserver&) = delete;
    NotificationObserver& operator=(const NotificationObserver&) = delete;
    ~NotificationObserver() { remove(); }

    void remove();

private:
    std::function<void()> remove_;
};

// Notifications within this process. Observers run on the main loop's thread: at once when posted
// there, soon after when posted from another thread. An observer removed during a delivery isn't
// called after its removal; one added during a delivery waits for the next post.
class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& shared();

    NotificationObserver observe(std::string name, Callback callback);
    void post(std::string name, std::optional<std::string> object = std::nullopt);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace ovra
