#pragma once

#include "platform/Color.h"

namespace ovra {

// A colour as hue (a share of the circle, 0 … 1), saturation and brightness, in doubles: no rounding
// on the way there and back.
struct HSB {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
    bool operator==(const HSB&) const = default;
};

// The colour's components held in 0 … 1; a grey has hue 0.
HSB hsb(const Color& color);
// Opacity 1. The hue wraps into 0 … 1, saturation and brightness are held in 0 … 1, and a value
// that isn't finite counts as 0.
Color fromHSB(double hue, double saturation, double brightness);
inline Color fromHSB(const HSB& c) { return fromHSB(c.hue, c.saturation, c.brightness); }

// The colour's hue moved by `shift` (a share of the circle, wrapped into 0 … 1), with its saturation
// and brightness replaced, at opacity 1.
Color hueShifted(const Color& color, double shift, double saturation, double brightness);

} // namespace ovra
