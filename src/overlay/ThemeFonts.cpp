#include "overlay/ThemeFonts.h"

#include "themes/OverlayTheme.h"

namespace ovra {

Font countdownFont(const OverlayTheme& theme, double size, FontWeight weight)
{
    if (theme.countdownFace)
        return Font::named(*theme.countdownFace, size, weight);
    return Font::system(size, weight, theme.countdownFont);
}

FontWeight fontWeight(WeightChoice choice)
{
    switch (choice) {
    case WeightChoice::Thin: return FontWeight::Thin;
    case WeightChoice::Light: return FontWeight::Light;
    case WeightChoice::Regular: return FontWeight::Regular;
    case WeightChoice::Medium: return FontWeight::Medium;
    case WeightChoice::Semibold: return FontWeight::Semibold;
    case WeightChoice::Bold: return FontWeight::Bold;
    case WeightChoice::Heavy: return FontWeight::Heavy;
    case WeightChoice::Black: return FontWeight::Black;
    }
    return FontWeight::Bold;
}

} // namespace ovra
