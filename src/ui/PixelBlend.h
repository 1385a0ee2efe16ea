#pragma once

// The compositor's own pixel loops for what most frames are made of: cached images landing 1:1 on
// whole device pixels of a premultiplied ARGB target, copied when opaque and drawn source-over
// otherwise (internal to the toolkit). Results are QPainter's for the same draw, within one level
// where QPainter rounds a faded source differently along its own paths.

#include <QImage>

#include <cstdint>

class QPoint;
class QRegion;

namespace ovra {

// A painter opacity as QPainter rounds it (0…256).
int blendAlpha(double opacity);

// Draws `source` (premultiplied ARGB32, or RGB32 as opaque) with its top-left at `at` onto
// `target` (premultiplied ARGB32) within `clip` (target pixels), faded by `opacity`. Large areas
// are shared out on the worker pool.
void blendImage(QImage& target, const QImage& source, const QPoint& at, const QRegion& clip, double opacity);

// The same onto target pixels that all hold `below` (a fill not written yet): those within the
// clip are written, none is read, and the result is what filling them first would give.
void blendImageOnto(QImage& target, const QImage& source, const QPoint& at, const QRegion& clip, double opacity,
                    std::uint32_t below);

// `pixel` written into every target pixel within the region.
void fillPixels(QImage& target, const QRegion& region, std::uint32_t pixel);

// Every pixel of the image made transparent (large ones written past the caches).
void clearPixels(QImage& image);

// Fills and clears of at least this many bytes are written past the caches (streaming stores); 0
// restores the default, half the last-level cache. Returns the size that held before. For tests,
// which reach both ways of writing on any machine.
std::int64_t setStreamedFillBytes(std::int64_t bytes);

// Whether the loops use the CPU's wider vectors (AVX2) where it has them, as they do by default;
// returns the setting before. For tests, which reach the plain loops on any machine.
bool setWideLoops(bool allowed);

// The same with each source pixel weighted by the coverage in `mask` (Alpha8, the size of source).
void blendMasked(QImage& target, const QImage& source, const QImage& mask, const QPoint& at, const QRegion& clip,
                 double opacity);

// One row of that: n premultiplied pixels of `source`, each weighted by its coverage in `mask`
// and by `alpha` (blendAlpha's 0…256), drawn source-over onto `target`.
void blendMaskedPixels(std::uint32_t* target, const std::uint32_t* source, const std::uint8_t* mask, int n, int alpha);

// One row of blendImage: n premultiplied pixels of `source` faded by `alpha` (blendAlpha's 0…256)
// and drawn source-over onto `target`.
void blendPixels(std::uint32_t* target, const std::uint32_t* source, int n, int alpha);

// The same onto pixels that all hold `below`: the target is written, not read, and ends as a fill of
// `below` followed by blendPixels leaves it.
void blendPixelsOnto(std::uint32_t* target, const std::uint32_t* source, int n, int alpha, std::uint32_t below);

// n pixels of one row set to `pixel`, through the caches.
void fillRowPixels(std::uint32_t* target, int n, std::uint32_t pixel);

// `old` when it is a surface of that size nobody else holds, else a new one; its pixels are not
// cleared.
QImage takeSurface(QImage& old, int width, int height);

// `old` cleared to transparent when it is a surface of that size nobody else holds, else a new one.
QImage reuseSurface(QImage& old, int width, int height);

} // namespace ovra
