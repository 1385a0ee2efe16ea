#pragma once

#include "platform/FontWeight.h"
#include "ui/Font.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct OverlayTheme;

// The board's texts: the theme's face at that size and weight when it names one, else the system
// font in the theme's design.
Font boardFont(const OverlayTheme& theme, double size, FontWeight weight = FontWeight::Regular);

// A section heading: 11 pt semibold capitals, tracked, half opacity, one line, in the colour around it.
View boardCaption(std::string text, const OverlayTheme& theme);

} // namespace ovra
