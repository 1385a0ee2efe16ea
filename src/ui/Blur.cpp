#include "ui/Blur.h"

#include "platform/WorkerPool.h"
#include "ui/QtBridge.h"
#include "ui/Resampler.h"
#include "ui/SurfacePool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ovra {

namespace {

// Scratch rows kept per thread, so a blur every frame allocates nothing for them.
template <class T>
T* scratch(std::vector<T>& buffer, std::size_t n)
{
    if (buffer.size() < n)
        buffer.resize(n);
    return buffer.data();
}

#if defined(__x86_64__)
#define OVRA_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OVRA_CLONES
#endif

// Box sizes whose three passes give a Gaussian of the deviation sigma.
void boxesFor(double sigma, int sizes[3])
{
    const int n = 3;
    double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0)
        --wl;
    int wu = wl + 2;
    double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
    int m = int(std::round(mIdeal));
    for (int i = 0; i < n; ++i)
        sizes[i] = i < m ? wl : wu;
}

// Rows (or columns) in slices over the worker pool; images under a megapixel (a shadow, a button's
// glow, a card's material) stay on the calling thread: on a busy machine waiting for the workers
// costs more than their share saves.
void sliced(int lines, std::size_t pixels, const std::function<void(int, int)>& fn)
{
    if (pixels < 1024 * 1024)
        fn(0, lines);
    else
        WorkerPool::shared().parallelFor(lines, fn);
}

// Byte lanes of a run of pixels (four channels each) added to or taken from running sums.
OVRA_CLONES void addLanes(std::uint32_t* sums, const std::uint8_t* row, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        sums[k] += row[k];
}

OVRA_CLONES void subtractLanes(std::uint32_t* sums, const std::uint8_t* row, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        sums[k] -= row[k];
}

// out = sums × scale >> 24, rounded to the nearest (sums of at most 2r + 1 bytes, scale
// ⌊2²⁴ / (2r + 1)⌋: no overflow, at most 255). Truncating would take up to one level off every
// pass, and six passes leave an opaque area visibly translucent.
OVRA_CLONES void averageLanes(std::uint8_t* out, const std::uint32_t* sums, std::uint32_t scale, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out[k] = std::uint8_t((sums[k] * scale + (std::uint32_t(1) << 23)) >> 24);
}

// One box pass down the columns [x0, x1) of a w×h image, every column at once (the bytes of a
// row are the lanes); transparent (or the edge row, extended) outside.
void boxDown(const std::uint32_t* src, std::uint32_t* dst, int w, int h, int x0, int x1, int r, BlurEdges edges)
{
    const int bytes = (x1 - x0) * 4;
    if (r <= 0) {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + std::size_t(y) * w + x0, src + std::size_t(y) * w + x0, std::size_t(bytes));
        return;
    }
    thread_local std::vector<std::uint32_t> running;
    std::uint32_t* sums = scratch(running, std::size_t(bytes));
    std::fill_n(sums, bytes, 0u);
    const std::uint32_t scale = (std::uint32_t(1) << 24) / std::uint32_t(2 * r + 1);
    auto row = [&](int y) { return reinterpret_cast<const std::uint8_t*>(src + std::size_t(y) * w + x0); };
    auto out = [&](int y) { return reinterpret_cast<std::uint8_t*>(dst + std::size_t(y) * w + x0); };
    if (edges == BlurEdges::Extend) {
        auto at = [&](int y) { return row(std::clamp(y, 0, h - 1)); };
        for (int i = -r; i < r; ++i)
            addLanes(sums, at(i), bytes);
        for (int y = 0; y < h; ++y) {
            addLanes(sums, at(y + r), bytes);
            averageLanes(out(y), sums, scale, bytes);
            subtractLanes(sums, at(y - r), bytes);
        }
        return;
    }
    for (int i = 0; i < std::min(r, h); ++i)
        addLanes(sums, row(i), bytes);
    for (int y = 0; y < h; ++y) {
        if (y + r < h)
            addLanes(sums, row(y + r), bytes);
        averageLanes(out(y), sums, scale, bytes);
        if (y - r >= 0)
            subtractLanes(sums, row(y - r), bytes);
    }
}

