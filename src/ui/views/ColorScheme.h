#pragma once

#include "ui/views/State.h"

namespace ovra {

enum class ColorScheme { Light, Dark };

// The scheme views draw in, set by whoever owns the window (the theme's appearance); carried into
// isolated hosts.
extern const EnvironmentKey<ColorScheme> colorScheme;

} // namespace ovra
