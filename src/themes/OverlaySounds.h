#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// The overlay's sound names: what a theme may carry as its sound.
namespace OverlaySounds {

// The synthesised chime presets, in preset order.
const std::vector<std::string>& chimes();
// The system sound names offered alongside them.
const std::vector<std::string>& system();

// A chime preset, a system sound, or "asset:" and an asset id (4 to 24 letters, digits or "-").
bool isKnown(std::string_view name);

// Whether the text is an asset id: 4 to 24 characters, each a letter, a digit or "-".
bool isAssetID(std::string_view id);

} // namespace OverlaySounds

} // namespace ovra
