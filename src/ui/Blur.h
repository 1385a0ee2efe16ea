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

} // namespace ovra
