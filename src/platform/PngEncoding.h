#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovra::PngEncoding {

// PNG bytes of width × height 8-bit pixels of four bytes each (rows `stride` bytes apart, top row
// first): R, G, B and A, written with their alpha, or R, G, B and an ignored byte, written
// without. Quick to write: zlib level 1 and one filter (Sub) for every row, since trying every
// filter on every row costs more than it saves for pictures written once and read often. Nothing
// when the sizes are impossible or the encoder fails.
std::optional<std::string> encode(const std::uint8_t* pixels, int width, int height, int stride, bool alpha);

} // namespace ovra::PngEncoding
