#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"

#include <span>

namespace ovra {

class Canvas;

// Strokes the polyline through `points` (the canvas's current coordinates), `width` points wide,
// with round joins and caps, as Canvas::stroke draws it within a few levels. On a canvas that only
// moves and scales evenly, a thin line is rasterised here from each pixel's distance to the
// nearest segment, a fraction of what the painter's stroker and outline fill cost; otherwise it
// goes through Canvas::stroke. Fewer than two points draw nothing.
void strokePolyline(Canvas& canvas, std::span<const Point> points, double width, Color color);

} // namespace ovra
