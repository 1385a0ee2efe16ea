#pragma once

#include <QImage>

namespace ovra {

// A Gaussian blur of standard deviation `sigma` pixels, approximated by three box passes at a
// reduced resolution when sigma is large. The result has the size of the source; pixels outside
// the source count as transparent.
QImage gaussianBlur(const QImage& source, double sigma);

} // namespace ovra
