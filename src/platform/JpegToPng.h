#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovra::JpegToPng {

struct Stored {
    std::string png;  // RGB, no alpha
    int width = 0;
    int height = 0;
};

// A JPEG's pixels as a PNG, decoded row by row straight into the encoder: no buffer of the whole
// picture, whose fresh pages cost more than the decoding itself. The pixels are those of a plain
// decode, unturned and unscaled, so this is only for pictures whose longer side is at most
// `maxSide` and that carry no orientation (the caller checks that). Nothing for a JPEG this
// can't read (CMYK, corrupt, larger than `maxSide`).
std::optional<Stored> convert(std::string_view jpeg, int maxSide);

} // namespace ovra::JpegToPng
