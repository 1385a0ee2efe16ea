#include "ui/Blur.h"

#include "platform/WorkerPool.h"
#include "ui/QtBridge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ovra {

namespace {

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

// Pixels spread into four 16-bit lanes, so one add sums all channels.
inline std::uint64_t spread(std::uint32_t p)
{
    std::uint64_t v = p;
    return (v & 0xff) | ((v & 0xff00) << 8) | ((v & 0xff0000) << 16) | ((v & 0xff000000) << 24);
}

inline std::uint32_t average(std::uint64_t sum, std::uint64_t scale)
{
    auto lane = [&](int i) { return std::uint32_t((((sum >> (16 * i)) & 0xffff) * scale) >> 24); };
    return lane(3) << 24 | lane(2) << 16 | lane(1) << 8 | lane(0);
}

// Rows (or columns) in slices over the worker pool; small images stay on the calling thread.
void sliced(int lines, std::size_t pixels, const std::function<void(int, int)>& fn)
{
    if (pixels < 64 * 1024)
        fn(0, lines);
    else
        WorkerPool::shared().parallelFor(lines, fn);
}

// One box pass along rows (step 1) or columns, premultiplied ARGB, transparent (or the edge pixel,
// extended) outside. Lanes hold sums of at most 257 pixels.
void boxPass(const std::uint32_t* src, std::uint32_t* dst, int length, int lines, int lineStride, int step, int r,
             BlurEdges edges)
{
    if (r <= 0) {
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < length; ++i)
                dst[l * lineStride + i * step] = src[l * lineStride + i * step];
        return;
    }
    const std::uint64_t scale = (std::uint64_t(1) << 24) / std::uint64_t(2 * r + 1);
    sliced(lines, std::size_t(length) * std::size_t(lines), [&](int begin, int end) {
        for (int l = begin; l < end; ++l) {
            const std::uint32_t* in = src + std::ptrdiff_t(l) * lineStride;
            std::uint32_t* out = dst + std::ptrdiff_t(l) * lineStride;
            auto at = [&](int i) { return spread(in[std::ptrdiff_t(std::clamp(i, 0, length - 1)) * step]); };
            std::uint64_t sum = 0;
            if (edges == BlurEdges::Extend) {
                for (int i = -r; i < r; ++i)
                    sum += at(i);
                for (int i = 0; i < length; ++i) {
                    sum += at(i + r);
                    out[std::ptrdiff_t(i) * step] = average(sum, scale);
                    sum -= at(i - r);
                }
                continue;
            }
            for (int i = 0; i < std::min(r, length); ++i)
                sum += spread(in[std::ptrdiff_t(i) * step]);
            for (int i = 0; i < length; ++i) {
                if (i + r < length)
                    sum += spread(in[std::ptrdiff_t(i + r) * step]);
                out[std::ptrdiff_t(i) * step] = average(sum, scale);
                if (i - r >= 0)
                    sum -= spread(in[std::ptrdiff_t(i - r) * step]);
            }
        }
    });
}

void blurInPlace(QImage& image, double sigma, BlurEdges edges)
{
    int sizes[3];
    boxesFor(sigma, sizes);
    int w = image.width(), h = image.height();
    std::vector<std::uint32_t> a(size_t(w) * size_t(h)), b(a.size());
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)), w, a.data() + size_t(y) * size_t(w));
    for (int pass = 0; pass < 3; ++pass) {
        int r = (sizes[pass] - 1) / 2;
        boxPass(a.data(), b.data(), w, h, w, 1, r, edges);
        boxPass(b.data(), a.data(), h, w, 1, w, r, edges);
    }
    for (int y = 0; y < h; ++y)
        std::copy_n(a.data() + size_t(y) * size_t(w), w, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
}

// Averages factor×factor blocks (edge blocks average what they cover).
QImage downsample(const QImage& src, int factor, int sw, int sh)
{
    QImage out = makeSurface(sw, sh);
    const int width = src.width();
    sliced(sh, std::size_t(src.width()) * std::size_t(src.height()), [&](int begin, int end) {
    std::vector<std::uint32_t> sums(size_t(sw) * 4);
    for (int oy = begin; oy < end; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        int y0 = oy * factor, y1 = std::min(src.height(), y0 + factor);
        for (int y = y0; y < y1; ++y) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(src.constScanLine(y));
            std::uint32_t* acc = sums.data();
            for (int x0 = 0; x0 < width; x0 += factor, acc += 4) {
                int x1 = std::min(width, x0 + factor);
                std::uint64_t sum = 0;
                for (int x = x0; x < x1; ++x)
                    sum += spread(line[x]);
                acc[0] += std::uint32_t(sum >> 48);
                acc[1] += std::uint32_t((sum >> 32) & 0xffff);
                acc[2] += std::uint32_t((sum >> 16) & 0xffff);
                acc[3] += std::uint32_t(sum & 0xffff);
            }
        }
        auto* outLine = reinterpret_cast<std::uint32_t*>(out.scanLine(oy));
        for (int ox = 0; ox < sw; ++ox) {
            std::uint64_t n = std::uint64_t((std::min(width, (ox + 1) * factor) - ox * factor) * (y1 - y0));
            std::uint64_t scale = ((std::uint64_t(1) << 32) + n - 1) / n; // one division per pixel, not four
            const std::uint32_t* s4 = &sums[size_t(ox) * 4];
            auto avg = [&](std::uint32_t v) { return std::uint32_t(std::min<std::uint64_t>((v * scale) >> 32, 255)); };
            outLine[ox] = avg(s4[0]) << 24 | avg(s4[1]) << 16 | avg(s4[2]) << 8 | avg(s4[3]);
        }
    }
    });
    return out;
}

