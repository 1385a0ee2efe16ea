#pragma once

#include "platform/MainLoop.h"
#include "ui/views/State.h"

#include <memory>
#include <optional>

namespace ovra {

// The time of a window's background animations: paused time they skip (`shift`, seconds) and,
// while set, the moment they stand still at.
struct BackgroundClock {
    double shift = 0;
    std::optional<SystemTime> stoppedAt;
    // Stands still from `at`; a clock already standing keeps its first instant.
    void stop(SystemTime at)
    {
        if (!stoppedAt)
            stoppedAt = at;
    }
    // The animations' time for a time on the system clock.
    SystemTime at(SystemTime now) const;
    bool operator==(const BackgroundClock&) const = default;
};

// Whether a window or page may redraw. Its owner sets it; views below read it through the
// environment value `windowLiveness`.
class OverlayLiveness : public Observable {
public:
    explicit OverlayLiveness(bool live = false) : live(this, live) {}
    Published<bool> live;
    BackgroundClock clock;
    // Does nothing when unchanged. Going not live stops the clock at the system time; going live
    // again adds the paused span to its shift, so animations go on from where they stood. Main
    // thread only.
    void set(bool value);
    // Always live, for content that must always run.
    static std::shared_ptr<OverlayLiveness> always();
};

// Optional: none means not gated (always live).
extern const EnvironmentKey<std::shared_ptr<OverlayLiveness>> windowLiveness;

} // namespace ovra
