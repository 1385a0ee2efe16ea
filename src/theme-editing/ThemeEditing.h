#pragma once

namespace ovra {

// Puts the Appearance page and the theme rules section into the menu's slots.
namespace ThemeEditing {
void install();
} // namespace ThemeEditing

} // namespace ovra
