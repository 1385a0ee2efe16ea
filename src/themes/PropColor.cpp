#include "themes/PropColor.h"

#include "themes/OverlayTheme.h"

namespace ovra {

Color propColor(const std::string& name, const OverlayTheme& theme)
{
    if (name == "accent")
        return theme.accent;
    if (name == "accentText")
        return theme.accentText;
    if (name == "text")
        return theme.text;
    if (name == "color1")
        return !theme.palette.empty() ? theme.palette[0] : theme.accent;
    if (name == "color2")
        return theme.palette.size() > 1 ? theme.palette[1] : theme.accent;
    return Color::fromHex(name).value_or(theme.accent);
}

} // namespace ovra
