#include "ui/Resampler.h"

#include "platform/WorkerPool.h"
#include "ui/PixelBlend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ovra {

namespace {

// Rows of at least this many pixels in all are worth sharing out; below (a shadow's enlargement,
// a small canvas, a card's material) waiting for the workers costs more than it saves.
constexpr int parallelPixels = 1024 * 1024;
// Enlargements writing at least this many pixels (4 MB) stream past the caches.
constexpr std::int64_t streamPixels = 1024 * 1024;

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

// Where each target column samples: the left source column, and per byte lane of the target row
// the weights of the left and the right source pixel (out of 256).
// For each run of eight columns whose pixels lie within eight source pixels from `base` (any
// enlargement), `base`, and per column its index less base; -1 where the run is wider.
struct Columns {
    std::vector<int> index;
    std::vector<std::uint16_t> left, right;
    std::vector<int> base, offset;
};

Columns columns(int first, int count, double origin, double step, int sourceWidth)
{
    Columns c;
    c.index.resize(count);
    c.left.resize(std::size_t(count) * 4);
    c.right.resize(std::size_t(count) * 4);
    int last = std::max(sourceWidth - 2, 0);
    for (int i = 0; i < count; ++i) {
        double u = std::clamp((first + i + 0.5 - origin) * step - 0.5, 0.0, double(sourceWidth - 1));
        int x = std::min(int(u), last);
        c.index[i] = x;
        auto f = std::uint16_t(sourceWidth == 1 ? 0 : std::lround((u - x) * 256));
        for (int k = 0; k < 4; ++k) {
            c.left[std::size_t(i) * 4 + k] = std::uint16_t(256 - f);
            c.right[std::size_t(i) * 4 + k] = f;
        }
    }
    c.offset.resize(count);
    for (int i = 0; i + 8 <= count; i += 8) {
        int b = c.index[i];
        bool near = b + 8 <= sourceWidth && c.index[i + 7] + 1 - b < 8;
        c.base.push_back(near ? b : -1);
        for (int k = 0; k < 8; ++k)
            c.offset[i + k] = c.index[i + k] - b;
    }
    return c;
}

struct Job {
    QImage* target = nullptr;
    const QImage* frame = nullptr;
    QRectF dst;
    std::uint32_t alpha = 255; // opacity × 255
    bool copy = false;
    bool stream = false; // copies written past the caches (an area far larger than they hold)
    // Coverage weighting every pixel (Alpha8), its pixel (0, 0) on target pixel maskAt.
    const QImage* mask = nullptr;
    QPoint maskAt;
    int maskAlpha = 256; // the opacity as blendAlpha rounds it
    bool blendRows = false; // blended as blendImage blends (drawFrameOver)
    bool opaqueFrame = false; // every pixel of the frame is opaque, so is every mix of them
    // The target's pixels, taken once on the calling thread (scanLine detaches).
    uchar* pixels = nullptr;
    qsizetype bytesPerLine = 0;
};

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

#if defined(__x86_64__)
// mixLanes written with stores that bypass the caches: a full-screen result is not read again
// soon, and reading its old lines in before overwriting them would double the memory traffic.
// The caller fences.
__attribute__((target("avx2"))) void mixLanesStreamed(std::uint8_t* out, const std::uint16_t* a, const std::uint16_t* b,
                                                      std::uint16_t gy, std::uint16_t fy, std::size_t lanes)
{
    const __m256i g = _mm256_set1_epi16(short(gy)), f = _mm256_set1_epi16(short(fy));
    std::size_t k = 0;
    for (; k < lanes && (reinterpret_cast<std::uintptr_t>(out + k) & 31) != 0; ++k)
        out[k] = std::uint8_t(std::uint16_t(std::uint16_t(a[k] * gy) + std::uint16_t(b[k] * fy)) >> 8);
    for (; k + 32 <= lanes; k += 32) {
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k + 16));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k + 16));
        __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a0, g), _mm256_mullo_epi16(b0, f)), 8);
        __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a1, g), _mm256_mullo_epi16(b1, f)), 8);
        // packus interleaves the 128-bit halves; the permute puts the bytes back in order.
        __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xd8);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + k), bytes);
    }
    for (; k < lanes; ++k)
        out[k] = std::uint8_t(std::uint16_t(std::uint16_t(a[k] * gy) + std::uint16_t(b[k] * fy)) >> 8);
}
#endif

// One source row across the target columns: per byte lane (a·left + b·right) >> 8, where a and b
// are the pixels at the column's index and the next; at most 255 × 256, so 16 bits hold it.
void acrossPlain(std::uint16_t* row, const std::uint8_t* src, int sw, const Columns& cols, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const std::uint8_t* a = src + std::size_t(cols.index[i]) * 4;
        const std::uint8_t* b = src + std::size_t(std::min(cols.index[i] + 1, sw - 1)) * 4;
        for (int k = 0; k < 4; ++k) {
            std::size_t lane = std::size_t(i) * 4 + k;
            row[lane] = std::uint16_t(std::uint16_t(a[k] * cols.left[lane] + b[k] * cols.right[lane]) >> 8);
        }
    }
}

