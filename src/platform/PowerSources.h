#pragma once

#include <optional>
#include <string>

namespace ovra {

// The computer's own battery, read from sys/class/power_supply under a root ("/" in the app).
// Plain file reads; any thread.
class PowerSources {
public:
    struct Battery {
        int level = 0;  // percent, 0…100
        bool charging = false;
        bool operator==(const Battery&) const = default;
    };

    explicit PowerSources(std::string root = "/");

    // The first supply by name of type "Battery" that powers the system (scope not "Device") and is
    // present; nothing when there is none.
    std::optional<Battery> internalBattery() const;

private:
    std::string root_;
};

} // namespace ovra
