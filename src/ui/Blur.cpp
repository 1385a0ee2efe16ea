#include "ui/Blur.h"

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

// One box pass along rows (stride 1) or columns, premultiplied ARGB, transparent outside.
void boxPass(const std::uint32_t* src, std::uint32_t* dst, int length, int lines, int lineStride, int step, int r)
{
    if (r <= 0) {
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < length; ++i)
                dst[l * lineStride + i * step] = src[l * lineStride + i * step];
        return;
    }
    const int width = 2 * r + 1;
    const std::uint32_t scale = (1u << 24) / std::uint32_t(width);
    for (int l = 0; l < lines; ++l) {
        const std::uint32_t* in = src + l * lineStride;
        std::uint32_t* out = dst + l * lineStride;
        std::uint32_t sa = 0, sr = 0, sg = 0, sb = 0;
        auto addPx = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            std::uint32_t p = in[i * step];
            if (sign > 0) {
                sa += p >> 24; sr += (p >> 16) & 0xff; sg += (p >> 8) & 0xff; sb += p & 0xff;
            } else {
                sa -= p >> 24; sr -= (p >> 16) & 0xff; sg -= (p >> 8) & 0xff; sb -= p & 0xff;
            }
        };
        for (int i = -r; i < r; ++i)
            addPx(i, 1);
        for (int i = 0; i < length; ++i) {
            addPx(i + r, 1);
            std::uint64_t a = (std::uint64_t(sa) * scale) >> 24, rr = (std::uint64_t(sr) * scale) >> 24;
            std::uint64_t g = (std::uint64_t(sg) * scale) >> 24, b = (std::uint64_t(sb) * scale) >> 24;
            out[i * step] = std::uint32_t(a << 24 | rr << 16 | g << 8 | b);
            addPx(i - r, -1);
        }
    }
}

void blurInPlace(QImage& image, double sigma)
{
    int sizes[3];
    boxesFor(sigma, sizes);
    int w = image.width(), h = image.height();
    std::vector<std::uint32_t> a(size_t(w) * size_t(h)), b(a.size());
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)), w, a.data() + size_t(y) * size_t(w));
    for (int pass = 0; pass < 3; ++pass) {
        int r = (sizes[pass] - 1) / 2;
        boxPass(a.data(), b.data(), w, h, w, 1, r);
        boxPass(b.data(), a.data(), h, w, 1, w, r);
    }
    for (int y = 0; y < h; ++y)
        std::copy_n(a.data() + size_t(y) * size_t(w), w, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
}

// Averages factor×factor blocks (edge blocks average what they cover).
QImage downsample(const QImage& src, int factor, int sw, int sh)
{
    QImage out = makeSurface(sw, sh);
    std::vector<std::uint32_t> sums(size_t(sw) * 4);
    std::vector<std::uint32_t> counts(static_cast<size_t>(sw));
    for (int oy = 0; oy < sh; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        int y0 = oy * factor, y1 = std::min(src.height(), y0 + factor);
        for (int y = y0; y < y1; ++y) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(src.constScanLine(y));
            for (int x = 0; x < src.width(); ++x) {
                std::uint32_t p = line[x];
                size_t o = size_t(x / factor);
                sums[o * 4] += p >> 24;
                sums[o * 4 + 1] += (p >> 16) & 0xff;
                sums[o * 4 + 2] += (p >> 8) & 0xff;
                sums[o * 4 + 3] += p & 0xff;
                ++counts[o];
            }
        }
        auto* out_line = reinterpret_cast<std::uint32_t*>(out.scanLine(oy));
        for (int ox = 0; ox < sw; ++ox) {
            std::uint32_t n = std::max<std::uint32_t>(counts[size_t(ox)], 1);
            const std::uint32_t* s4 = &sums[size_t(ox) * 4];
            out_line[ox] = (s4[0] / n) << 24 | (s4[1] / n) << 16 | (s4[2] / n) << 8 | (s4[3] / n);
        }
    }
    return out;
}

} // namespace

QImage gaussianBlur(const QImage& source, double sigma)
{
    if (source.isNull() || sigma < 0.3)
        return source;
    QImage src = source.format() == QImage::Format_ARGB32_Premultiplied ? source : surfaceFormat(source);
    // Work at a scale where the deviation is about three pixels: the result is visually the same.
    int factor = std::clamp(int(std::floor(sigma / 3)), 1, 8);
    if (factor == 1) {
        QImage out = src.copy();
        blurInPlace(out, sigma);
        return out;
    }
    int sw = std::max(1, (src.width() + factor - 1) / factor), sh = std::max(1, (src.height() + factor - 1) / factor);
    QImage small = downsample(src, factor, sw, sh);
    blurInPlace(small, sigma / factor);
    QImage out = makeSurface(src.width(), src.height());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(0, 0, sw * factor, sh * factor), small);
    p.end();
    out.setDevicePixelRatio(source.devicePixelRatio());
    return out;
}

} // namespace ovra
