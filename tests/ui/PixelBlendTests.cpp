#include "ui/PixelBlend.h"
#include "ui/QtBridge.h"

#include "LoopWidths.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace ovra;

namespace {

// Every alpha and colour a source pixel can take, across a row, over a varied target.
QImage sourceImage(QImage::Format format)
{
    QImage image(67, 23, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            int a = (x * 37 + y * 11) % 256;
            if (x % 9 == 0)
                a = 255;
            if (x % 13 == 0)
                a = 0;
            image.setPixel(x, y, qPremultiply(qRgba((x * 53) % 256, (y * 29) % 256, (x * y) % 256, a)));
        }
    return format == QImage::Format_RGB32 ? image.convertToFormat(QImage::Format_RGB32) : image;
}

QImage targetImage()
{
    QImage image = makeSurface(90, 40);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qPremultiply(qRgba((x * 7) % 256, (y * 17) % 256, 90, (x * 5 + y * 3) % 256)));
    return image;
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                most = std::max(most, std::abs(int((a.pixel(x, y) >> shift) & 0xff) - int((b.pixel(x, y) >> shift) & 0xff)));
    return most;
}

class PixelBlend : public test::BothLoopWidths {};

} // namespace

OVRA_ON_BOTH_LOOP_WIDTHS(PixelBlend);

// The compositor's own loops draw as QPainter does (QPainter itself rounds a faded source one way
// or another by the path it takes, so within one level): opaque and translucent sources, faded,
// clipped to a region, partly outside the target.
TEST_P(PixelBlend, BlendsAsQPainterDraws)
{
    struct Case {
        const char* name;
        QImage::Format format;
        double opacity;
        QPoint at;
        QRegion clip;
    };
    const QRegion all(0, 0, 90, 40);
    const QRegion twoRects = QRegion(5, 3, 30, 10) + QRegion(40, 12, 37, 25);
    // Spans of every width up to two blocks of eight, starting on odd pixels (ends of short rows).
    QRegion narrow;
    for (int w = 1; w <= 17; ++w)
        narrow += QRegion(3 + w * 4 % 29, w * 2, w, 2);
    const Case cases[] = {
        {"translucent", QImage::Format_ARGB32_Premultiplied, 1, {10, 8}, all},
        {"narrow spans", QImage::Format_ARGB32_Premultiplied, 1, {1, 1}, narrow},
        {"narrow spans faded", QImage::Format_ARGB32_Premultiplied, 0.6, {1, 1}, narrow},
        {"narrow opaque spans faded", QImage::Format_RGB32, 0.4, {1, 1}, narrow},
        {"translucent faded", QImage::Format_ARGB32_Premultiplied, 0.5, {10, 8}, all},
        {"translucent at 0.3, clipped", QImage::Format_ARGB32_Premultiplied, 0.3, {3, 2}, twoRects},
        {"opaque copied", QImage::Format_RGB32, 1, {10, 8}, all},
        {"opaque faded, clipped", QImage::Format_RGB32, 0.7, {3, 2}, twoRects},
        {"past the edges", QImage::Format_ARGB32_Premultiplied, 0.9, {-20, 25}, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage source = sourceImage(c.format);
        QImage expected = targetImage(), actual = targetImage();
        {
            QPainter p(&expected);
            p.setClipRegion(c.clip);
            p.setOpacity(c.opacity);
            p.drawImage(c.at, source);
        }
        blendImage(actual, source, c.at, c.clip, c.opacity);
        EXPECT_LE(largestDifference(actual, expected), 1);
    }
}

// Drawing onto pixels that all hold one value without reading them gives what filling them with it
// and blending over them gives, exactly: rows of every width up to past two blocks of eight, faded
// or not, onto clear, opaque and translucent values; whole images too, opaque or not.
TEST_P(PixelBlend, DrawsOntoAFillAsOverIt)
{
    const QImage source = sourceImage(QImage::Format_ARGB32_Premultiplied);
    const auto* row = reinterpret_cast<const std::uint32_t*>(source.constScanLine(3));
    for (std::uint32_t below : {0u, 0xff171717u, 0x80402010u}) {
        for (int alpha : {256, 180, 0}) {
            SCOPED_TRACE(testing::Message() << std::hex << below << std::dec << " at " << alpha);
            for (int n = 1; n <= 41; ++n) {
                std::uint32_t expected[41], actual[41];
                std::fill_n(expected, 41, below);
                std::fill_n(actual, 41, 0x12345678u);
                blendPixels(expected, row + n % 5, n, alpha);
                blendPixelsOnto(actual, row + n % 5, n, alpha, below);
                EXPECT_TRUE(std::equal(expected, expected + n, actual)) << n << " pixels";
                EXPECT_EQ(actual[n % 41], n < 41 ? 0x12345678u : actual[0]) << "written past the row";
            }
        }
        for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32})
            for (double opacity : {1.0, 0.55}) {
                QImage expected = makeSurface(90, 40), actual = expected.copy();
                expected.fill(below);
                // Past the source's right and bottom edges, where nothing is drawn onto the fill.
                const QRegion clip = QRegion(2, 3, 71, 30) - QRegion(20, 10, 5, 5);
                fillPixels(actual, QRegion(actual.rect()) - (clip & QRect(4, 6, 67, 23)), below);
                blendImage(expected, sourceImage(format), {4, 6}, clip, opacity);
                blendImageOnto(actual, sourceImage(format), {4, 6}, clip, opacity, below);
                EXPECT_TRUE(actual == expected) << "image " << format << " at " << opacity;
            }
    }
}

