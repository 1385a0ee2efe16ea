#pragma once

#include "platform/Color.h"
#include "ui/Font.h"
#include "ui/Image.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// Symbol images by the system symbol names ("checkmark", "globe", "calendar.badge.clock", …),
// mapped through one registry onto the symbolic icons of the Adwaita icon theme (installed by
// scripts/setup) and drawn with Qt SVG.
namespace symbols {

// The icon file a name maps to (whether or not it is installed); nothing for unknown names.
std::optional<std::string> fileFor(std::string_view name);
// Every name the registry knows.
std::vector<std::string> names();

// The symbol in an em box of `pointSize` points: a heavier weight thickens the strokes. An unknown
// name or a missing icon gives a null image and logs once per name.
Image render(std::string_view name, double pointSize, Color color, FontWeight weight = FontWeight::Regular,
             double scale = 1);

} // namespace symbols

} // namespace ovra
