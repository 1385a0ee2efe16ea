#pragma once

#include "platform/Geometry.h"

#include <optional>
#include <string_view>

namespace ovra {

class Image;

// An SVG document drawn at `points` (stretched to fill) for a display of `scale` pixels per point;
// nothing when it doesn't parse or draw.
std::optional<Image> svgImage(std::string_view svg, Size points, double scale = 2);

} // namespace ovra
