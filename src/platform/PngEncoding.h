#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ovra::PngEncoding {

// Fills `out` with row y (width × 3 bytes R, G, B, or width × 4 with A), called for y = 0, 1, …
// in order; false gives up the picture.
using RowSource = std::function<bool(int y, std::uint8_t* out)>;

// PNG bytes of width × height 8-bit pixels whose rows come from `row`, with alpha or without.
// Quick to write: one filter (Sub) for every row and zlib's fastest run-length level, since
// trying every filter on every row costs more than it saves for pictures written once and read
// often. Bands of rows are compressed on the shared workers while later rows are still read, and
// no buffer of the whole picture is made. Nothing when the sizes are impossible or a row fails.
std::optional<std::string> encodeRows(int width, int height, bool alpha, const RowSource& row);

// The same for pixels of four bytes each (rows `stride` bytes apart, top row first): R, G, B and
// A, written with their alpha, or R, G, B and an ignored byte, written without.
std::optional<std::string> encode(const std::uint8_t* pixels, int width, int height, int stride, bool alpha);

} // namespace ovra::PngEncoding
