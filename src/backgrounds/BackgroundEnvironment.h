#pragma once

#include "ui/views/OverlayLiveness.h"
#include "ui/views/State.h"

#include <optional>
#include <string>

namespace ovra {

// The pausable time base of every background in a window; absent outside overlay windows.
extern const EnvironmentKey<std::optional<BackgroundClock>> backgroundClock;
// The key of the shader knobs a background applies (absent: the theme's id).
extern const EnvironmentKey<std::optional<std::string>> shaderKnobsKey;

} // namespace ovra