// Mixes two premultiplied pixels, w of 256 towards b (two channels per multiply).
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w)
{
    std::uint32_t iw = 256 - w;
    std::uint32_t rb = (((a & 0x00ff00ff) * iw + (b & 0x00ff00ff) * w) >> 8) & 0x00ff00ff;
    std::uint32_t ag = (((a >> 8) & 0x00ff00ff) * iw + ((b >> 8) & 0x00ff00ff) * w) & 0xff00ff00;
    return rb | ag;
}

// Bilinear enlargement by the factor: rows are widened once, output rows mix two widened rows.
void upsample(const QImage& small, int factor, QImage& out)
{
    const int w = out.width(), h = out.height(), sw = small.width(), sh = small.height();
    std::vector<int> x0(static_cast<size_t>(w));
    std::vector<std::uint32_t> xw(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        double sx = std::clamp((x + 0.5) / factor - 0.5, 0.0, double(sw - 1));
        x0[size_t(x)] = std::min(int(sx), sw - 1);
        xw[size_t(x)] = std::uint32_t((sx - x0[size_t(x)]) * 256);
    }
    std::vector<std::uint32_t> wide(size_t(w) * size_t(sh));
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    sliced(sh, pixels, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(small.constScanLine(y));
        std::uint32_t* row = wide.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            int i = x0[size_t(x)];
            row[x] = mix(line[i], line[std::min(i + 1, sw - 1)], xw[size_t(x)]);
        }
    }
    });
    sliced(h, pixels, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
        double sy = std::clamp((y + 0.5) / factor - 0.5, 0.0, double(sh - 1));
        int y0 = std::min(int(sy), sh - 1), y1 = std::min(y0 + 1, sh - 1);
        std::uint32_t wy = std::uint32_t((sy - y0) * 256);
        const std::uint32_t* a = wide.data() + size_t(y0) * size_t(w);
        const std::uint32_t* b = wide.data() + size_t(y1) * size_t(w);
        auto* outLine = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        if (wy == 0)
            std::copy_n(a, w, outLine);
        else
            for (int x = 0; x < w; ++x)
                outLine[x] = mix(a[x], b[x], wy);
    }
    });
}

} // namespace

QImage gaussianBlur(const QImage& source, double sigma, BlurEdges edges)
{
    return gaussianBlur(source, sigma, edges, {});
}

QImage gaussianBlur(const QImage& source, double sigma, BlurEdges edges, const std::function<void(QImage&)>& adjust)
{
    if (source.isNull())
        return source;
    if (sigma < 0.3) {
        if (!adjust)
            return source;
        QImage out = surfaceFormat(source).copy();
        adjust(out);
        return out;
    }
    QImage src = source.format() == QImage::Format_ARGB32_Premultiplied ? source : surfaceFormat(source);
    // Work at a scale where the deviation is about two pixels: the result is visually the same.
    int factor = std::clamp(int(std::floor(sigma / 2)), 1, 8);
    factor = std::max(factor, int(std::ceil(sigma / 60))); // keeps boxes within the lanes' range
    if (factor == 1) {
        QImage out = src.copy();
        blurInPlace(out, sigma, edges);
        if (adjust)
            adjust(out);
        return out;
    }
    int sw = std::max(1, (src.width() + factor - 1) / factor), sh = std::max(1, (src.height() + factor - 1) / factor);
    QImage small = downsample(src, factor, sw, sh);
    blurInPlace(small, sigma / factor, edges);
    if (adjust)
        adjust(small);
    QImage out(src.width(), src.height(), QImage::Format_ARGB32_Premultiplied);
    out.setDotsPerMeterX(2835);
    out.setDotsPerMeterY(2835);
    upsample(small, factor, out);
    out.setDevicePixelRatio(source.devicePixelRatio());
    return out;
}

} // namespace ovra
