#pragma once

// The built-in themes as tests and benchmarks draw with them: untouched by any settings.

#include "themes/OverlayTheme.h"

#include <string>

namespace ovra::testing {

// The designed or minimal theme with this id (minimal ones at dim 0.45), resolved; throws
// std::invalid_argument for an id that names neither.
OverlayTheme preset(const std::string& id);

} // namespace ovra::testing
