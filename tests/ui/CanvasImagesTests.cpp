#include "ui/Canvas.h"
#include "ui/CanvasImage.h"
#include "ui/Image.h"

#include "support/PixelDifference.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ovra;

namespace {

// A 90 × 70 point target at `scale` pixels a point, over a translucent wash so that blending shows.
QImage paint(double scale, const std::function<void(Canvas&)>& draw)
{
    QImage image(int(90 * scale), int(70 * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 60, 200, 90));
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(scale, scale);
        Canvas canvas(painter, {90, 70});
        draw(canvas);
    }
    return image;
}

// A soft orange dot and a square whose every pixel differs, both translucent.
std::vector<Image> pictures(double scale)
{
    Image dot = drawnImage(int(14 * scale), int(14 * scale), scale, [](Canvas& c) {
        c.fill(Path::circle({7, 7}, 6), Paint::radial({{0, Color::rgb(1, 0.6, 0.1)}, {1, Color::rgb(1, 0.2, 0, 0.3)}}, {0.5, 0.5}, 0, 6));
    });
    QImage square(int(11 * scale), int(9 * scale), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < square.height(); ++y)
        for (int x = 0; x < square.width(); ++x) {
            int a = (x * 37 + y * 71) % 256;
            square.setPixel(x, y, qRgba(a * x / square.width(), a * y / square.height(), a / 2, a));
        }
    return {dot, Image(square, scale)};
}

} // namespace

// Each case draws the copies in one batch and one by one with drawImage; the pixels agree within
// a level, whether the copies go straight to the pixels or through the painter.
TEST(CanvasImages, ABatchDrawsWhatSeparateDrawsDraw)
{
    std::vector<ImageCopy> scattered = {
        {0, {10, 10, 14, 14}, 1},          // whole points
        {0, {20.3, 12.7, 14, 14}, 0.55},   // rounded to the nearest pixel, overlapping the first
        {1, {30.5, 40.5, 11, 9}, 1},       // halves round up
        {1, {-4.5, -3.2, 11, 9}, 0.8},     // partly off the top-left
        {0, {83.6, 62.4, 14, 14}, 0.3},    // partly off the bottom-right
        {1, {200, 10, 11, 9}, 1},          // wholly outside
        {0, {44, 20, 14, 14}, 0},          // invisible
        {1, {50, 30, 22, 18}, 0.9},        // stretched: through the painter
    };
    struct Case {
        const char* name;
        double scale;
        double painterOpacity;
        bool clipped;
        std::vector<ImageCopy> copies;
    } cases[] = {
        {"at 1x", 1, 1, false, scattered},
        {"under the painter's opacity", 1, 0.6, false, scattered},
        {"inside a clip", 1, 1, true, scattered},
        {"at 2x", 2, 1, false, scattered},
        {"at 2x on half points", 2, 0.7, false, {{0, {10.5, 20.5, 14, 14}, 0.8}, {1, {3.25, 5.75, 11, 9}, 1}}},
        {"none", 1, 1, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<Image> images = pictures(c.scale);
        auto prepare = [&c](Canvas& canvas) {
            canvas.setOpacity(c.painterOpacity);
            if (c.clipped)
                canvas.clip(Path::circle({40, 35}, 30));
        };
        QImage batched = paint(c.scale, [&](Canvas& canvas) {
            prepare(canvas);
            canvas.drawImages(images, c.copies);
        });
        QImage separate = paint(c.scale, [&](Canvas& canvas) {
            prepare(canvas);
            for (const ImageCopy& copy : c.copies)
                canvas.drawImage(images[copy.image], copy.box, ContentMode::Fill, copy.opacity);
        });
        EXPECT_LE(ovra::testing::maxChannelDifference(batched, separate), 1) << c.name;
    }
}

TEST(CanvasImages, ABatchBlendsOverWhatIsBeneathAndKeepsOrder)
{
    // Two opaque copies, the red one last: where they overlap it is red, elsewhere each over the wash.
    QImage red(10, 10, QImage::Format_ARGB32_Premultiplied), green(10, 10, QImage::Format_ARGB32_Premultiplied);
    red.fill(QColor(255, 0, 0));
    green.fill(QColor(0, 255, 0));
    std::vector<Image> images = {Image(green), Image(red)};
    std::vector<ImageCopy> copies = {{0, {10, 10, 10, 10}, 1}, {1, {15.4, 15.4, 10, 10}, 0.5}};
    QImage out = paint(1, [&](Canvas& canvas) { canvas.drawImages(images, copies); });
    EXPECT_EQ(out.pixel(12, 12), qRgb(0, 255, 0));
    QRgb mixed = out.pixel(17, 17);  // red at half over green
    EXPECT_NEAR(qRed(mixed), 128, 1);
    EXPECT_NEAR(qGreen(mixed), 127, 1);
    EXPECT_EQ(qAlpha(mixed), 255);
    EXPECT_EQ(qAlpha(out.pixel(26, 26)), 90);  // the copy ends at 25
}

// A stretched picture through the toolkit's own resampler shows what the painter's bilinear
// stretch shows, within a couple of levels inside its edges; its edges land on whole pixels.
TEST(CanvasImages, AResampledPictureMatchesThePaintersStretch)
{
    QImage ramp(40, 30, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.setPixel(x, y, qRgba(x * 6, y * 8, 120, 255));
    Image picture(ramp);
    struct Case {
        double scale;
        Rect box;
        double opacity;
    } cases[] = {{1, {10.3, 8.6, 44.2, 31.7}, 1}, {1, {-6, 20, 52, 28}, 0.6}, {2, {12.25, 5.5, 38, 33}, 0.8}};
    for (const Case& c : cases) {
        QImage ours = paint(c.scale, [&](Canvas& canvas) { canvas.drawImageResampled(picture, c.box, c.opacity); });
        QImage painters = paint(c.scale, [&](Canvas& canvas) { canvas.drawImage(picture, c.box, ContentMode::Fill, c.opacity); });
        int worst = 0;
        QRect inside = QRectF(c.box.x * c.scale, c.box.y * c.scale, c.box.width * c.scale, c.box.height * c.scale)
                           .toAlignedRect()
                           .adjusted(1, 1, -1, -1);
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                QRgb p = ours.pixel(x, y), q = painters.pixel(x, y);
                int d = ovra::testing::channelDifference(p, q);
                if (inside.contains(x, y))
                    worst = std::max(worst, d);
                else if (!inside.adjusted(-2, -2, 2, 2).contains(x, y))
                    EXPECT_EQ(p, q) << "outside at " << x << ", " << y;  // nothing drawn past the edges
            }
        EXPECT_LE(worst, 3) << c.box.x << " at " << c.scale << "x";
    }
}
