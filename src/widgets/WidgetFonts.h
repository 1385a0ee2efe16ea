#pragma once

#include "platform/FontWeight.h"
#include "ui/Font.h"

namespace ovra {

struct OverlayTheme;

// The widgets' one face rule: the theme's named face at that size and weight when it has one, else
// the system font in the theme's design; the countdown face the same with the countdown fields.
namespace WidgetFonts {

Font text(const OverlayTheme& theme, double size, FontWeight weight = FontWeight::Regular);
Font countdown(const OverlayTheme& theme, double size, FontWeight weight = FontWeight::Regular);

} // namespace WidgetFonts

} // namespace ovra
