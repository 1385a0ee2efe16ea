#pragma once

#include "platform/Geometry.h"

#include <optional>
#include <string_view>

class QImage;

namespace ovra {

// SVG documents drawn with librsvg, from memory and without a base file, so nothing outside the
// document is ever loaded.
namespace SvgRaster {

// The document's size in points: its width and height, else its view box's; nothing when it
// doesn't parse or has no size.
std::optional<Size> nominalSize(std::string_view svg);
// Draws the document to fill `into` (premultiplied ARGB32, already sized and cleared). False when
// it doesn't parse or draw.
bool draw(std::string_view svg, QImage& into);

} // namespace SvgRaster

} // namespace ovra