// The three passes of the sizes down every column, ending in `a` (b is scratch), in column slices
// over the pool when the image is large.
void boxColumns(std::uint32_t* a, std::uint32_t* b, int w, int h, const int sizes[3], BlurEdges edges)
{
    constexpr int slice = 256; // columns a slice: its sums stay in the first-level cache
    int slices = (w + slice - 1) / slice;
    sliced(slices, std::size_t(w) * std::size_t(h), [&](int begin, int end) {
        for (int sIndex = begin; sIndex < end; ++sIndex) {
            int x0 = sIndex * slice, x1 = std::min(w, x0 + slice);
            boxDown(a, b, w, h, x0, x1, (sizes[0] - 1) / 2, edges);
            boxDown(b, a, w, h, x0, x1, (sizes[1] - 1) / 2, edges);
            boxDown(a, b, w, h, x0, x1, (sizes[2] - 1) / 2, edges);
            for (int y = 0; y < h; ++y)
                std::memcpy(a + std::size_t(y) * w + x0, b + std::size_t(y) * w + x0, std::size_t(x1 - x0) * 4);
        }
    });
}

// dst (h×w) = src (w×h) transposed, in small tiles.
void transpose(const std::uint32_t* src, std::uint32_t* dst, int w, int h)
{
    constexpr int tile = 32;
    for (int y0 = 0; y0 < h; y0 += tile)
        for (int x0 = 0; x0 < w; x0 += tile)
            for (int y = y0; y < std::min(h, y0 + tile); ++y)
                for (int x = x0; x < std::min(w, x0 + tile); ++x)
                    dst[std::size_t(x) * h + y] = src[std::size_t(y) * w + x];
}

// Three box passes down the columns, then (transposed) three along the rows: a separable
// Gaussian; every pass works on whole rows of lanes at once.
void blurInPlace(QImage& image, double sigma, BlurEdges edges)
{
    int sizes[3];
    boxesFor(sigma, sizes);
    int w = image.width(), h = image.height();
    // The image's own pixels are one of the two planes (a copy has lines exactly w wide); the other
    // is a pooled surface, so a blur every frame lands on mapped memory and nothing is kept per
    // thread once the pool lets its buffers go.
    if (image.bytesPerLine() != qsizetype(w) * 4)
        image = image.copy();
    QImage scratchPlane = SurfacePool::take(w, h);
    auto* a = reinterpret_cast<std::uint32_t*>(image.bits());
    auto* b = reinterpret_cast<std::uint32_t*>(scratchPlane.bits());
    boxColumns(a, b, w, h, sizes, edges);
    transpose(a, b, w, h);
    boxColumns(b, a, h, w, sizes, edges);
    transpose(b, a, h, w);
}

#if defined(__x86_64__)
#include <immintrin.h>

const bool hasAvx2 = __builtin_cpu_supports("avx2");

// sums[k] = Σ rows[r][k] for the first bytes of the rows, 32 at a time kept in registers across
// all the rows; returns how many bytes were done.
__attribute__((target("avx2"))) int sumRowsAvx2(std::uint16_t* sums, const std::uint8_t* const* rows, int n, int bytes)
{
    int k = 0;
    for (; k + 32 <= bytes; k += 32) {
        __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
        for (int r = 0; r < n; ++r) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r] + k));
            lo = _mm256_add_epi16(lo, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
            hi = _mm256_add_epi16(hi, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k + 16), hi);
    }
    return k;
}
#endif

#if defined(__x86_64__)
// Whole blocks of eight pixels across, from rows of eight: out[i] = the block's sum >> 6 per lane
// (its average, rounded down, as the general path gives for 64 pixels); returns how many were done.
__attribute__((target("avx2"))) int averageEightsAvx2(std::uint32_t* out, const std::uint16_t* sums, int blocks)
{
    int i = 0;
    for (; i < blocks; ++i) {
        const auto* at = reinterpret_cast<const __m256i*>(sums + std::size_t(i) * 32);
        __m256i four = _mm256_add_epi16(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)); // 4 pixels
        __m128i two = _mm_add_epi16(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1));
        __m128i one = _mm_add_epi16(two, _mm_srli_si128(two, 8));
        one = _mm_srli_epi16(one, 6);
        out[i] = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(one, one)));
    }
    return i;
}
#endif

