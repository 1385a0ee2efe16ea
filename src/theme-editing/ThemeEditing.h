#pragma once

namespace ovra {

// Puts the Appearance page and the theme rules section into the menu's slots.
namespace ThemeEditing {
void install();
// Makes a deletion still in its undo window final, so its picture file doesn't outlive the process.
void finishPending();
} // namespace ThemeEditing

} // namespace ovra
