#include "ui/ContentSlices.h"

#include "ui/PixelBlend.h"
#include "ui/QtBridge.h"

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

void findPlainRuns(ContentSlices& s)
{
    const int w = s.small.width();
    s.plain.resize(std::size_t(s.small.height()));
    for (int y = 0; y < s.small.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(s.small.constScanLine(y));
        const std::uint32_t pixel = line[s.column];
        int a = s.column, b = s.column + 1;
        while (a > 0 && line[a - 1] == pixel)
            --a;
        while (b < w && line[b] == pixel)
            ++b;
        s.plain[std::size_t(y)] = {a, b};
    }
}

QImage expandedSlices(const ContentSlices& s)
{
    const int w = s.width(), h = s.height();
    // Every pixel is written below.
    QImage image = makeUnclearedSurface(w, h);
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
    uchar* const bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    for (const QRect& r : area) {
        int above = -1; // the small row the span above was drawn from onto `below`
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* to = reinterpret_cast<std::uint32_t*>(bits + y * stride) + r.left();
            const int sy = smallRow(s, y - at.y());
            // Onto one colour, a span drawn from the same small row as the span above is that span
            // again (the repeated rows of the middle).
            if (sy == above) {
                std::memcpy(to, bits + (y - 1) * stride + std::size_t(r.left()) * 4, std::size_t(r.width()) * 4);
                continue;
            }
            above = below ? sy : -1;
            const int x0 = r.left() - at.x(), x1 = x0 + r.width(); // whole-picture columns of this span
            const auto* from = reinterpret_cast<const std::uint32_t*>(s.small.constScanLine(sy));
            // The whole picture's columns [first, last) hold the small row's plain run.
            const int first = s.plain.empty() ? s.column : s.plain[std::size_t(sy)].first;
            const int last = (s.plain.empty() ? s.column + 1 : s.plain[std::size_t(sy)].second) + s.columns - 1;
            // The three spans below cover the row, so onto one colour each is drawn without filling it first.
            const bool onto = below && !copies && first <= last;
            if (below && !copies && !onto)
                fillRowPixels(to, r.width(), *below);
            // Pixels of the small picture as they stand, at whole-picture columns [a, b).
            auto pictured = [&](int a, int b, int shift) {
                if (a >= b)
                    return;
                std::uint32_t* d = to + (a - x0);
                const std::uint32_t* src = from + a - shift;
                if (copies)
                    std::memcpy(d, src, std::size_t(b - a) * 4);
                else if (onto)
                    blendPixelsOnto(d, src, b - a, alpha, *below);
                else
                    blendPixels(d, src, b - a, alpha);
            };
            pictured(x0, std::min(x1, first), 0);
            const int a = std::max(x0, first), b = std::min(x1, last);
            if (a < b) {
                std::uint32_t* d = to + (a - x0);
                const std::uint32_t pixel = from[s.column];
                if (copies || (below && *below == 0 && pixel == 0)) {
                    fillRowPixels(d, b - a, pixel);
                } else if (below) {
                    std::uint32_t one = *below;
                    blendPixels(&one, &pixel, 1, alpha);
                    fillRowPixels(d, b - a, one);
                } else if (pixel != 0) {
                    run.assign(std::size_t(b - a), pixel);
                    blendPixels(d, run.data(), b - a, alpha);
                }
            }
            pictured(std::max(x0, last), x1, s.columns - 1);
        }
    }
}

} // namespace ovra
