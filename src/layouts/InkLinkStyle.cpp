/*
 * Makes a button style that owns a copy of the theme, taking the pressed state from the button's
 * configuration and keeping the hover state itself.
 */
#include "layouts/InkLinkStyle.h"

#include "kit/ThemeFont.h"
#include "themes/OverlayTheme.h"
#include "ui/views/View.h"

namespace ovra {

ButtonStyle InkLinkStyle(const OverlayTheme& theme)
{
    return [theme](const ButtonConfiguration& c) {
        // The component's scope holds the hover flag, so each link brightens on its own; the
        // rectangular content shape makes the gaps between letters respond too.
        return Component("InkLinkStyle.Link", [c, theme](Scope& scope) {
            auto hovering = scope.state(false);
            return c.label.font(themeFont(theme, 20 * theme.buttonScale))
                .foreground(theme.text.opacity(hovering.get() ? 1 : 0.7))
                .padding(EdgeInsets{10, 0, 10, 0})
                .contentShape([](Rect r) { return Path::rect(r); })
                .onHover([hovering](bool h) { hovering.set(h); })
                .opacity(c.pressed ? 0.6 : 1);
        });
    };
}

} // namespace ovra
