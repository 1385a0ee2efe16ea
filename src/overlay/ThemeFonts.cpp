#include "overlay/ThemeFonts.h"

#include "themes/OverlayTheme.h"

namespace ovra {

Font themeFont(const OverlayTheme& theme, double size, FontWeight weight)
{
    if (theme.fontFace)
        return Font::named(*theme.fontFace, size, weight);
    return Font::system(size, weight, theme.font);
}

Font countdownFont(const OverlayTheme& theme, double size, FontWeight weight)
{
    if (theme.countdownFace)
        return Font::named(*theme.countdownFace, size, weight);
    return Font::system(size, weight, theme.countdownFont);
}

FontWeight fontWeight(WeightChoice choice)
{
    switch (choice) {
    case WeightChoice::thin: return FontWeight::Thin;
    case WeightChoice::light: return FontWeight::Light;
    case WeightChoice::regular: return FontWeight::Regular;
    case WeightChoice::medium: return FontWeight::Medium;
    case WeightChoice::semibold: return FontWeight::Semibold;
    case WeightChoice::bold: return FontWeight::Bold;
    case WeightChoice::heavy: return FontWeight::Heavy;
    case WeightChoice::black: return FontWeight::Black;
    }
    return FontWeight::Bold;
}

} // namespace ovra
