#include "platform/PngEncoding.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace ovra;

namespace {

// Noise, so every filter difference and every band boundary shows in the decoded pixels.
std::vector<std::uint8_t> noise(int width, int height, int stride)
{
    std::vector<std::uint8_t> pixels(std::size_t(stride) * std::size_t(height), 0xEE);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x) {
            seed = seed * 1664525u + 1013904223u;
            pixels[std::size_t(y) * std::size_t(stride) + std::size_t(x)] = std::uint8_t(seed >> 24);
        }
    return pixels;
}

} // namespace

// What is written reads back exactly through another decoder: one row, one band, and many bands
// whose joined streams and combined checksum must hold (2000 wide gives bands of 43 or 32 rows).
TEST(PngEncoding, RowsReadBackExactlyAcrossBands)
{
    struct Case {
        int width, height;
        bool alpha;
    } cases[] = {{1, 1, true}, {7, 5, false}, {2000, 300, false}, {2000, 301, true}, {37, 2000, true}};
    for (const Case& c : cases) {
        int stride = c.width * 4 + 12;
        auto pixels = noise(c.width, c.height, stride);
        auto png = PngEncoding::encode(pixels.data(), c.width, c.height, stride, c.alpha);
        ASSERT_TRUE(png) << c.width << "×" << c.height;
        QImage read = QImage::fromData(QByteArray::fromRawData(png->data(), qsizetype(png->size())), "PNG");
        ASSERT_EQ(read.size(), QSize(c.width, c.height)) << c.width << "×" << c.height;
        EXPECT_EQ(read.hasAlphaChannel(), c.alpha);
        read = read.convertToFormat(QImage::Format_RGBA8888);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < (c.alpha ? 4 : 3); ++k)
                    wrong += read.constScanLine(y)[x * 4 + k] != pixels[std::size_t(y) * std::size_t(stride) + std::size_t(x * 4 + k)];
        EXPECT_EQ(wrong, 0) << c.width << "×" << c.height;
    }
}

TEST(PngEncoding, ARowThatFailsOrImpossibleSizesGiveNothing)
{
    int calls = 0;
    auto failing = [&](int y, std::uint8_t* out) {
        ++calls;
        std::fill(out, out + 2000 * 3, std::uint8_t(y));
        return y < 150;
    };
    EXPECT_FALSE(PngEncoding::encodeRows(2000, 300, false, failing));
    EXPECT_EQ(calls, 151);  // no row is asked for after the failure
    std::uint8_t pixel[4] = {};
    EXPECT_FALSE(PngEncoding::encode(pixel, 0, 1, 4, true));
    EXPECT_FALSE(PngEncoding::encode(pixel, 1, 1, 3, true));
    EXPECT_FALSE(PngEncoding::encode(nullptr, 1, 1, 4, true));
}
