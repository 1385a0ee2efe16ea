/*
 * Draws through Canvas onto small transparent images and checks chosen pixels to pin how layers
 * blur, cast shadows, nest and end. paint() gives each picture its own image, painter and canvas,
 * so no drawing state passes between them. The later tests leave Canvas aside: one follows the
 * ownership of decoded pixels into an Image, the other uses cache keys to tell a reused symbol
 * rendering from a new one.
 */
#include "platform/PictureDecoder.h"
#include "ui/Canvas.h"
#include "ui/Image.h"
#include "ui/SymbolImage.h"

#include "support/PixelDifference.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace ovra;

namespace {

// The inner scope destroys the canvas first and then the painter, so drawing has ended before the
// image is returned.
QImage paint(const std::function<void(Canvas&)>& draw, int w = 120, int h = 80)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised, and the tests read alpha 0 as nothing drawn.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Canvas canvas(painter, {double(w), double(h)});
        draw(canvas);
    }
    return image;
}

} // namespace

TEST(CanvasLayers, ABlurredLayerMatchesAMeasuredBlurGroup)
{
    Rect square{40, 20, 40, 40};
    QImage measured = paint([&](Canvas& c) { c.drawBlurred(4, [&](Canvas& inner) { inner.fillRect(square, Color::white()); }); });
    QImage layered = paint([&](Canvas& c) {
        // The bounds are the unblurred square, x 40 to 80, yet the pixel at x 37 must show some
        // blur: the layer itself makes room for the spread.
        c.beginLayer(square, {.blur = 4});
        c.fillRect(square, Color::white());
        c.endLayer();
    });
    EXPECT_LE(ovra::testing::maxChannelDifference(measured, layered), 8);  // the reduced-size blur samples from other origins
    // The blur spreads past the square's edge, and the middle stays solid.
    EXPECT_GT(qAlpha(layered.pixel(37, 40)), 20);
    EXPECT_EQ(qAlpha(layered.pixel(60, 40)), 255);
}

TEST(CanvasLayers, AShadowLiesBeneathTheLayerMovedByItsOffset)
{
    QImage image = paint([](Canvas& c) {
        c.translate(10, 0);  // the layer's bounds are in the coordinates where it begins
        // After the translation the square covers x 30 to 60 and its shadow x 70 to 100, so x 45,
        // 85 and 5 fall in the content, the shadow and neither.
        c.beginLayer({20, 20, 30, 30}, {.shadow = LayerFilter::Shadow{Color::rgb(0, 0, 1), 2, {40, 0}}});
        c.fillRect({20, 20, 30, 30}, Color::rgb(1, 0, 0));
        c.endLayer();
    });
    EXPECT_EQ(image.pixel(45, 35), qRgb(255, 0, 0));  // the content on top
    QRgb shadow = image.pixel(85, 35);                 // the same spot moved by 40
    EXPECT_EQ(qAlpha(shadow), 255);
    EXPECT_GT(qBlue(shadow), 250);
    EXPECT_EQ(qAlpha(image.pixel(5, 35)), 0);
}

TEST(CanvasLayers, LayersNestAndKeepTheOuterOpacity)
{
    QImage image = paint([](Canvas& c) {
        c.setOpacity(0.5);
        c.beginLayer({0, 0, 120, 80}, {});
        c.beginLayer({10, 10, 20, 20}, {});
        c.fillRect({10, 10, 20, 20}, Color::white());
        c.endLayer();
        c.fillRect({60, 10, 20, 20}, Color::white());
        c.endLayer();
        c.endLayer();  // one too many: ignored
    });
    // Half of 255 is about 128. Were the opacity applied again inside a layer, the nested square
    // would fall to 64 or less.
    EXPECT_NEAR(qAlpha(image.pixel(20, 20)), 128, 2);
    EXPECT_NEAR(qAlpha(image.pixel(70, 20)), 128, 2);
    // A layer left open is dropped with the canvas, and the painter is left usable.
    QImage open = paint([](Canvas& c) {
        c.beginLayer({0, 0, 10, 10}, {.blur = 2});
        c.fillRect({0, 0, 10, 10}, Color::white());
    });
    EXPECT_EQ(qAlpha(open.pixel(5, 5)), 0);
}

TEST(ImageSharing, WrapsADecodedPictureWithoutCopying)
{
    // Two rows of 12 bytes: two pixels take 8, leaving 4 of padding. The trailing parentheses zero
    // the buffer.
    auto bytes = std::shared_ptr<std::uint8_t>(new std::uint8_t[3 * 4 * 2](), std::default_delete<std::uint8_t[]>());
    bytes.get()[0] = 255, bytes.get()[3] = 255;  // the first pixel opaque red
    auto picture = std::make_shared<DecodedPicture>(DecodedPicture{2, 2, 12, bytes});
    std::weak_ptr<const DecodedPicture> watch = picture;
    auto image = Image::sharing(picture, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->qt().constBits(), bytes.get());
    EXPECT_EQ(image->size(), (Size{1, 1}));
    picture.reset();
    EXPECT_FALSE(watch.expired());  // the image keeps the picture
    EXPECT_EQ(image->pixel(0, 0), Color::rgb(1, 0, 0));
    image.reset();
    EXPECT_TRUE(watch.expired());

    EXPECT_FALSE(Image::sharing(nullptr));
    EXPECT_FALSE(Image::sharing(std::make_shared<DecodedPicture>(DecodedPicture{2, 2, 4, bytes})));  // rows too short
    EXPECT_FALSE(Image::sharing(std::make_shared<DecodedPicture>(DecodedPicture{2, 2, 12, nullptr})));
}

TEST(Symbols, SceneNamesAreRegisteredAndRenderingsAreCached)
{
    for (const char* base : {"heart", "sun.max", "moon", "moon.stars", "cloud", "cloud.rain", "cloud.bolt", "snowflake",
                             "leaf", "cup.and.saucer", "airplane", "car", "face.smiling"}) {
        EXPECT_TRUE(symbols::fileFor(base)) << base;
        EXPECT_TRUE(symbols::fileFor(std::string(base) + ".fill")) << base;
    }
    Image first = symbols::render("heart.fill", 30, Color::rgb(1, 0, 0));
    ASSERT_FALSE(first.isNull());
    // Equal keys mean the cached rendering came back. Colour and weight must take part in the
    // lookup, or the next two calls would return this one.
    EXPECT_EQ(symbols::render("heart.fill", 30, Color::rgb(1, 0, 0)).cacheKey(), first.cacheKey());
    EXPECT_NE(symbols::render("heart.fill", 30, Color::rgb(0, 1, 0)).cacheKey(), first.cacheKey());
    EXPECT_NE(symbols::render("heart.fill", 30, Color::rgb(1, 0, 0), FontWeight::Bold).cacheKey(), first.cacheKey());
    EXPECT_EQ(symbols::render("heart.fill", 30, Color::rgb(1, 0, 0), FontWeight::Regular, 2).pixelWidth(), 60);
}
