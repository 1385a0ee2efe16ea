#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>

namespace ovra::onboarding {

// One theme of the setup's grid: its picture with a selection border, and its name. The border,
// the name and the font come from the screen theme, not from the theme offered.
struct ThemeTile {
    OverlayTheme theme;    // offered
    OverlayTheme current;  // the screen theme
    bool selected = false;
    std::function<void()> pick;

    static constexpr double width = 176;
    static constexpr double height = 110;
    static constexpr double hoverScale = 1.03;

    View body() const;
};

} // namespace ovra::onboarding
