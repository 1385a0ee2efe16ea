#pragma once

#include "platform/Color.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

struct OverlayTheme;

// The fixed palette of note colours: keys (what a note's `color` holds), display names, values and
// the card background a colour gets under a theme.
namespace BoardPalette {

// (key, display name) in the order colour choices are listed; "default" first.
const std::vector<std::pair<std::string, std::string>>& names();
// The sRGB components of a key (exact, case included); none for "default" and unknown keys.
std::optional<std::array<double, 3>> rgb(const std::string& key);
// The same as an opaque colour.
std::optional<Color> color(const std::string& key);
// The card background of a note of that colour under the theme.
Color plate(const std::string& key, const OverlayTheme& theme);
// The display name; an unknown key is shown as itself.
std::string label(const std::string& key);

} // namespace BoardPalette
} // namespace ovra
