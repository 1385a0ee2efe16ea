#pragma once

#include <cstdint>
#include <string>

namespace ovra::PictureFile {
// Writes straight-alpha RGBA pixels (width × height × 4 bytes) as a picture file whose format the
// path's extension names ("png" keeps the alpha, "jpg" drops it). False when it can't be written.
bool write(const std::string& path, const std::uint8_t* rgba, int width, int height, int quality = 90);
} // namespace ovra::PictureFile
