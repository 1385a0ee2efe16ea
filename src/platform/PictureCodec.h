#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovra::PictureCodec {

// Whether the bytes decode as a picture of a known format.
bool opensAsPicture(std::string_view bytes);

// The picture in the file as JPEG bytes: sRGB, no alpha, its longer side scaled down to `maxSide`
// pixels when larger, at the given quality (0...1). Nothing when the file isn't a readable picture.
std::optional<std::string> jpegOfFile(const std::string& path, int maxSide, double quality);

} // namespace ovra::PictureCodec
