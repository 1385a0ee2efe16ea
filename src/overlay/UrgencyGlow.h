#pragma once

#include "platform/Color.h"
#include "ui/views/Forward.h"

namespace ovra {

// A glow in `color` at opacity `base`, radius `radius`; with the overlay's urgency it grows toward
// the start (opacity base + c × boost, radius (1 + 0.4 c) × radius) from a minute before until
// 8 s after, redrawn every frame of that window while the window is live.
View UrgencyGlow(View content, Color color, double base, double radius, double boost);

} // namespace ovra
