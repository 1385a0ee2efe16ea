/*
 * Turns a stored colour name into a theme's colour, with the accent standing in whenever the name
 * can't be resolved, and tells which names may be stored.
 */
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
    // A palette of one colour gives color1 that colour and color2 the accent.
    if (name == "color2")
        return theme.palette.size() > 1 ? theme.palette[1] : theme.accent;
    return Color::fromHex(name).value_or(theme.accent);
}

bool isColourName(std::string_view name)
{
    for (std::string_view role : {"accent", "text", "color1", "color2", "accentText"})
        if (name == role)
            return true;
    // The length is tested first, so name[0] is never read from an empty name; "#fff" is refused.
    if (name.size() != 7 || name[0] != '#')
        return false;
    for (char c : name.substr(1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace ovra
