/*
 * Chooses widget fonts from a theme. An unset face name and an empty one both lead to the system
 * font, and the two functions read separate theme fields.
 */
#include "widgets/WidgetFonts.h"

#include "themes/OverlayTheme.h"

namespace ovra {

Font WidgetFonts::text(const OverlayTheme& theme, double size, FontWeight weight)
{
    if (theme.fontFace && !theme.fontFace->empty())
        return Font::named(*theme.fontFace, size, weight);
    return Font::system(size, weight, theme.font);
}

Font WidgetFonts::countdown(const OverlayTheme& theme, double size, FontWeight weight)
{
    if (theme.countdownFace && !theme.countdownFace->empty())
        return Font::named(*theme.countdownFace, size, weight);
    return Font::system(size, weight, theme.countdownFont);
}

} // namespace ovra
