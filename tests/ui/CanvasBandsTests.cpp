/*
 * Checks that splitting a canvas's drawing into horizontal bands does not change the picture. The
 * same drawing is painted twice onto equal surfaces, once in one piece and once through
 * drawInBands or fillRects, and the pixels are compared. Scales, shifts and a rotation vary how
 * shapes meet the pixel rows. A measuring canvas is the exception to banding: there the drawing
 * must run once, on the canvas itself.
 */
#include "ui/Canvas.h"
#include "ui/CanvasImage.h"
#include "ui/Image.h"
#include "ui/QtBridge.h"

#include "support/PixelDifference.h"

#include <QImage>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

using namespace ovra;

namespace {

// Runs `draw` on a fresh surface of 160 × 120 points at `scale` pixels a point. The inner scope
// ends the canvas and then the painter before the image is handed back, so nothing is still
// painting on it.
QImage paint(double scale, const std::function<void(Canvas&)>& draw)
{
    QImage image = makeSurface(int(160 * scale), int(120 * scale));
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(scale, scale);
        Canvas canvas(painter, {160, 120});
        draw(canvas);
    }
    return image;
}

// Shapes, a stroke, text, placed pictures and a blurred layer, each crossing band edges.
void scene(Canvas& canvas, const Image& dot)
{
    canvas.fill(Path::circle({50, 45}, 33), Color::rgb(0.9, 0.3, 0.1, 0.8));
    StrokeStyle line;
    line.width = 3;
    canvas.stroke(Path::ellipse({70, 10, 80, 100}), Color::rgb(0.1, 0.5, 0.9), line);
    TextStyle style;
    style.font = Font::system(18);
    style.fill = Color::white();
    canvas.drawText("Banded text", style, {10, 52, 140, 30});
    std::vector<ImageCopy> copies;
    // The copies step down the diagonal, the last at (143.3, 104.7) and ending at (157.3, 118.7),
    // just inside the canvas. Steps of 12.3 by 7.7 are smaller than the 14-point box, so
    // neighbours overlap, and being translucent they show a changed order.
    for (int i = 0; i < 12; ++i)
        copies.push_back({0, {8.0 + 12.3 * i, 20.0 + 7.7 * i, 14, 14}, 0.3 + 0.05 * i});
    canvas.drawImages({&dot, 1}, copies);
    // Blurring mixes rows, so pixels near a band's edge depend on parts of the square that belong
    // to the next band.
    canvas.beginLayer({100, 60, 40, 40}, {.blur = 4});
    canvas.fillRect({100, 60, 40, 40}, Color::rgb(0.2, 0.9, 0.3));
    canvas.endLayer();
}

} // namespace

// Drawn in bands (each on its own thread, straight into the target's rows) or in one piece, a
// canvas shows the same pixels; the bands' areas cover the canvas between them.
TEST(CanvasBands, BandsDrawWhatOneCanvasDraws)
{
    struct Case {
        double scale;
        int bands;
        Point shift;  // the canvas's translation before the bands
    } cases[] = {{1, 1, {}}, {1, 3, {}}, {1, 7, {0.5, -10}}, {2, 4, {}}, {2, 5, {-3.25, 6}}};
    for (const Case& c : cases) {
        Image dot = drawnImage(int(14 * c.scale), int(14 * c.scale), c.scale,
                               [](Canvas& d) { d.fill(Path::circle({7, 7}, 6), Color::rgb(1, 1, 0.5, 0.9)); });
        QImage whole = paint(c.scale, [&](Canvas& canvas) {
            canvas.translate(c.shift.x, c.shift.y);
            scene(canvas, dot);
        });
        // The bands run on several threads and share the two totals below. The lock covers just
        // the sums, leaving the drawing free to overlap in time.
        std::mutex guard;
        double covered = 0;
        int runs = 0;
        QImage banded = paint(c.scale, [&](Canvas& canvas) {
            canvas.translate(c.shift.x, c.shift.y);
            canvas.drawInBands(c.bands, [&](Canvas& band, const Rect& area) {
                {
                    std::lock_guard lock(guard);
                    covered += area.height;
                    ++runs;
                }
                // Each band is given the whole scene, not a part chosen for its area, so anything
                // drawn outside its own rows would show up in the comparison.
                scene(band, dot);
            });
        });
        EXPECT_EQ(runs, c.bands) << c.bands << " bands at " << c.scale << "x";
        // Heights are in points, so they add up to 120 at 2x as well, and the shift leaves them
        // unchanged. A gap or an overlap between bands would alter the sum.
        EXPECT_NEAR(covered, 120, 1e-6) << c.bands << " bands at " << c.scale << "x";
        EXPECT_LE(ovra::testing::maxChannelDifference(whole, banded), 1) << c.bands << " bands at " << c.scale << "x";
    }
}

