#pragma once

#include "platform/Color.h"

namespace ovra {

// The colour's hue moved by `shift` (a share of the circle, wrapped into 0 … 1), with its saturation
// and brightness replaced, at opacity 1.
Color hueShifted(const Color& color, double shift, double saturation, double brightness);

} // namespace ovra
