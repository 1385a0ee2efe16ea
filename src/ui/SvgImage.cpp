/*
 * Sizes a transparent bitmap in whole pixels, has SvgRaster draw the document into it and wraps it
 * as an Image, giving nothing at the first step that fails.
 */
#include "ui/SvgImage.h"

#include "platform/SvgRaster.h"
#include "ui/Image.h"

#include <QImage>

#include <cmath>

namespace ovra {

std::optional<Image> svgImage(std::string_view svg, Size points, double scale)
{
    int width = int(std::lround(points.width * scale)), height = int(std::lround(points.height * scale));
    if (width <= 0 || height <= 0)
        return std::nullopt;
    QImage pixels(width, height, QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return std::nullopt;
    // A new QImage's memory is uninitialised, so noise would show wherever the document paints
    // nothing.
    pixels.fill(Qt::transparent);
    if (!SvgRaster::draw(svg, pixels))
        return std::nullopt;
    return Image(pixels, scale);
}

} // namespace ovra