// Opaque runs faded onto a fill, as backgrounds cross-fading onto a pending clear are, give what
// filling and blending over the fill gives, exactly: runs broken by a translucent or clear pixel,
// at opacities near both ends and around a half, rows of every width and start up to past five
// blocks of eight.
TEST_P(PixelBlend, FadesOpaqueRunsOntoAFillAsOverIt)
{
    struct Source {
        const char* name;
        int every;           // a pixel of this index modulo the row's…
        std::uint32_t other; // …holds this instead of an opaque colour (every 0: none)
    };
    const Source sources[] = {
        {"opaque", 0, 0},
        {"a translucent pixel in every 11", 11, 0x80402010u},
        {"a clear pixel in every 7", 7, 0},
    };
    constexpr int length = 48;
    for (const Source& src : sources) {
        std::uint32_t row[length];
        for (int x = 0; x < length; ++x)
            row[x] = src.every && x % src.every == 3 ? src.other
                                                     : 0xff000000u | std::uint32_t(x * 53 % 256) << 16 |
                                                           std::uint32_t(x * 29 % 256) << 8 | std::uint32_t(255 - x * 7 % 256);
        for (std::uint32_t below : {0u, 0xff171717u, 0x80402010u, 0xffffffffu})
            for (int alpha : {1, 26, 115, 128, 141, 250, 255}) {
                SCOPED_TRACE(testing::Message() << src.name << ", " << std::hex << below << std::dec << " at " << alpha);
                for (int start = 0; start < 3; ++start)
                    for (int n = 1; n + start <= 45; ++n) {
                        std::uint32_t expected[length], actual[length];
                        std::fill_n(expected, length, below);
                        std::fill_n(actual, length, 0x12345678u);
                        blendPixels(expected, row + start, n, alpha);
                        blendPixelsOnto(actual, row + start, n, alpha, below);
                        EXPECT_TRUE(std::equal(expected, expected + n, actual)) << n << " pixels from " << start;
                        EXPECT_EQ(actual[n], 0x12345678u) << "written past the row";
                    }
            }
    }
}

