#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"

#include <string>

namespace ovra::onboarding {

// The sign-in step's two cards: read the calendars only, or also change them.
struct AccessChoice {
    OverlayTheme theme;
    Binding<bool> edit;  // "calendarEditing"

    View body() const;
    View option(bool value, std::string title, std::string detail) const;
};

} // namespace ovra::onboarding
