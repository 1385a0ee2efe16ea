/*
 * Builds a button style as a function that dresses the label anew for each button state, with one
 * rounded shape serving as fill, border and click area.
 */
#include "overlay/JoinSystemButtonStyle.h"

#include "kit/ThemeFont.h"
#include "themes/OverlayTheme.h"
#include "ui/views/View.h"

namespace ovra {

ButtonStyle JoinSystemButtonStyle(const OverlayTheme& theme, bool subtle)
{
    // Copied out of the theme, because the returned function can outlive the reference.
    Color accent = theme.accent, accentText = theme.accentText, text = theme.text;
    Font font = themeSystemFont(theme, 13, FontWeight::Medium);
    auto shape = [](Rect r) { return Path::roundedRect(r, 6, true); };
    return [=](const ButtonConfiguration& c) {
        // A disabled button never shows the pressed look; it is only dimmed.
        bool pressed = c.pressed && c.enabled;
        View face = c.label.font(font).padding(EdgeInsets{4, 10, 4, 10});
        if (subtle)
            face = face.foreground(text)
                       .background(ShapeView(shape, text.opacity(pressed ? 0.16 : 0.08)))
                       .overlay(StrokeBorder(shape, text.opacity(0.18)));
        else
            face = face.foreground(accentText).background(ShapeView(shape, pressed ? accent.opacity(0.85) : accent));
        return face.opacity(c.enabled ? 1 : 0.4).contentShape(shape);
    };
}

} // namespace ovra
