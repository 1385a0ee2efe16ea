#pragma once

#include "platform/Color.h"

#include <string>
#include <string_view>

namespace ovra {

struct OverlayTheme;

// A prop look's colour name against the theme: "accent", "accentText", "text", "color1" and
// "color2" (the palette's first two, else the accent) or a hex colour; anything else is the accent.
Color propColor(const std::string& name, const OverlayTheme& theme);
// Whether a stored colour name is one of those roles or "#" and six hex digits (what sanitised looks
// and widget styles keep).
bool isColourName(std::string_view name);

} // namespace ovra