// A shape's coverage kept as a mask and blended through gives what a clip path gives QPainter.
TEST_P(PixelBlend, MaskedBlendMatchesAClipPath)
{
    QImage source = sourceImage(QImage::Format_ARGB32_Premultiplied);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(14.3, 9.6, 58.2, 20.5), 7, 7);
    const QPoint at(8, 7);
    for (double opacity : {1.0, 0.6}) {
        SCOPED_TRACE(opacity);
        QImage expected = targetImage(), actual = targetImage();
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipPath(shape);
            p.setOpacity(opacity);
            p.drawImage(at, source);
        }
        QImage mask(source.size(), QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.translate(-at);
            mp.fillPath(shape, Qt::black);
        }
        blendMasked(actual, source, mask, at, QRegion(actual.rect()), opacity);
        EXPECT_LE(largestDifference(actual, expected), 1);
    }
}

// A fill writes its pixel into its region and nothing beside it, whether it is small or large,
// its rows starting on any pixel, written through the caches or past them (streaming stores, on
// any machine: the size from which they stream is set both ways).
TEST_P(PixelBlend, FillsWriteTheirRegionOnly)
{
    struct Case {
        const char* name;
        QRegion region;
        std::uint32_t pixel;
    };
    const Case cases[] = {
        {"small", QRegion(3, 5, 40, 7), 0xff171717u},
        {"small, clear", QRegion(1, 1, 9, 300), 0},
        {"large, odd edges", QRegion(1, 3, 1197, 700), 0x80402010u},
        {"large, clear", QRegion(0, 0, 1203, 800), 0},
        {"large with holes", QRegion(0, 0, 1203, 800) - QRegion(7, 9, 301, 203) - QRegion(900, 500, 33, 3), 0xff0000ffu},
        {"past the edges", QRegion(-20, -5, 1300, 900), 0xffabcdefu},
        {"single pixels", QRegion(5, 5, 1, 1) + QRegion(11, 7, 3, 1), 0xff00ff00u},
    };
    auto varied = [] {
        QImage image = makeSurface(1203, 800);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qPremultiply(qRgba(x % 256, y % 256, 77, (x + y) % 256)));
        return image;
    };
    const std::int64_t before = setStreamedFillBytes(0);
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "through the caches");
        // Every fill below or above the size from which fills stream.
        setStreamedFillBytes(streamed ? 4 : std::int64_t(1) << 40);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QImage actual = varied();
            QImage expected = actual.copy();
            for (const QRect& r : c.region & expected.rect())
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        expected.setPixel(x, y, c.pixel);
            fillPixels(actual, c.region, c.pixel);
            EXPECT_TRUE(actual == expected);
        }
        for (QSize size : {QSize(1203, 800), QSize(3, 1), QSize(17, 5)}) {
            SCOPED_TRACE(size.width());
            QImage image = varied().copy(QRect(QPoint(0, 0), size));
            clearPixels(image);
            QImage clear(size, QImage::Format_ARGB32_Premultiplied);
            clear.fill(0);
            EXPECT_TRUE(image == clear) << "a cleared image holds a pixel that isn't clear";
        }
    }
    setStreamedFillBytes(before);
}

// A fill writes exactly its span, whatever the span's first pixel (and so its first aligned one)
// and length, written through the caches or past them.
TEST_P(PixelBlend, FillsOfEveryAlignmentWriteTheirSpanOnly)
{
    const std::int64_t before = setStreamedFillBytes(0);
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "through the caches");
        setStreamedFillBytes(streamed ? 4 : std::int64_t(1) << 40);
        for (int left = 0; left < 9; ++left)
            for (int width : {1, 3, 7, 8, 9, 31, 63, 64, 65, 130}) {
                QImage actual = makeSurface(160, 3);
                actual.fill(0x80402010u);
                QImage expected = actual.copy();
                const QRect span(left, 1, width, 1);
                for (int x = span.left(); x <= span.right(); ++x)
                    expected.setPixel(x, 1, 0xff336699u);
                fillPixels(actual, QRegion(span), 0xff336699u);
                EXPECT_TRUE(actual == expected) << "from " << left << ", " << width << " wide";
            }
    }
    setStreamedFillBytes(before);
}
