#include "ui/ContentSlices.h"

#include "ui/PixelBlend.h"
#include "ui/SurfacePool.h"

#include <QRegion>

#include <algorithm>
#include <cstring>
#include <vector>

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

void blendSlices(QImage& target, const ContentSlices& s, const QPoint& at, const QRegion& clip, double opacity,
                 std::optional<std::uint32_t> below)
{
    const int alpha = blendAlpha(opacity);
    if (alpha <= 0 && !below)
        return;
    const bool copies = below && *below == 0 && alpha >= 256; // drawn whole over transparency
    thread_local std::vector<std::uint32_t> run;
    const QRegion area = clip & target.rect() & QRect(at, QSize(s.width(), s.height()));
    const int repeatEnd = s.column + s.columns; // whole-picture columns [column, repeatEnd) repeat
    for (const QRect& r : area)
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto* from = reinterpret_cast<const std::uint32_t*>(s.small.constScanLine(smallRow(s, y - at.y())));
            auto* to = reinterpret_cast<std::uint32_t*>(target.scanLine(y)) + r.left();
            const int x0 = r.left() - at.x(), x1 = x0 + r.width(); // whole-picture columns of this span
            if (below && !copies)
                std::fill_n(to, r.width(), *below);
            // Pixels of the small picture as they stand, at whole-picture columns [a, b).
            auto pictured = [&](int a, int b, int shift) {
                if (a >= b)
                    return;
                std::uint32_t* d = to + (a - x0);
                const std::uint32_t* src = from + a - shift;
                if (copies)
                    std::memcpy(d, src, std::size_t(b - a) * 4);
                else
                    blendPixels(d, src, b - a, alpha);
            };
            pictured(x0, std::min(x1, s.column), 0);
            const int a = std::max(x0, s.column), b = std::min(x1, repeatEnd);
            if (a < b) {
                std::uint32_t* d = to + (a - x0);
                const std::uint32_t pixel = from[s.column];
                if (copies || (below && *below == 0 && pixel == 0)) {
                    std::fill_n(d, b - a, pixel);
                } else if (below) {
                    std::uint32_t one = *below;
                    blendPixels(&one, &pixel, 1, alpha);
                    std::fill_n(d, b - a, one);
                } else if (pixel != 0) {
                    run.assign(std::size_t(b - a), pixel);
                    blendPixels(d, run.data(), b - a, alpha);
                }
            }
            pictured(std::max(x0, repeatEnd), x1, s.columns - 1);
        }
}

} // namespace ovra
