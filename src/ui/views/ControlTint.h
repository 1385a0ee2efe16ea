#pragma once

#include "platform/Color.h"
#include "ui/views/State.h"

#include <optional>

namespace ovra {

// The colour text fields and editors take for their selection; none: the system blue.
extern const EnvironmentKey<std::optional<Color>> controlTint;

} // namespace ovra
