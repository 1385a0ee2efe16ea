#include "ui/ContentSlices.h"
#include "ui/PixelBlend.h"
#include "ui/QtBridge.h"

#include "LoopWidths.h"

#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <optional>

using namespace ovra;

namespace {

// A rounded plate with a translucent border, clear corners, and a middle column and row that
// stand for many: its rows hold clear, opaque and translucent pieces of every length.
ContentSlices roundedSlices(QColor fill, int columns, int rows)
{
    ContentSlices s;
    s.small = makeSurface(23, 21);
    {
        QPainter p(&s.small);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(40, 200, 90, 150), 1.5));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(1.5, 1.5, 20, 18), 7, 7);
    }
    s.column = 11;
    s.columns = columns;
    s.row = 10;
    s.rows = rows;
    findPlainRuns(s);
    return s;
}

// Pixels of every kind, with runs of equal rows (under which a repeated row may be drawn once and
// copied) broken by rows that differ.
QImage variedTarget(QSize size)
{
    QImage image = makeSurface(size.width(), size.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int band = y % 9 == 4 ? y : y / 9;
            image.setPixel(x, y, qPremultiply(qRgba((x * 7) % 256, (band * 41) % 256, 90, (x * 5 + band * 3) % 256)));
        }
    return image;
}

class ContentSlicesTest : public test::BothLoopWidths {};

} // namespace

OVRA_ON_BOTH_LOOP_WIDTHS(ContentSlicesTest);

// Slices draw what their whole picture drawn as an image draws, pixel for pixel: over pixels as
// they stand and onto a fill not written yet, faded or not, clipped to spans that start and end
// inside each kind of piece, with or without the pieces found.
TEST_P(ContentSlicesTest, DrawAsTheirWholePicture)
{
    struct Case {
        const char* name;
        QColor fill;
        int columns, rows;
        double opacity;
        std::optional<std::uint32_t> below;
        QRegion clip;
    };
    const QRegion all(0, 0, 200, 160);
    // Spans starting and ending at every column of the corners, and rows cut through the middle.
    QRegion ragged;
    for (int i = 0; i < 24; ++i)
        ragged += QRegion(5 + i, 4 + i * 3, 150 - 2 * i, 3);
    ragged += QRegion(30, 80, 40, 50) + QRegion(90, 85, 71, 40);
    const QColor opaque(250, 240, 220), translucent(30, 60, 200, 120), clear(0, 0, 0, 0);
    const Case cases[] = {
        {"opaque plate over", opaque, 120, 100, 1, std::nullopt, all},
        {"opaque plate over, faded", opaque, 120, 100, 0.6, std::nullopt, all},
        {"translucent plate over", translucent, 120, 100, 1, std::nullopt, ragged},
        {"border only over", clear, 120, 100, 1, std::nullopt, all},
        {"border only over, ragged and faded", clear, 90, 70, 0.45, std::nullopt, ragged},
        {"no repeats", opaque, 1, 1, 1, std::nullopt, ragged},
        {"opaque plate onto a colour", opaque, 120, 100, 1, 0xff171717u, all},
        {"translucent plate onto a colour, faded", translucent, 120, 100, 0.7, 0xff171717u, ragged},
        {"border onto a translucent colour", clear, 120, 100, 1, 0x80402010u, ragged},
        {"onto clear", translucent, 120, 100, 1, 0u, ragged},
        {"onto clear, faded", opaque, 120, 100, 0.5, 0u, all},
    };
    const QPoint at(12, 9);
    for (const Case& c : cases)
        for (bool found : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (found ? "" : ", without pieces"));
            ContentSlices s = roundedSlices(c.fill, c.columns, c.rows);
            if (!found) {
                s.plain.clear();
                s.written = s.shown = {};
            }
            QImage expected = variedTarget({200, 160}), actual = expected.copy();
            const QRegion drawn = c.clip & QRect(at, QSize(s.width(), s.height()));
            if (c.below)
                fillPixels(expected, drawn, *c.below);
            blendImage(expected, expandedSlices(s), at, c.clip, c.opacity);
            blendSlices(actual, s, at, c.clip, c.opacity, c.below);
            EXPECT_TRUE(actual == expected);
        }
}
