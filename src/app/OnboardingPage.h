#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <string>
#include <vector>

namespace ovra {

// The plain setup page shown until the setup screens exist: what is connected (else why nothing is,
// with the button that connects the calendars on this computer), "Test the overlay", "Later", and
// "Done", which closes setup for good.
struct OnboardingPage {
    std::vector<std::string> connected;  // the accounts' names
    std::string notConnected;            // with no account: why
    std::function<void()> onUseLocalCalendars;
    OverlayTheme theme;
    std::function<void()> onTryIt;
    std::function<void()> onLater;
    std::function<void()> onDone;

    View body() const;
};

} // namespace ovra
