#pragma once

#include "platform/NotificationCenter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

// Notifications between this user's processes, as signals on the D-Bus session bus: member "Posted"
// of interface com.quillmore.ovra.Notifications on /com/quillmore/ovra, carrying the name and the
// object as arguments. Only signals whose sender runs as this user are delivered; observers run on the
// main loop's thread. The bus connection has a thread of its own, so any main loop will do. Without a
// session bus, posting and observing do nothing (the log says so once).
class DistributedNotifications {
public:
    using Callback = NotificationCenter::Callback;
    using UidLookup = std::function<std::optional<uint32_t>(const std::string& sender)>;

    struct Options {
        // A bus address; the session bus when empty.
        std::optional<std::string> busAddress;
        // Who a sender is; the bus's GetConnectionUnixUser, asked without waiting, when empty. Tests
        // inject one.
        UidLookup uidLookup;
    };

    static DistributedNotifications& shared();

    DistributedNotifications();
    explicit DistributedNotifications(Options options);
    ~DistributedNotifications();
    DistributedNotifications(const DistributedNotifications&) = delete;
    DistributedNotifications& operator=(const DistributedNotifications&) = delete;

    bool connected() const;

    // Returns once the bus has the signal. Observers ask the bus who a sender is when it joins;
    // destruction within a moment of joining, after a post, waits out that moment.
    void post(const std::string& name, std::optional<std::string> object = std::nullopt);
    // Returns once the bus routes the name's signals here.
    NotificationObserver observe(std::string name, Callback callback);

private:
    struct Bus;
    std::shared_ptr<NotificationCenter> local_ = std::make_shared<NotificationCenter>();
    std::unique_ptr<Bus> bus_;
};

} // namespace ovra