#if defined(__x86_64__)
const bool hasAvx2 = __builtin_cpu_supports("avx2");

// The same eight columns at a time, both pixels of each column widened to 16-bit lanes.
// Returns how many columns were done (the right pixel must lie in the row: sw ≥ 2).
__attribute__((target("avx2"))) int acrossAvx2(std::uint16_t* row, const std::uint8_t* src, const Columns& cols, int count)
{
    const auto* pixels = reinterpret_cast<const int*>(src);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i a, b;
        if (int base = cols.base[std::size_t(i / 8)]; base >= 0) {
            // Eight neighbouring source pixels hold both pixels of every column: shuffled, not gathered.
            __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + base));
            __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols.offset.data() + i));
            a = _mm256_permutevar8x32_epi32(near, at);
            b = _mm256_permutevar8x32_epi32(near, _mm256_add_epi32(at, _mm256_set1_epi32(1)));
        } else {
            __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols.index.data() + i));
            a = _mm256_i32gather_epi32(pixels, at, 4);
            b = _mm256_i32gather_epi32(pixels + 1, at, 4);
        }
        for (int half = 0; half < 2; ++half) {
            __m128i a4 = half ? _mm256_extracti128_si256(a, 1) : _mm256_castsi256_si128(a);
            __m128i b4 = half ? _mm256_extracti128_si256(b, 1) : _mm256_castsi256_si128(b);
            std::size_t lane = std::size_t(i + half * 4) * 4;
            __m256i wl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols.left.data() + lane));
            __m256i wr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols.right.data() + lane));
            __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(a4), wl),
                                         _mm256_mullo_epi16(_mm256_cvtepu8_epi16(b4), wr));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + lane), _mm256_srli_epi16(v, 8));
        }
    }
    return i;
}
#endif

void across(std::uint16_t* row, const std::uint8_t* src, int sw, const Columns& cols, int count)
{
    int done = 0;
#if defined(__x86_64__)
    if (hasAvx2 && sw >= 2)
        done = acrossAvx2(row, src, cols, count);
#endif
    acrossPlain(row, src, sw, cols, done, count);
}

// Whether every one of n coverage bytes is full.
bool fullyCovered(const std::uint8_t* cover, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, cover + i, 8);
        if (word != ~std::uint64_t(0))
            return false;
    }
    for (; i < n; ++i)
        if (cover[i] != 0xff)
            return false;
    return true;
}

bool allOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::uint32_t all = 0xffffffffu;
        for (int x = 0; x < image.width(); ++x)
            all &= line[x];
        if ((all >> 24) != 0xff)
            return false;
    }
    return true;
}

// Draws the target rows [begin, end) of one clip rectangle.
void drawRowsOf(const Job& job, const QRect& area, const Columns& cols, int begin, int end)
{
    const QImage& frame = *job.frame;
    int sw = frame.width(), sh = frame.height();
    double stepY = sh / job.dst.height();
    int width = area.width();
    // Kept per thread: a frame every vsync must not allocate its rows.
    thread_local std::vector<std::uint16_t> rowsA, rowsB;
    thread_local std::vector<std::uint32_t> blended;
    for (auto* v : {&rowsA, &rowsB})
        if (v->size() < std::size_t(width) * 4)
            v->resize(std::size_t(width) * 4);
    if (!job.copy && blended.size() < std::size_t(width))
        blended.resize(std::size_t(width));
    std::uint16_t* rowA = rowsA.data();
    std::uint16_t* rowB = rowsB.data();
    std::uint32_t* out = blended.data();
    const uchar* source = frame.constBits();
    const qsizetype sourceLine = frame.bytesPerLine();
    uchar* target = job.pixels;
    const qsizetype targetLine = job.bytesPerLine;
    int haveA = -1, haveB = -1;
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
                across(rowA, source + sy * sourceLine, sw, cols, width);
                haveA = sy;
            }
        }
        if (haveB != sy1) {
            across(rowB, source + sy1 * sourceLine, sw, cols, width);
            haveB = sy1;
        }
        auto* dst = target + y * targetLine + std::size_t(area.left()) * 4;
        if (job.copy) {
#if defined(__x86_64__)
            if (job.stream) {
                mixLanesStreamed(dst, rowA, rowB, gy, fy, lanes);
                continue;
            }
#endif
            mixLanes(dst, rowA, rowB, gy, fy, lanes);
        } else if (job.blendRows) {
            mixLanes(reinterpret_cast<std::uint8_t*>(out), rowA, rowB, gy, fy, lanes);
            blendPixels(reinterpret_cast<std::uint32_t*>(dst), out, width, job.maskAlpha);
        } else if (job.mask) {
            const std::uint8_t* cover = job.mask->constScanLine(y - job.maskAt.y()) + (area.left() - job.maskAt.x());
            // An opaque frame through a row of full coverage replaces what is there.
            if (job.opaqueFrame && job.maskAlpha >= 256 && fullyCovered(cover, width)) {
                mixLanes(dst, rowA, rowB, gy, fy, lanes);
                continue;
            }
            mixLanes(reinterpret_cast<std::uint8_t*>(out), rowA, rowB, gy, fy, lanes);
            blendMaskedPixels(reinterpret_cast<std::uint32_t*>(dst), out, cover, width, job.maskAlpha);
        } else {
            mixLanes(reinterpret_cast<std::uint8_t*>(out), rowA, rowB, gy, fy, lanes);
            blendPixels(reinterpret_cast<std::uint32_t*>(dst), out, width, job.maskAlpha);
        }
    }
}

