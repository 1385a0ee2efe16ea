/*
 * Recolours an image pixel by pixel in premultiplied form, so no component has to be divided by
 * alpha and multiplied back.
 */
#include "ui/ColorFilter.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ovra {

void adjustColors(QImage& image, double brightness, double saturation)
{
    // The loop reads 32-bit words with alpha in the top byte; another format is converted, which
    // replaces the caller's image.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const float s = float(saturation), b = float(brightness) * 255.0f;
    const float wr = 0.2126f, wg = 0.7152f, wb = 0.0722f;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            std::uint32_t px = row[x];
            float a = float(px >> 24);
            if (a == 0)
                continue;
            float r = float((px >> 16) & 0xff), g = float((px >> 8) & 0xff), bl = float(px & 0xff);
            float lum = wr * r + wg * g + wb * bl;
            // Premultiplied: the grey and the brightness step both scale with coverage.
            float cov = a / 255.0f;
            auto out = [&](float c) {
                float v = lum + s * (c - lum) + b * cov;
                // No component may exceed alpha in premultiplied pixels: at alpha 128, a component
                // of 100 with brightness 0.5 reaches 164 and is cut to 128.
                return std::uint32_t(std::lround(std::clamp(v, 0.0f, a)));
            };
            row[x] = (px & 0xff000000u) | (out(r) << 16) | (out(g) << 8) | out(bl);
        }
    }
}

} // namespace ovra