// Measuring needs the full extent of the drawing, so the area given must reach far past the 100 ×
// 100 canvas and the recorded bounds must be those of the rectangle. The painter's scope closes
// first so that the recording is finished when its bounds are read.
TEST(CanvasBands, AMeasuringCanvasRunsOnceOverEverything)
{
    QPicture picture;
    int runs = 0;
    {
        QPainter p(&picture);
        Canvas measure(p, {100, 100}, Canvas::Mode::Measure);
        measure.drawInBands(4, [&](Canvas& band, const Rect& area) {
            ++runs;
            EXPECT_EQ(&band, &measure);
            EXPECT_TRUE(area.contains({-5000, 5000}));
            band.fillRect({10, 20, 30, 40}, Color::black());
        });
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(picture.boundingRect(), QRect(10, 20, 30, 40));
}

// A scatter of specks filled in bands of rows lands on the pixels one path of them does: under
// whole and fractional scales and a fractional shift, over a background, overlapping specks and a
// gradient paint included. A rotated canvas, or a larger rectangle among the specks, takes the
// one-path fill.
TEST(CanvasBands, ScatteredRectsFillWhatOnePathFills)
{
    std::vector<Rect> specks;
    // The remainders spread the specks without a random source, so each run draws the same ones:
    // number 5 lies at (28.55, 58.85). They end before 159.5 and 119.5, so even the 0.37 shift
    // keeps them on an unrotated canvas.
    for (int i = 0; i < 900; ++i)
        specks.push_back({{std::fmod(i * 37.31, 158.0), std::fmod(i * 11.77, 118.0)}, {1.5, 1.5}});
    std::vector<Rect> withABar = specks;
    withABar.push_back({{20, 20}, {60, 3}});
    const Paint gradient =
        Paint::linear(std::vector<Color>{Color::white().opacity(0.3), Color::black().opacity(0.2)}, {0, 0}, {1, 1});
    for (const std::vector<Rect>* rects : {&specks, &withABar})
        for (double scale : {1.0, 2.0, 1.5})
            for (double shift : {0.0, 0.37})
                for (double turn : {0.0, 0.2})
                    for (const Paint& fillPaint : {Paint(Color::black().opacity(0.06)), gradient}) {
                        auto draw = [&](bool banded) {
                            return paint(scale, [&](Canvas& canvas) {
                                canvas.fillRect({0, 0, 160, 120}, Color::rgb(0.4, 0.5, 0.6));
                                canvas.translate(shift, shift);
                                canvas.rotate(turn);
                                if (banded) {
                                    canvas.fillRects(*rects, fillPaint);
                                    return;
                                }
                                // One path paints a spot at most once however many specks cover
                                // it. With translucent paint, filling speck by speck would darken
                                // the overlaps and fail the comparison.
                                Path all;
                                for (const Rect& r : *rects)
                                    all.addPath(Path::rect(r));
                                canvas.fill(all, fillPaint);
                            });
                        };
                        // Equality is exact here, with no level of tolerance, in all 48
                        // combinations.
                        EXPECT_EQ(draw(true), draw(false)) << rects->size() << " rectangles, scale " << scale
                                                           << ", shift " << shift << ", turn " << turn;
                    }
}