void drawRows(const Job& job, const QRect& area, const Columns& cols, int begin, int end)
{
    drawRowsOf(job, area, cols, begin, end);
#if defined(__x86_64__)
    if (job.stream)
        _mm_sfence(); // the streamed stores land before the pool reports the slice done
#endif
}

// 1:1 on whole pixels: rows copied or blended as they are.
void blitRows(const Job& job, const QRect& area, QPoint offset, int begin, int end)
{
    int width = area.width();
    for (int y = area.top() + begin; y < area.top() + end; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(job.frame->constScanLine(y - offset.y())) +
                          (area.left() - offset.x());
        auto* dst = reinterpret_cast<std::uint32_t*>(job.pixels + y * job.bytesPerLine) + area.left();
        if (job.copy) {
            std::memcpy(dst, src, std::size_t(width) * 4);
        } else if (job.blendRows) {
            blendPixels(dst, src, width, job.maskAlpha);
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

namespace {

void draw(QImage& target, const QImage& frame, const QRectF& dst, const QRegion& clip, double opacity, bool opaque,
          const QImage* mask, QPoint maskAt, bool blendRows = false)
{
    if (frame.isNull() || dst.isEmpty() || opacity <= 0)
        return;
    const QImage* source = &frame;
    QImage converted;
    if (frame.format() != QImage::Format_ARGB32_Premultiplied && frame.format() != QImage::Format_RGB32) {
        converted = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        source = &converted;
    }
    Job job;
    job.target = &target;
    job.frame = source;
    job.dst = dst;
    job.alpha = std::uint32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
    job.copy = !mask && opaque && job.alpha >= 255;
    job.pixels = target.bits();
    job.bytesPerLine = target.bytesPerLine();
    job.mask = mask;
    job.maskAt = maskAt;
    job.maskAlpha = blendAlpha(opacity);
    job.blendRows = blendRows && !mask;
    job.opaqueFrame = mask && job.maskAlpha >= 256 && (source->format() == QImage::Format_RGB32 || allOpaque(*source));
    if (job.blendRows)
        job.copy = false;
    QRect pixels = QRect(QPoint(int(std::lround(dst.left())), int(std::lround(dst.top()))),
                         QPoint(int(std::lround(dst.right())) - 1, int(std::lround(dst.bottom())) - 1));
    QRegion area = clip & pixels & target.rect();
    if (mask)
        area &= QRect(maskAt, mask->size());
#if defined(__x86_64__)
    std::int64_t written = 0;
    for (const QRect& r : area)
        written += std::int64_t(r.width()) * r.height();
    job.stream = job.copy && hasAvx2 && written >= streamPixels;
#endif
    bool oneToOne = !mask && std::fabs(dst.width() - source->width()) < 0.01 &&
                    std::fabs(dst.height() - source->height()) < 0.01 && std::fabs(dst.x() - std::round(dst.x())) < 0.01 &&
                    std::fabs(dst.y() - std::round(dst.y())) < 0.01;
    for (const QRect& r : area) {
        if (oneToOne) {
            forRows(r.height(), r.width(), [&](int b, int e) { blitRows(job, r, pixels.topLeft(), b, e); });
        } else {
            Columns cols = columns(r.left(), r.width(), dst.x(), source->width() / dst.width(), source->width());
            forRows(r.height(), r.width(), [&](int b, int e) { drawRows(job, r, cols, b, e); });
        }
    }
}

} // namespace

void drawFrame(QImage& target, const QImage& frame, const QRectF& dst, const QRegion& clip, double opacity, bool opaque)
{
    draw(target, frame, dst, clip, opacity, opaque, nullptr, {});
}

void drawFrameMasked(QImage& target, const QImage& frame, const QRectF& dst, const QImage& mask, QPoint maskAt,
                     const QRegion& clip, double opacity)
{
    if (mask.format() != QImage::Format_Alpha8)
        return;
    draw(target, frame, dst, clip, opacity, false, &mask, maskAt);
}

void drawFrameOver(QImage& target, const QImage& frame, const QRectF& dst, const QRegion& clip, double opacity)
{
    draw(target, frame, dst, clip, opacity, true, nullptr, {}, true);
}

QImage resampled(const QImage& frame, QSize size)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    drawFrame(out, frame, QRectF(QPointF(0, 0), QSizeF(size)), QRegion(out.rect()), 1, true);
    return out;
}

} // namespace ovra
