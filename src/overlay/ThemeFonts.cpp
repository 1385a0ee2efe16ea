/*
 * Picks a countdown's font: the theme's named face if it has one, else the system font in the
 * theme's design.
 */
#include "overlay/ThemeFonts.h"

#include "themes/OverlayTheme.h"

namespace ovra {

Font countdownFont(const OverlayTheme& theme, double size, FontWeight weight)
{
    if (theme.countdownFace)
        return Font::named(*theme.countdownFace, size, weight);
    return Font::system(size, weight, theme.countdownFont);
}

} // namespace ovra
