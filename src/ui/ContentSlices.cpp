#include "ui/ContentSlices.h"

#include "ui/SurfacePool.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// The small picture's row that stands for the whole one's row y.
int smallRow(const ContentSlices& s, int y)
{
    if (y < s.row)
        return y;
    return y < s.row + s.rows ? s.row : y - (s.rows - 1);
}

} // namespace

QImage expandedSlices(const ContentSlices& s)
{
    const int w = s.width(), h = s.height();
    // Every pixel is written below.
    QImage image = SurfacePool::take(w, h);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    const int right = s.small.width() - s.column - 1; // columns after the repeated one
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(s.small.constScanLine(smallRow(s, y)));
        auto* to = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        std::memcpy(to, from, std::size_t(s.column) * 4);
        std::fill_n(to + s.column, s.columns, from[s.column]);
        std::memcpy(to + s.column + s.columns, from + s.column + 1, std::size_t(right) * 4);
    }
    return image;
}

} // namespace ovra
