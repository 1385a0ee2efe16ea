#pragma once

#include "platform/Geometry.h"
#include "ui/views/Forward.h"

namespace ovra {

class Canvas;

// A cathode-ray-tube look over the whole overlay: scanlines, RGB stripes, a vignette and, while
// `animate`, a faint flicker: run by the compositor as a looping key-frame animation in a live
// window, else redrawn every frame at the application clock. Takes no input.
View CRTLayer(bool animate, bool live);

namespace CRT {
// The static part, w × h points.
void drawStatic(Canvas& canvas, Size size);
// The flicker's opacity at t seconds: 0.012 … 0.024.
double flicker(double t);
} // namespace CRT

} // namespace ovra
