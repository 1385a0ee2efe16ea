/*
 * Styles a view as a chip, using one outline both for the painted background and for the hit area
 * so that the two can't drift apart.
 */
#include "kit/TriggerChip.h"

#include "kit/ThemeFont.h"
#include "themes/OverlayTheme.h"
#include "ui/views/View.h"

namespace ovra {

View TriggerChip(View content, const OverlayTheme& theme, bool open, bool hovering)
{
    ButtonShape shape = theme.buttonShape;
    auto chip = [shape](Rect r) { return shapeFor(shape, r, 8, 3); };
    // Open wins over hovering, so an open chip stays at 0.18 under the pointer.
    double wash = open ? 0.18 : hovering ? 0.14 : 0.08;
    return content.lineLimit(1)
        .font(themeFont(theme, 12.5, FontWeight::Medium))
        .foreground(theme.text.opacity(0.92))
        .padding(Edge::Horizontal, 10)
        .frame(std::nullopt, 24)
        .background(ShapeView(chip, theme.text.opacity(wash)))
        .contentShape(chip);
}

} // namespace ovra
