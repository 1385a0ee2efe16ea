#pragma once

#include "kit/ThemeFont.h"
#include "platform/FontWeight.h"
#include "themes/ThemeEnums.h"
#include "ui/Font.h"

namespace ovra {

struct OverlayTheme;

// The theme font rule (`themeFont`) for countdowns, with the countdown face and design.
Font countdownFont(const OverlayTheme& theme, double size, FontWeight weight = FontWeight::Regular);

} // namespace ovra