// sums[k] = Σ rows[r][k] over the bytes of up to 8 rows (at most 8 × 255 a lane, well within 16 bits).
void sumRows(std::uint16_t* sums, const std::uint8_t* const* rows, int n, int bytes)
{
    int k = 0;
#if defined(__x86_64__)
    if (hasAvx2)
        k = sumRowsAvx2(sums, rows, n, bytes);
#endif
    for (; k < bytes; ++k) {
        unsigned total = 0;
        for (int r = 0; r < n; ++r)
            total += rows[r][k];
        sums[k] = std::uint16_t(total);
    }
}

// ⌈2³² / n⌉: v × it >> 32 is v / n, rounded down, for the sums of n bytes.
std::uint64_t reciprocal(int n) { return ((std::uint64_t(1) << 32) + std::uint64_t(n) - 1) / std::uint64_t(n); }

// Averages factor×factor blocks (edge blocks average what they cover): the block's rows are summed
// in one pass, then each block across, its four 16-bit lanes added as one 64-bit word.
QImage downsample(const QImage& src, int factor, int sw, int sh)
{
    QImage out = SurfacePool::take(sw, sh);
    const int width = src.width();
    sliced(sh, std::size_t(src.width()) * std::size_t(src.height()), [&](int begin, int end) {
        thread_local std::vector<std::uint16_t> rowSums;
        std::uint16_t* sums = scratch(rowSums, std::size_t(width) * 4);
        const std::uint8_t* rows[8];
        for (int oy = begin; oy < end; ++oy) {
            int y0 = oy * factor, y1 = std::min(src.height(), y0 + factor);
            for (int y = y0; y < y1; ++y)
                rows[y - y0] = src.constScanLine(y);
            sumRows(sums, rows, y1 - y0, width * 4);
            auto* outLine = reinterpret_cast<std::uint32_t*>(out.scanLine(oy));
            const std::uint64_t whole = reciprocal(factor * (y1 - y0));
            int ox = 0;
#if defined(__x86_64__)
            if (hasAvx2 && factor == 8 && y1 - y0 == 8)
                ox = averageEightsAvx2(outLine, sums, width / 8);
#endif
            for (; ox < sw; ++ox) {
                int x0 = ox * factor, x1 = std::min(width, x0 + factor);
                std::uint64_t acc = 0;
                for (int x = x0; x < x1; ++x) {
                    std::uint64_t lanes;
                    std::memcpy(&lanes, sums + std::size_t(x) * 4, 8);
                    acc += lanes;
                }
                std::uint64_t scale = x1 - x0 == factor ? whole : reciprocal((x1 - x0) * (y1 - y0));
                auto avg = [&](int lane) {
                    return std::uint32_t(std::min<std::uint64_t>((((acc >> (16 * lane)) & 0xffff) * scale) >> 32, 255));
                };
                // Lanes in memory order are blue, green, red, alpha.
                outLine[ox] = avg(3) << 24 | avg(2) << 16 | avg(1) << 8 | avg(0);
            }
        }
    });
    return out;
}

} // namespace

QImage gaussianBlur(const QImage& source, double sigma, BlurEdges edges)
{
    return gaussianBlur(source, sigma, edges, {});
}

int blurFactor(double sigma)
{
    // A scale where the deviation is about two pixels: the result is visually the same.
    return sigma < 0.3 ? 1 : std::clamp(int(std::floor(sigma / 2)), 1, 8);
}

QImage reducedBlur(const QImage& source, double sigma, BlurEdges edges, const std::function<void(QImage&)>& adjust)
{
    if (source.isNull())
        return source;
    QImage src = source.format() == QImage::Format_ARGB32_Premultiplied ? source : surfaceFormat(source);
    const int factor = blurFactor(sigma);
    QImage small;
    if (factor == 1) {
        small = src.copy();
        if (sigma >= 0.3)
            blurInPlace(small, sigma, edges);
    } else {
        int sw = std::max(1, (src.width() + factor - 1) / factor), sh = std::max(1, (src.height() + factor - 1) / factor);
        small = downsample(src, factor, sw, sh);
        blurInPlace(small, sigma / factor, edges);
    }
    if (adjust)
        adjust(small);
    return small;
}

