#pragma once

#include "platform/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

struct Notification {
    std::string name;
    std::optional<std::string> object;
};

// Keeps an observer registered until it is destroyed or disconnected.
using NotificationObserver = Subscription;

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
