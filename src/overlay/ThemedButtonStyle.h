#pragma once

#include "ui/views/Forward.h"

namespace ovra {

struct OverlayTheme;

// The overlay's large buttons in the theme's font, colours and shape, in one of three roles:
// primary (primary, not subtle), subtle (primary and subtle), secondary (not primary). Hover
// brightens and grows, a press shrinks; a primary button glows and pulses in the last minute before
// a meeting when the overlay publishes its urgency. The button's frame goes out under the scene's
// avoid key.
ButtonStyle ThemedButtonStyle(const OverlayTheme& theme, bool primary, bool subtle);

// The join pulse at a moment, t seconds before the start (negative after): the shadow's opacity,
// its radius and the face's scale.
struct JoinPulse {
    double shadowOpacity = 0;
    double shadowRadius = 10;
    double scale = 1;
    static JoinPulse at(double secondsToStart, double extraTime);
};

} // namespace ovra
