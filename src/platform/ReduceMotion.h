#pragma once

#include "platform/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

// The desktop's choice to reduce motion. GNOME's org.gnome.desktop.interface enable-animations,
// read through the settings portal (org.freedesktop.portal.Settings) where the session bus offers
// one; without a portal, or without that key, animations stay on. The answer is kept here and
// followed through the portal's SettingChanged, so reading it is cheap enough for every evaluation.
// The bus connection has a thread of its own; the value changes and listeners run on the main loop.
class ReduceMotion {
public:
    struct Options {
        // A bus address; the session bus when empty.
        std::optional<std::string> busAddress;
    };

    // The application's, on the session bus.
    static ReduceMotion& shared();

    ReduceMotion();
    explicit ReduceMotion(Options options);
    ~ReduceMotion();
    ReduceMotion(const ReduceMotion&) = delete;
    ReduceMotion& operator=(const ReduceMotion&) = delete;

    // Whether motion should be reduced: false until the portal has answered, and without one.
    bool isOn() const;
    // Runs the observer on the main loop with the new answer each time isOn() changes, until the
    // subscription goes.
    Subscription observe(std::function<void(bool reduce)> observer);

private:
    struct State;
    struct Bus;
    std::shared_ptr<State> state_;
    std::unique_ptr<Bus> bus_;
};

} // namespace ovra
