/*
 * Turns an OverlayTheme's settings into fonts, weights, button outlines and a light-or-dark answer
 * for the views to draw with, and holds no state of its own.
 */
#include "kit/ThemeFont.h"

#include "themes/OverlayTheme.h"

namespace ovra {

Font themeFont(const OverlayTheme& theme, double size, FontWeight weight)
{
    // A face that is set but empty counts as no face. Only the system branch passes on theme.font,
    // so a custom face ignores that design.
    if (theme.fontFace && !theme.fontFace->empty())
        return Font::named(*theme.fontFace, size, weight);
    return Font::system(size, weight, theme.font);
}

Font themeSystemFont(const OverlayTheme& theme, double size, FontWeight weight)
{
    return Font::system(size, weight, theme.font);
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
    // Reached only by a value outside the enumerators, since each case above returns.
    return FontWeight::Bold;
}

Path shapeFor(ButtonShape shape, Rect r, double roundedRadius, double squareRadius)
{
    switch (shape) {
    case ButtonShape::Pill: return Path::capsule(r);
    case ButtonShape::Rounded: return Path::roundedRect(r, roundedRadius, true);
    case ButtonShape::Square: return Path::roundedRect(r, squareRadius, true);
    }
    // As above, an out-of-range shape still gets an outline, here the pill's.
    return Path::capsule(r);
}

bool isLightTheme(const OverlayTheme& theme) { return luminance(theme.text) < 0.5; }

Color systemRed() { return Color::rgb(1, 0.231, 0.188); }
Color systemGreen() { return Color::rgb(0.204, 0.78, 0.349); }
Color systemOrange() { return Color::rgb(1, 0.584, 0); }

} // namespace ovra
