#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <string>
#include <vector>

namespace ovra {

// The plain setup page shown until the setup screens exist: what is connected, "Test the overlay",
// "Later", and "Done", which closes setup for good.
struct OnboardingPage {
    std::vector<std::string> connected;  // the accounts' names
    OverlayTheme theme;
    std::function<void()> onTryIt;
    std::function<void()> onLater;
    std::function<void()> onDone;

    View body() const;
};

} // namespace ovra
