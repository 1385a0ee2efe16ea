#pragma once

#include "overlay/Urgency.h"
#include "platform/Color.h"
#include "ui/views/Forward.h"

namespace ovra {

// The light behind the card as the start nears: an accent edge glow that swells and breathes in the
// last minute, and at the start a band of light sweeping across the screen in 1.6 s (with a flash
// on a dark theme). Redrawn every frame from a minute before to 8 s after the start while the window
// is live; outside that it shows the look of the moment. Takes no clicks.
View UrgencyLayer(Urgency urgency, Color accent, bool light);

} // namespace ovra
