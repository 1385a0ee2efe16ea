/*
 * Builds an uncompressed BMP in memory, header and pixels, so tests can make pictures of a chosen
 * size without an encoder.
 */
#pragma once

#include <cstddef>
#include <string>

namespace ovra::testing {

// A 24-bit BMP of one colour (black unless told).
inline std::string bmp(int width, int height, unsigned char r = 0, unsigned char g = 0, unsigned char b = 0)
{
    // BMP rows are padded to a multiple of four bytes: 10 pixels take 30 bytes and occupy 32.
    int row = (width * 3 + 3) / 4 * 4;
    int size = 54 + row * height;
    std::string out(std::size_t(size), '\0');
    auto put32 = [&](int at, int v) {
        for (int i = 0; i < 4; ++i)
            out[std::size_t(at + i)] = char((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    out[26] = 1;
    out[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels are stored blue first, then green and red.
            std::size_t at = std::size_t(54 + y * row + x * 3);
            out[at] = char(b);
            out[at + 1] = char(g);
            out[at + 2] = char(r);
        }
    return out;
}

} // namespace ovra::testing
