#pragma once

#include "platform/FontWeight.h"
#include "themes/ThemeEnums.h"
#include "ui/Font.h"

namespace ovra {

struct OverlayTheme;

// The theme font rule: the theme's font face when it has one, else the system font in its design.
Font themeFont(const OverlayTheme& theme, double size, FontWeight weight = FontWeight::Regular);
// The same rule for countdowns, with the countdown face and design.
Font countdownFont(const OverlayTheme& theme, double size, FontWeight weight = FontWeight::Regular);
FontWeight fontWeight(WeightChoice choice);

} // namespace ovra
