#include "music/SpotifyControlStyle.h"

#include "themes/OverlayTheme.h"
#include "ui/Path.h"
#include "ui/views/Button.h"
#include "ui/views/Component.h"
#include "ui/views/Shapes.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "ui/views/ViewAnimation.h"

namespace ovra {

SpotifyButtonLook spotifyControlLook(bool ring, bool pressed, bool hovering)
{
    SpotifyButtonLook look;
    if (ring)
        look.fill = pressed ? 0.24 : hovering ? 0.13 : 0;
    else
        look.brightness = hovering ? 0.08 : 0;
    look.scale = pressed ? 0.86 : hovering ? 1.06 : 1;
    return look;
}

SpotifyButtonLook spotifyRowLook(bool pressed, bool hovering)
{
    return {pressed ? 0.16 : hovering ? 0.09 : 0, 0, pressed ? 0.98 : 1};
}

ButtonStyle SpotifyControlStyle(const OverlayTheme& theme, bool ring)
{
    Color text = theme.text;
    return [text, ring](const ButtonConfiguration& c) {
        View label = c.label;
        bool pressed = c.pressed;
        return Component("SpotifyControl", [label, pressed, text, ring](Scope& s) {
            auto hovering = s.state(false);
            SpotifyButtonLook look = spotifyControlLook(ring, pressed, *hovering);
            View shown = ring ? label.background(Circle(Paint(text.opacity(look.fill)))) : label;
            return shown.brightness(look.brightness)
                .scaleEffect(look.scale)
                .animation(ViewAnimation::springy(Spring::withResponse(0.18, 0.6)), pressed)
                .animation(ViewAnimation::easeOut(0.12), *hovering)
                .onHover([hovering](bool inside) { hovering.set(inside); });
        });
    };
}

ButtonStyle SpotifyRowStyle(const OverlayTheme& theme)
{
    Color text = theme.text;
    return [text](const ButtonConfiguration& c) {
        View label = c.label;
        bool pressed = c.pressed;
        return Component("SpotifyRow", [label, pressed, text](Scope& s) {
            auto hovering = s.state(false);
            SpotifyButtonLook look = spotifyRowLook(pressed, *hovering);
            // At rest the row has no background: a clear shape would still be a layer of each row.
            View fill = look.fill > 0 ? RoundedRectangle(6, Paint(text.opacity(look.fill))) : EmptyView();
            return label.background(fill)
                .scaleEffect(look.scale)
                .animation(ViewAnimation::springy(Spring::withResponse(0.18, 0.7)), pressed)
                .onHover([hovering](bool inside) { hovering.set(inside); });
        });
    };
}

} // namespace ovra
