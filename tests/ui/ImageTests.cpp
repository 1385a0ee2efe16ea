/*
 * Covers pictures from bytes to pixels and back, and the symbol icons drawn as pictures. Small
 * images are painted with QPainter or written out as byte arrays, passed through Image, and then
 * probed at pixels chosen away from edges, where scaling, antialiasing or compression would blur
 * the value. The symbol tests first check that names lead to installed files, then render some and
 * judge them by counted coverage and single pixels. The last test swaps the log sink and must put
 * it back.
 */
#include "ui/Image.h"
#include "ui/SymbolImage.h"

#include "platform/Log.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>

using namespace ovra;

namespace {

// A 400×200 PNG: left half red, right half blue.
std::vector<std::uint8_t> samplePng()
{
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The painter is a temporary, so it has finished by the end of the statement, before the image
    // is read.
    QPainter(&image).fillRect(200, 0, 200, 200, Qt::blue);
    return Image(image).pngData();
}

// Counts pixels more than half covered; fainter antialiased edge pixels are left out, so the
// result is close to the shape's area.
int inkedPixels(const Image& image)
{
    int n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            n += image.pixel(x, y).alpha > 0.5;
    return n;
}

} // namespace

TEST(Image, DecodesAndDownscalesWhileDecoding)
{
    auto bytes = samplePng();
    auto full = Image::decode(bytes);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pixelWidth(), 400);
    // The limit of 100 scales 400×200 by a quarter, to 100×50. The colour seam then lies at x =
    // 50, far from the probes at 10 and 90.
    auto small = Image::decode(bytes, 100);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 100);
    EXPECT_EQ(small->pixelHeight(), 50);
    EXPECT_GT(small->pixel(10, 25).red, 0.9);
    EXPECT_GT(small->pixel(90, 25).blue, 0.9);
    EXPECT_EQ(Image::decode(bytes, 1000)->pixelWidth(), 400) << "never scaled up";

    // Starts like a PNG but breaks off, so decoding has to fail on the content, not just on the
    // first bytes.
    std::vector<std::uint8_t> junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(Image::decode(junk));
    EXPECT_FALSE(Image::decode({}));
    EXPECT_FALSE(Image::load("/nonexistent/picture.png"));
}

TEST(Image, AspectFitAndFillPlacement)
{
    struct Case {
        ContentMode mode;
        Rect expected;
    };
    // A 400×200 picture in a 100×100 box.
    const Case cases[] = {
        {ContentMode::Fill, {0, 0, 100, 100}},
        {ContentMode::AspectFit, {0, 25, 100, 50}},
        {ContentMode::AspectFill, {-50, 0, 200, 100}},
        {ContentMode::Center, {-150, -50, 400, 200}},
    };
    // Fitting takes the smaller ratio, 100/400 = 0.25, giving 100×50 with (100 − 50) / 2 = 25
    // above. Filling takes the larger, 100/200 = 0.5, giving 200×100 that starts at (100 − 200) /
    // 2 = −50. Centring doesn't scale, hence −150 and −50.
    for (const auto& c : cases)
        EXPECT_EQ(placeContent({400, 200}, {0, 0, 100, 100}, c.mode), c.expected) << int(c.mode);
}

TEST(Image, TintKeepsCoverage)
{
    QImage half(10, 10, QImage::Format_ARGB32_Premultiplied);
    half.fill(Qt::transparent);
    QPainter(&half).fillRect(0, 0, 5, 10, QColor(0, 0, 0, 128));
    Image tinted = Image(half).tinted(Color::rgb(0, 1, 0));
    EXPECT_NEAR(tinted.pixel(2, 2).alpha, 0.5, 0.02);
    // Pixels are read back with straight alpha, so the half-covered tint still reads as full
    // green.
    EXPECT_NEAR(tinted.pixel(2, 2).green, 1, 0.02);
    EXPECT_EQ(tinted.pixel(8, 2).alpha, 0);
}

