#pragma once

#include "ui/BlurEdges.h"

#include <QImage>

#include <functional>

namespace ovra {

// A Gaussian blur of standard deviation `sigma` pixels, approximated by three separable box passes
// on premultiplied pixels at a reduced resolution when sigma is large, sliced over the shared
// worker pool. The result has the size of the source.
QImage gaussianBlur(const QImage& source, double sigma, BlurEdges edges = BlurEdges::Transparent);

// The same, with `adjust` run on the reduced image after blurring and before it is enlarged (a
// backdrop material tints and saturates there, on a fraction of the pixels).
QImage gaussianBlur(const QImage& source, double sigma, BlurEdges edges, const std::function<void(QImage&)>& adjust);

// The reduction the blur works at for a deviation: 1 (full resolution) to 8.
int blurFactor(double sigma);

// The blur's reduced stage: the source blurred (and adjusted) at 1/blurFactor(sigma) of its size,
// rounded up. Enlarged bilinearly over (0, 0, width × factor, height × factor) it gives the
// gaussianBlur of the source; a caller drawing it straight onto a target skips the full-size image.
QImage reducedBlur(const QImage& source, double sigma, BlurEdges edges, const std::function<void(QImage&)>& adjust);

// The shadow of a premultiplied image: its alpha in `color` (premultiplied ARGB), blurred by
// sigma with transparency outside, in an image `spread` pixels larger on every side.
QImage shadowBlur(const QImage& source, unsigned color, double sigma, int spread);

// That shadow at the blur's reduced size: enlarged bilinearly (the producer frames' resampler)
// over (origin, origin, width × factor, height × factor) of the full-size image, it gives
// shadowBlur's pixels, so a caller can enlarge only the part it draws.
struct ReducedShadow {
    QImage image;
    int factor = 1;
    int origin = 0;
    QSize size; // the full-size shadow's
    QRectF placed() const
    {
        return QRectF(origin, origin, double(image.width()) * factor, double(image.height()) * factor);
    }
};
ReducedShadow reducedShadow(const QImage& source, unsigned color, double sigma, int spread);
QImage enlargedShadow(const ReducedShadow& shadow);

} // namespace ovra
