#pragma once

#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

// Shown once a calendar account is signed in: the app is set up, which account and how many
// calendars are connected, the next meeting, and "Got it".
struct WelcomeCard {
    std::optional<std::string> email;
    int calendarCount = 0;
    std::optional<Meeting> next;
    OverlayTheme theme;
    std::function<void()> onDone;

    View body() const;
    // "Connected to … · N calendars".
    std::string connected() const;
    // "Next meeting: … at … (in 2 hours)", or that there is none in the next 24 hours.
    std::string nextLine(SystemTime now) const;
};

} // namespace ovra
