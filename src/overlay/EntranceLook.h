#pragma once

#include "themes/ThemeEnums.h"

namespace ovra {

// How a card starts its entrance and how it gets to rest: one row per `EntranceStyle`.
struct EntranceLook {
    enum class Curve { Spring, EaseOut, Linear };
    double scale = 1;   // the size the content starts at
    double offset = 0;  // points below its place (negative: above)
    double blur = 0;    // starting blur radius, points
    double delay = 0;   // seconds after the play
    double duration = 0; // a spring's perceptual duration, else the plain duration
    double bounce = 0;
    Curve curve = Curve::Linear;

    static const EntranceLook& of(EntranceStyle style);
};

} // namespace ovra
