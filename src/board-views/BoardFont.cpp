/*
 * Gives the board's texts their font by passing theme, size and weight on to themeFont, and builds
 * its section headings on the same path.
 */
#include "board-views/BoardFont.h"

#include "kit/ThemeFont.h"
#include "ui/views/View.h"

namespace ovra {

Font boardFont(const OverlayTheme& theme, double size, FontWeight weight) { return themeFont(theme, size, weight); }

View boardCaption(std::string text, const OverlayTheme& theme)
{
    return Text(std::move(text))
        .font(boardFont(theme, 11, FontWeight::Semibold))
        .textCase(TextCase::Upper)
        .tracking(1)
        .opacity(0.5)
        .lineLimit(1);
}

} // namespace ovra
