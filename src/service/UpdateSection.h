#pragma once

#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

class Updater;

// The settings page's "Updates" section: the running version, a status line that follows the
// updater, and one control (a spinner while checking, "What's new" for a newer version, else
// "Check now" while updates are available). It keeps no state of its own. Main thread.
struct UpdateSection {
    OverlayTheme theme;
    Updater* updater = nullptr;

    View body() const;

    // The status line's text (without the dot a recent update adds).
    static std::string status(const Updater& updater, SystemTime now);
    // When the last check was: the time alone today, else the weekday and the time.
    static std::string checked(SystemTime date, SystemTime now);
};

} // namespace ovra