TEST(Image, PremultipliedPixelsInAndOut)
{
    // 2×2 pixels in rows of 12 bytes (4 of padding): opaque red, half-covered green, clear, half blue.
    std::vector<std::uint8_t> rows = {255, 0, 0, 255, 0, 128, 0, 128, 9, 9, 9, 9,
                                      0,   0, 0, 0,   0, 0, 64, 128, 9, 9, 9, 9};
    auto image = Image::fromPremultipliedRGBA(2, 2, rows, 12, 2);
    ASSERT_TRUE(image);
    // Two pixels at scale 2 make one point.
    EXPECT_EQ(image->size(), (Size{1, 1}));
    Color green = image->pixel(1, 0); // straight alpha: full green at half coverage
    EXPECT_NEAR(green.green, 1, 0.01);
    EXPECT_NEAR(green.alpha, 0.5, 0.01);
    Color blue = image->pixel(1, 1);
    // Premultiplied 64 at alpha 128 is 64/128 = 0.5 once the alpha is divided out.
    EXPECT_NEAR(blue.blue, 0.5, 0.01);
    // Out again packed, byte for byte.
    std::vector<std::uint8_t> packed = {255, 0, 0, 255, 0, 128, 0, 128, 0, 0, 0, 0, 0, 0, 64, 128};
    EXPECT_EQ(image->premultipliedRGBA(), packed);
    EXPECT_EQ(Image::fromPremultipliedRGBA(2, 2, packed)->premultipliedRGBA(), packed);

    // Each row breaks one rule: 15 bytes where 2 · 2 · 4 = 16 are needed; a stride of 7 under the
    // 8 bytes of a row; no width; a negative height; and 19 bytes at stride 12, where even an
    // unpadded last row needs 12 + 8 = 20.
    struct Bad {
        int w, h;
        size_t bytes, stride;
    } bad[] = {{2, 2, 15, 0}, {2, 2, 16, 7}, {0, 2, 16, 0}, {2, -1, 16, 0}, {2, 2, 19, 12}};
    for (auto b : bad)
        EXPECT_FALSE(Image::fromPremultipliedRGBA(b.w, b.h, std::span(rows).first(b.bytes), b.stride))
            << b.w << "x" << b.h << " from " << b.bytes << " bytes, stride " << b.stride;
    EXPECT_TRUE(Image().premultipliedRGBA().empty());
}

