#pragma once

// The overlay scenes' thirty sparks: small round layers that rise and fall and fade, each a little
// after the one before, so a frame moves and fades many layers without redrawing their contents.

#include "ui/Layer.h"

#include <vector>

namespace ovra::bench {

// Adds the sparks to `root`, their animations starting at `t0`, and returns them.
std::vector<LayerRef> addSparks(Layer& root, double t0);

} // namespace ovra::bench
