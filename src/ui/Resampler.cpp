#include "ui/Resampler.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ovra {

namespace {

// Rows of at least this many pixels in all are worth sharing out.
constexpr int parallelPixels = 64 * 1024;

// Every channel × f/255, rounded.
inline std::uint32_t fade(std::uint32_t p, std::uint32_t f)
{
    std::uint32_t rb = (p & 0xff00ff) * f + 0x800080;
    rb = ((rb + ((rb >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
    std::uint32_t ag = ((p >> 8) & 0xff00ff) * f + 0x800080;
    ag = (ag + ((ag >> 8) & 0xff00ff)) & 0xff00ff00;
    return rb | ag;
}

// Premultiplied source-over.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d) { return s + fade(d, 255 - (s >> 24)); }

// Where each target column samples: the left source column and the weight of the right one.
struct Columns {
    std::vector<int> index;
    std::vector<std::uint64_t> weight;
};

Columns columns(int first, int count, double origin, double step, int sourceWidth)
{
    Columns c;
    c.index.resize(count);
    c.weight.resize(count);
    int last = std::max(sourceWidth - 2, 0);
    for (int i = 0; i < count; ++i) {
        double u = std::clamp((first + i + 0.5 - origin) * step - 0.5, 0.0, double(sourceWidth - 1));
        int x = std::min(int(u), last);
        c.index[i] = x;
        c.weight[i] = sourceWidth == 1 ? 0 : std::uint64_t(std::lround((u - x) * 256));
    }
    return c;
}

struct Job {
    QImage* target;
    const QImage* frame;
    QRectF dst;
    std::uint32_t alpha; // opacity × 255
    bool copy;
};

// Pixels are worked on as four 16-bit lanes (one per byte, in memory order), so a product of
// a channel and a weight of at most 256 never reaches the next lane.
constexpr std::uint64_t laneMask = 0x00ff00ff00ff00ffull;

inline std::uint64_t widen(std::uint32_t p)
{
    std::uint64_t v = p;
    v = (v | (v << 16)) & 0x0000ffff0000ffffull;
    return (v | (v << 8)) & laneMask;
}

#if defined(__x86_64__)
#define OVRA_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OVRA_CLONES
#endif

// out[k] = (a[k]·gy + b[k]·fy) >> 8 with gy + fy = 256: lanes of at most 255, so 16 bits hold it.
OVRA_CLONES void mixLanes(std::uint8_t* out, const std::uint16_t* a, const std::uint16_t* b, std::uint16_t gy,
                          std::uint16_t fy, std::size_t lanes)
{
    for (std::size_t k = 0; k < lanes; ++k)
        out[k] = std::uint8_t(std::uint16_t(std::uint16_t(a[k] * gy) + std::uint16_t(b[k] * fy)) >> 8);
}

// Draws the target rows [begin, end) of one clip rectangle.
void drawRows(const Job& job, const QRect& area, const Columns& cols, int begin, int end)
{
    const QImage& frame = *job.frame;
    int sw = frame.width(), sh = frame.height();
    double stepY = sh / job.dst.height();
    int width = area.width();
    // Kept per thread: a frame every vsync must not allocate its rows.
    thread_local std::vector<std::uint64_t> wideRow;
    thread_local std::vector<std::uint16_t> rowsA, rowsB;
    thread_local std::vector<std::uint32_t> blended;
    if (wideRow.size() < std::size_t(sw) + 1)
        wideRow.resize(std::size_t(sw) + 1);
    for (auto* v : {&rowsA, &rowsB})
        if (v->size() < std::size_t(width) * 4)
            v->resize(std::size_t(width) * 4);
    if (!job.copy && blended.size() < std::size_t(width))
        blended.resize(std::size_t(width));
    std::uint64_t* wide = wideRow.data();
    std::uint16_t* rowA = rowsA.data();
    std::uint16_t* rowB = rowsB.data();
    std::uint32_t* out = blended.data();
    int haveA = -1, haveB = -1;
    auto across = [&](int sy, std::uint16_t* row) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(frame.constScanLine(sy));
        for (int x = 0; x < sw; ++x)
            wide[x] = widen(src[x]);
        wide[sw] = wide[sw - 1];
        for (int i = 0; i < width; ++i) {
            int x = cols.index[i];
            std::uint64_t f = cols.weight[i];
            std::uint64_t v = ((wide[x] * (256 - f) + wide[x + 1] * f) >> 8) & laneMask;
            std::memcpy(row + std::size_t(i) * 4, &v, 8);
        }
    };
    const std::size_t lanes = std::size_t(width) * 4;
    for (int y = area.top() + begin; y < area.top() + end; ++y) {
        double v = std::clamp((y + 0.5 - job.dst.y()) * stepY - 0.5, 0.0, double(sh - 1));
        int sy = std::min(int(v), std::max(sh - 2, 0));
        int sy1 = std::min(sy + 1, sh - 1);
        auto fy = std::uint16_t(std::lround((v - sy) * 256));
        auto gy = std::uint16_t(256 - fy);
        if (haveA != sy) {
            if (haveB == sy) {
                std::swap(rowA, rowB);
                std::swap(haveA, haveB);
            } else {
                across(sy, rowA);
                haveA = sy;
            }
        }
        if (haveB != sy1) {
            across(sy1, rowB);
            haveB = sy1;
        }
        auto* dst = reinterpret_cast<std::uint8_t*>(job.target->scanLine(y)) + std::size_t(area.left()) * 4;
        if (job.copy) {
            mixLanes(dst, rowA, rowB, gy, fy, lanes);
        } else {
            mixLanes(reinterpret_cast<std::uint8_t*>(out), rowA, rowB, gy, fy, lanes);
            auto* d = reinterpret_cast<std::uint32_t*>(dst);
            for (int i = 0; i < width; ++i) {
                std::uint32_t s = job.alpha < 255 ? fade(out[i], job.alpha) : out[i];
                d[i] = over(s, d[i]);
            }
        }
    }
}

// 1:1 on whole pixels: rows copied or blended as they are.
void blitRows(const Job& job, const QRect& area, QPoint offset, int begin, int end)
{
    int width = area.width();
    for (int y = area.top() + begin; y < area.top() + end; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(job.frame->constScanLine(y - offset.y())) +
                          (area.left() - offset.x());
        auto* dst = reinterpret_cast<std::uint32_t*>(job.target->scanLine(y)) + area.left();
        if (job.copy) {
            std::memcpy(dst, src, std::size_t(width) * 4);
        } else {
            for (int i = 0; i < width; ++i)
                dst[i] = over(job.alpha < 255 ? fade(src[i], job.alpha) : src[i], dst[i]);
        }
    }
}

void forRows(int rows, int width, const std::function<void(int, int)>& fn)
{
    if (std::int64_t(rows) * width >= parallelPixels)
        WorkerPool::shared().parallelFor(rows, fn);
    else
        fn(0, rows);
}

} // namespace

void drawFrame(QImage& target, const QImage& frame, const QRectF& dst, const QRegion& clip, double opacity, bool opaque)
{
    if (frame.isNull() || dst.isEmpty() || opacity <= 0)
        return;
    const QImage* source = &frame;
    QImage converted;
    if (frame.format() != QImage::Format_ARGB32_Premultiplied && frame.format() != QImage::Format_RGB32) {
        converted = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        source = &converted;
    }
    Job job{&target, source, dst, std::uint32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)), false};
    job.copy = opaque && job.alpha >= 255;
    QRect pixels = QRect(QPoint(int(std::lround(dst.left())), int(std::lround(dst.top()))),
                         QPoint(int(std::lround(dst.right())) - 1, int(std::lround(dst.bottom())) - 1));
    QRegion area = clip & pixels & target.rect();
    bool oneToOne = std::fabs(dst.width() - source->width()) < 0.01 && std::fabs(dst.height() - source->height()) < 0.01 &&
                    std::fabs(dst.x() - std::round(dst.x())) < 0.01 && std::fabs(dst.y() - std::round(dst.y())) < 0.01;
    for (const QRect& r : area) {
        if (oneToOne) {
            forRows(r.height(), r.width(), [&](int b, int e) { blitRows(job, r, pixels.topLeft(), b, e); });
        } else {
            Columns cols = columns(r.left(), r.width(), dst.x(), source->width() / dst.width(), source->width());
            forRows(r.height(), r.width(), [&](int b, int e) { drawRows(job, r, cols, b, e); });
        }
    }
}

QImage resampled(const QImage& frame, QSize size)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    drawFrame(out, frame, QRectF(QPointF(0, 0), QSizeF(size)), QRegion(out.rect()), 1, true);
    return out;
}

} // namespace ovra
