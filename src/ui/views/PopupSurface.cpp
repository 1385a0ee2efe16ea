/*
 * Builds the card drawn behind popups as a stack of shapes, back to front, with one corner radius
 * for all of them. surfaceTint decides whether the palette adds a colour. PopupSurface then mixes
 * that tint with the text colour at low opacities, in one recipe for solid surfaces and another
 * for glass.
 */
#include "ui/views/PopupSurface.h"

#include <algorithm>

namespace ovra {

std::optional<Color> surfaceTint(const Color& text, const std::vector<Color>& palette)
{
    if (palette.empty())
        return std::nullopt;
    const Color& first = palette.front();
    // A tint is kept when it sits across the 0.5 luminance line from the text: with black text
    // (0), a first colour of luminance 0.8 is returned and one of 0.3 is not.
    bool firstLight = luminance(first) >= 0.5;
    bool textDark = luminance(text) < 0.5;
    if (firstLight == textDark)
        return first;
    return std::nullopt;
}

View PopupSurface(const PopupLook& look)
{
    double radius = look.squareButtons ? 5 : 12;
    auto shape = [radius](Rect r) { return Path::roundedRect(r, radius, true); };
    // The border is stroked inside the frame: inset by half its width.
    auto border = [radius](Rect r) { return Path::roundedRect(r.insetBy(0.5, 0.5), std::max(0.0, radius - 0.5), true); };
    StrokeStyle line;
    line.width = 1;
    line.cap = LineCap::Butt;
    line.join = LineJoin::Miter;
    line.miterLimit = 10;
    bool textDark = luminance(look.text) < 0.5;
    auto tint = surfaceTint(look.text, look.palette);
    Views layers;
    if (!look.glass) {
        // The nearly opaque base goes in first because later layers draw over it; the glass recipe
        // leaves it out, so what lies behind can show through.
        layers.push_back(ShapeView(shape, Color::white(textDark ? 0.985 : 0.085)));
        if (tint)
            layers.push_back(ShapeView(shape, tint->opacity(textDark ? 0.35 : 0.45)));
        layers.push_back(ShapeView(shape, look.text.opacity(0.035)));
        layers.push_back(ShapeView(border, Paint(), line, look.text.opacity(0.12)));
    } else {
        if (tint)
            layers.push_back(ShapeView(shape, tint->opacity(0.28)));
        layers.push_back(ShapeView(shape, look.text.opacity(0.05)));
        layers.push_back(ShapeView(border, Paint(), line, look.text.opacity(0.2)));
    }
    return ZStack(std::move(layers));
}

} // namespace ovra