ReducedShadow reducedShadow(const QImage& source, unsigned color, double sigma, int spread)
{
    spread = std::max(spread, 0);
    const int w = source.width(), h = source.height();
    if (source.isNull() || source.format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    const int factor = blurFactor(sigma);
    auto tinted = [color](std::uint32_t alpha) {
        // color × alpha / 255 per channel, rounded.
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            std::uint32_t v = ((color >> shift) & 0xff) * alpha + 128;
            out |= ((v + (v >> 8)) >> 8) << shift;
        }
        return out;
    };
    // The shadow drawn at the reduced size straight from the source's alpha, its margin rounded up
    // to whole reduced pixels, so no full-size tinted copy is made.
    const int pad = (spread + factor - 1) / factor;
    const int bw = (w + factor - 1) / factor, bh = (h + factor - 1) / factor;
    QImage small = SurfacePool::take(bw + 2 * pad, bh + 2 * pad);
    std::memset(small.bits(), 0, std::size_t(small.sizeInBytes()));
    {
        thread_local std::vector<std::uint16_t> rowSums;
        std::uint16_t* sums = scratch(rowSums, std::size_t(w) * 4);
        const std::uint8_t* rows[8];
        for (int by = 0; by < bh; ++by) {
            int y0 = by * factor, y1 = std::min(h, y0 + factor);
            for (int y = y0; y < y1; ++y)
                rows[y - y0] = source.constScanLine(y);
            sumRows(sums, rows, y1 - y0, w * 4);
            auto* line = reinterpret_cast<std::uint32_t*>(small.scanLine(pad + by)) + pad;
            for (int bx = 0; bx < bw; ++bx) {
                int x0 = bx * factor, x1 = std::min(w, x0 + factor);
                std::uint32_t total = 0;
                for (int x = x0; x < x1; ++x)
                    total += sums[std::size_t(x) * 4 + 3];
                std::uint32_t alpha = std::uint32_t((std::uint64_t(total) * reciprocal((x1 - x0) * (y1 - y0))) >> 32);
                line[bx] = tinted(std::min<std::uint32_t>(alpha, 255));
            }
        }
    }
    if (sigma >= 0.3)
        blurInPlace(small, sigma / factor, BlurEdges::Transparent);
    // The reduced image starts pad × factor − spread pixels before the result's origin; enlarged
    // it covers every pixel of the result.
    return {small, factor, spread - pad * factor, QSize(w + 2 * spread, h + 2 * spread)};
}

QImage enlargedShadow(const ReducedShadow& shadow)
{
    if (shadow.image.isNull())
        return {};
    QImage out = SurfacePool::take(shadow.size.width(), shadow.size.height());
    out.setDotsPerMeterX(2835);
    out.setDotsPerMeterY(2835);
    drawFrame(out, shadow.image, shadow.placed(), QRegion(out.rect()), 1, true);
    return out;
}

QImage shadowBlur(const QImage& source, unsigned color, double sigma, int spread)
{
    return enlargedShadow(reducedShadow(source, color, sigma, spread));
}

QImage gaussianBlur(const QImage& source, double sigma, BlurEdges edges, const std::function<void(QImage&)>& adjust)
{
    if (source.isNull() || (sigma < 0.3 && !adjust))
        return source;
    QImage small = reducedBlur(source, sigma, edges, adjust);
    const int factor = blurFactor(sigma);
    if (factor == 1) {
        small.setDevicePixelRatio(source.devicePixelRatio());
        return small;
    }
    QImage out = SurfacePool::take(source.width(), source.height());
    out.setDotsPerMeterX(2835);
    out.setDotsPerMeterY(2835);
    // Enlarged bilinearly by the factor, as a producer frame is (each pixel of the reduced image
    // covers factor × factor of the result).
    drawFrame(out, small, QRectF(0, 0, double(small.width()) * factor, double(small.height()) * factor),
              QRegion(out.rect()), 1, true);
    out.setDevicePixelRatio(source.devicePixelRatio());
    return out;
}

} // namespace ovra
