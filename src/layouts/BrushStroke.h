#pragma once

#include "platform/Geometry.h"
#include "ui/Path.h"

namespace ovra {

// A calligrapher's stroke: thickest near the top, tapering and fraying downward, with a slow sway.
// A fixed 98-point polygon computed from the rectangle (it may sway past its sides).
struct BrushStroke {
    static constexpr int samples = 49;
    static Path path(Rect in);
};

} // namespace ovra