TEST(Image, JpegOpaqueOverBlackAndDeterministic)
{
    // Left half opaque red, a half-covered green band, a transparent strip on the right.
    QImage picture(64, 32, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is wrapped and converted.
        QPainter p(&picture);
        p.fillRect(0, 0, 32, 32, Qt::red);
        p.fillRect(32, 0, 16, 32, QColor(0, 255, 0, 128));
    }
    Image image(picture);
    // The same picture in Qt's other byte order gives the same bytes.
    Image rgba(picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    // Qualities run in rising order, so each size is compared with that of the next lower quality.
    std::size_t previous = 0;
    for (int quality : {0, 50, 72, 100}) {
        SCOPED_TRACE(quality);
        auto bytes = image.jpegData(quality);
        // Stops the test before the two index reads below could run past the end.
        ASSERT_GT(bytes.size(), 2u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        EXPECT_EQ(image.jpegData(quality), bytes) << "the same pixels, the same bytes";
        EXPECT_EQ(rgba.jpegData(quality), bytes);
        EXPECT_GE(bytes.size(), previous) << "better quality is never smaller";
        previous = bytes.size();
        auto back = Image::decode(bytes);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->pixelWidth(), 64);
        ASSERT_EQ(back->pixelHeight(), 32);
        // At the lowest quality the colours may stray too far to compare, so only the size and the
        // repeatability are checked there.
        if (quality < 50)
            continue;
        // The probes sit inside the three bands, whose edges at 32 and 48 fall on JPEG's 8-pixel
        // block borders, so neighbouring colours don't share a block.
        Color red = back->pixel(8, 16), green = back->pixel(40, 16), clear = back->pixel(60, 16);
        EXPECT_DOUBLE_EQ(clear.alpha, 1) << "opaque";
        EXPECT_NEAR(red.red, 1, 0.06);
        EXPECT_NEAR(green.green, 0.5, 0.06) << "half over black";
        EXPECT_NEAR(green.red, 0, 0.06);
        EXPECT_NEAR(clear.red + clear.green + clear.blue, 0, 0.1) << "transparent is black";
    }
    EXPECT_EQ(image.jpegData(-20), image.jpegData(0)) << "clamped";
    EXPECT_EQ(image.jpegData(250), image.jpegData(100));
    EXPECT_TRUE(Image().jpegData(80).empty());
    // Another format is drawn as premultiplied first.
    Image straight(picture.convertToFormat(QImage::Format_ARGB32));
    // Byte equality can hold because these colours survive the round trip: green 128 at alpha 128
    // becomes straight 255 and returns to 128.
    EXPECT_EQ(straight.jpegData(72), image.jpegData(72));
}

TEST(Symbols, EveryRegisteredNameHasAnInstalledIcon)
{
    for (const auto& name : symbols::names()) {
        auto file = symbols::fileFor(name);
        // Must stop the test here, as the next line dereferences the optional.
        ASSERT_TRUE(file) << name;
        EXPECT_TRUE(std::filesystem::exists(*file)) << name << " → " << *file;
    }
    // Names the overlay, menu, widget, board and settings views draw.
    for (const char* used :
         {"checkmark", "globe", "calendar.badge.clock", "checkmark.circle.fill", "xmark", "play.fill", "pause.fill", "bell",
          "gearshape", "person.2", "video", "clock", "speaker.slash", "waveform", "speaker.wave.3.fill", "music.note",
          "airpods", "airpodsmax", "airpodspro", "beats.headphones", "headphones", "hifispeaker.fill", "backward.fill",
          "forward.fill", "battery.0", "battery.25", "battery.50", "battery.75", "battery.100", "battery.100.bolt",
          "button.horizontal", "calendar.badge.minus", "chart.bar.fill", "checklist", "checklist.checked",
          "checkmark.seal", "circle", "circle.fill", "cloud.bolt.rain.fill", "cloud.drizzle.fill", "cloud.fill",
          "cloud.fog.fill", "cloud.rain.fill", "cloud.snow.fill", "cloud.sun", "cloud.sun.fill", "sun.max.fill", "moon",
          "wind", "cup.and.saucer", "envelope", "g.circle", "gauge.with.dots.needle.50percent", "hand.draw", "leaf",
          "lightbulb", "memorychip", "note.text", "person.crop.circle.badge.minus", "power", "star", "star.fill",
          "star.slash", "text.quote", "textformat", "magnifyingglass", "mappin.and.ellipse", "waveform.path.ecg",
          "sun.max", "sunrise", "sparkles", "arrow.up.arrow.down", "line.3.horizontal.decrease", "text.alignleft",
          "archivebox", "tag", "pencil", "trash", "ellipsis", "chevron.right", "xmark.circle", "xmark.circle.fill"})
        EXPECT_TRUE(symbols::fileFor(used)) << used;
}

TEST(Symbols, DrawsInAnyColourSizeAndWeight)
{
    Image small = symbols::render("checkmark", 16, Color::rgb(1, 0, 0));
    Image big = symbols::render("checkmark", 64, Color::rgb(1, 0, 0));
    ASSERT_FALSE(small.isNull());
    EXPECT_EQ(big.pixelWidth(), 64);
    int inked = inkedPixels(big);
    // At least a twentieth of the square, 204 pixels, so an almost empty rendering fails.
    EXPECT_GT(inked, 64 * 64 / 20);
    EXPECT_GT(inkedPixels(symbols::render("checkmark", 64, Color::rgb(1, 0, 0), FontWeight::Bold)), inked);
    // Coloured through: every inked pixel is red.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (big.pixel(x, y).alpha > 0.5) {
                ASSERT_GT(big.pixel(x, y).red, 0.95);
            }
    // 32 points at scale 2 give 64 pixels.
    EXPECT_EQ(symbols::render("checkmark", 32, Color::white(), FontWeight::Regular, 2).pixelWidth(), 64);

    // ".circle.fill" names cut the glyph out of a disc; ".circle" names ring it.
    Image disc = symbols::render("checkmark.circle.fill", 64, Color::black());
    EXPECT_GT(disc.pixel(6, 32).alpha, 0.9) << "the disc's rim";
    EXPECT_EQ(disc.pixel(1, 1).alpha, 0) << "outside the disc";
    // A whole disc filling the square covers π/4 of it, about 3215 of 4096 pixels; the cut-out
    // glyph must bring the count below that.
    EXPECT_LT(inkedPixels(disc), 64 * 64 * 0.785) << "the glyph is cut out";
    Image ring = symbols::render("checkmark.circle", 64, Color::black());
    EXPECT_GT(ring.pixel(1, 32).alpha, 0.5);
    // This pixel is about 28 from the centre, just within the ring's line, where a filled disc
    // would have ink.
    EXPECT_EQ(ring.pixel(12, 12).alpha, 0) << "inside the ring, away from the glyph";

    // A filled circle is a plain dot: solid at its centre and away from it, clear in the corners.
    Image dot = symbols::render("circle.fill", 64, Color::black());
    EXPECT_GT(dot.pixel(32, 32).alpha, 0.99);
    EXPECT_GT(dot.pixel(20, 32).alpha, 0.99);
    EXPECT_EQ(dot.pixel(2, 2).alpha, 0);
}

TEST(Symbols, UnknownNameDrawsNothingAndLogsOnce)
{
    int warnings = 0;
    Log::setSink([&](LogLevel level, std::string_view, std::string_view message) {
        // Counts only warnings naming this symbol, so other log output can't disturb the result.
        if (level == LogLevel::Warning && message.find("no.such.symbol") != std::string_view::npos)
            ++warnings;
    });
    EXPECT_TRUE(symbols::render("no.such.symbol", 20, Color::black()).isNull());
    // A different size, so the single warning has to hold per name, not per rendered picture.
    EXPECT_TRUE(symbols::render("no.such.symbol", 30, Color::black()).isNull());
    // The sink refers to the local counter, so it has to go before the function returns.
    Log::setSink({});
    EXPECT_EQ(warnings, 1);
}
