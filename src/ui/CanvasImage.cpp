/*
 * Paints a callback's drawing, given in points, into a new surface and wraps the pixels as an
 * image that remembers its scale.
 */
#include "ui/CanvasImage.h"

#include "ui/Canvas.h"
#include "ui/Image.h"
#include "ui/QtBridge.h"

#include <QPainter>

#include <algorithm>

namespace ovra {

Image drawnImage(int pixelWidth, int pixelHeight, double scale, const std::function<void(Canvas&)>& draw)
{
    QImage image = makeSurface(std::max(1, pixelWidth), std::max(1, pixelHeight));
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        // Sized from the clamped surface: 0 × 0 pixels at scale 2 still gives 0.5 × 0.5 points.
        Canvas canvas(p, Size{image.width() / scale, image.height() / scale});
        draw(canvas);
    }
    return Image(image, scale);
}

} // namespace ovra
