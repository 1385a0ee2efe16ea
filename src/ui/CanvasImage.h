#pragma once

#include <functional>

namespace ovra {

class Canvas;
class Image;

// A transparent picture of pixelWidth × pixelHeight pixels at `scale` pixels per point, painted by
// `draw` on a canvas in points, antialiased as layers draw. Any thread.
Image drawnImage(int pixelWidth, int pixelHeight, double scale, const std::function<void(Canvas&)>& draw);

} // namespace ovra
