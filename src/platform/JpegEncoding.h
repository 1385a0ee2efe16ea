#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ovra::JpegEncoding {

// Where red and blue sit in a pixel of four bytes: R, G, B, x or B, G, R, x (the fourth ignored).
enum class ByteOrder { RGBX, BGRX };

// Baseline JPEG bytes of width × height pixels (rows `stride` bytes apart, top row first) at
// `quality` 0-100 (clamped), with libjpeg's standard tables: the same pixels give the same bytes.
// Nothing when the sizes are impossible. Any thread.
std::optional<std::string> encode(const std::uint8_t* pixels, int width, int height, std::size_t stride, ByteOrder order,
                                  int quality);

} // namespace ovra::JpegEncoding
