// The own polyline stroke against the painter's round-joined stroke of the same line.
#include "ui/Canvas.h"
#include "ui/QtBridge.h"
#include "widgets/PolylineStroke.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace ovra {
namespace {

struct Difference {
    int largest = 0;      // the largest difference of one channel, 0…255
    double mean = 0;      // the mean channel difference over the pixels either drew
    int drawn = 0;        // pixels the first drew visibly (alpha 16 and up)
    int drawnOwn = 0;     // the same for the second
    int far = 0;          // pixels with a channel more than 32 levels apart
};

QImage drawn(Size size, double scale, Point offset, const std::function<void(Canvas&)>& draw)
{
    QImage image = makeSurface(int(size.width * scale), int(size.height * scale));
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    p.translate(offset.x, offset.y);
    Canvas canvas(p, size);
    draw(canvas);
    return image;
}

Difference compare(const QImage& painter, const QImage& own)
{
    Difference d;
    long sum = 0, channels = 0;
    for (int y = 0; y < painter.height(); ++y) {
        auto* a = reinterpret_cast<const std::uint32_t*>(painter.constScanLine(y));
        auto* b = reinterpret_cast<const std::uint32_t*>(own.constScanLine(y));
        for (int x = 0; x < painter.width(); ++x) {
            d.drawn += qAlpha(a[x]) >= 16;
            d.drawnOwn += qAlpha(b[x]) >= 16;
            if (a[x] == 0 && b[x] == 0)
                continue;
            int pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                int diff = std::abs(int(a[x] >> shift & 0xff) - int(b[x] >> shift & 0xff));
                pixel = std::max(pixel, diff);
                sum += diff;
                ++channels;
            }
            d.largest = std::max(d.largest, pixel);
            d.far += pixel > 32;
        }
    }
    d.mean = channels ? double(sum) / double(channels) : 0;
    return d;
}

// The exact look of the line: each pixel's share of 16×16 samples lying within half the width of
// a segment (the union of the segments' round-ended bands), in white.
QImage exact(Size size, double scale, Point offset, const std::vector<Point>& points, double width)
{
    QImage image = makeSurface(int(size.width * scale), int(size.height * scale));
    image.fill(0);
    const double r = width * scale / 2, corner = std::sqrt(0.5);
    std::vector<Point> p;
    for (const Point& q : points)
        p.push_back({(q.x + offset.x) * scale, (q.y + offset.y) * scale});
    auto distance = [&](std::size_t i, double x, double y) {
        double dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? std::clamp(((x - p[i].x) * dx + (y - p[i].y) * dy) / l2, 0.0, 1.0) : 0;
        return std::hypot(x - p[i].x - t * dx, y - p[i].y - t * dy);
    };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Only the segments that reach into the pixel decide it.
            std::vector<std::size_t> near;
            bool full = false;
            for (std::size_t i = 0; i + 1 < p.size(); ++i) {
                double d = distance(i, x + 0.5, y + 0.5);
                full = full || d <= r - corner;
                if (d < r + corner)
                    near.push_back(i);
            }
            int n = full ? 256 : 0;
            for (int j = 0; j < 16 && !full && !near.empty(); ++j)
                for (int i = 0; i < 16; ++i)
                    n += std::any_of(near.begin(), near.end(),
                                     [&](std::size_t k) { return distance(k, x + (i + 0.5) / 16, y + (j + 0.5) / 16) <= r; });
            int a = std::min(255, (n * 255 + 128) / 256);
            image.setPixel(x, y, qRgba(a, a, a, a));
        }
    return image;
}

std::vector<Point> series(std::vector<double> ys, double step = 4.6)
{
    std::vector<Point> out;
    for (std::size_t i = 0; i < ys.size(); ++i)
        out.push_back({3 + step * double(i), ys[i]});
    return out;
}

// A pixel's coverage from its distance to the line is exact along the pixel grid and differs
// from the painter's exact area by at most ~0.045 of full at 45° (a box filter over a slanted
// edge), a little more where the painter flattens a round join into chords: 24 levels of 255 at
// worst, and a mean of a few levels over what the line covers.
TEST(PolylineStroke, LooksAsThePaintersRoundJoinedStroke)
{
    struct Case {
        const char* name;
        std::vector<Point> points;
        double width = 1.5;
        double scale = 1;
        Point offset;
        Color color = Color::hex(0x7cf2d0);
    };
    std::vector<double> spikes, ramp, noise;
    for (int i = 0; i < 30; ++i) {
        spikes.push_back(i % 2 ? 3 : 25);
        ramp.push_back(26 - 0.8 * i);
        noise.push_back(14 + 9 * std::sin(i * 1.7) * std::cos(i * 0.45));
    }
    const std::vector<Case> cases{
        {"flat", series(std::vector<double>(30, 10.3))},
        {"flat on a pixel edge", series(std::vector<double>(30, 10))},
        {"spikes", series(spikes)},
        {"steep", {{10, 2}, {12, 28}, {14, 3}, {60, 27}}},
        {"diagonal", {{2, 2}, {30, 30}}},
        {"ramp", series(ramp)},
        {"noise", series(noise)},
        {"noise at twice the scale, off the pixel grid", series(noise), 1.5, 2, {0.3, 0.45}},
        {"translucent", series(noise), 1.5, 1, {0.25, 0.5}, Color::hex(0xffd9a0, 0.6)},
        {"a wider line", series(noise), 3},
    };
    auto painterStroke = [](const Case& c, Color color) {
        return [&c, color](Canvas& canvas) {
            Path line;
            line.moveTo(c.points.front());
            for (std::size_t i = 1; i < c.points.size(); ++i)
                line.lineTo(c.points[i]);
            StrokeStyle style;
            style.width = c.width;
            style.cap = LineCap::Round;
            style.join = LineJoin::Round;
            canvas.stroke(line, color, style);
        };
    };
    for (const Case& c : cases) {
        const Size size{150, 32};
        // Against the painter, in the case's colour: the same pixels show, a few levels apart on
        // average, and only a few (the painter's joins) more than 32 levels apart.
        QImage painter = drawn(size, c.scale, c.offset, painterStroke(c, c.color));
        QImage own = drawn(size, c.scale, c.offset, [&](Canvas& canvas) { strokePolyline(canvas, c.points, c.width, c.color); });
        Difference d = compare(painter, own);
        ASSERT_GT(d.drawn, 0) << c.name;
        EXPECT_NEAR(d.drawnOwn, d.drawn, 0.02 * d.drawn) << c.name;
        EXPECT_LE(d.mean, 5) << c.name;
        EXPECT_LE(d.far, 0.03 * d.drawn) << c.name;
        // Against the exact coverage, in white: no more pixels far off than the painter has, and
        // a mean within a few levels of the painter's.
        QImage truth = exact(size, c.scale, c.offset, c.points, c.width);
        Difference painterError = compare(truth, drawn(size, c.scale, c.offset, painterStroke(c, Color::white())));
        Difference ownError = compare(truth, drawn(size, c.scale, c.offset, [&](Canvas& canvas) {
                                          strokePolyline(canvas, c.points, c.width, Color::white());
                                      }));
        EXPECT_LE(ownError.far, painterError.far) << c.name;
        EXPECT_LE(ownError.mean, painterError.mean + 3) << c.name;
    }
}

TEST(PolylineStroke, DrawsNothingWithoutASegment)
{
    for (const std::vector<Point>& points : {std::vector<Point>{}, std::vector<Point>{{10, 10}}}) {
        QImage own = drawn({40, 40}, 1, {}, [&](Canvas& canvas) { strokePolyline(canvas, points, 1.5, Color::white()); });
        EXPECT_EQ(compare(own, drawn({40, 40}, 1, {}, [](Canvas&) {})).drawnOwn, 0) << points.size();
    }
}

// Over pixels already drawn and through a rotated canvas (where the painter strokes it), the line
// lands as the painter's does.
TEST(PolylineStroke, BlendsOverWhatIsThereAndFallsBackWhenTurned)
{
    std::vector<Point> points = series({5, 20, 8, 26, 12, 3});
    for (double turn : {0.0, 0.3}) {
        auto scene = [&](bool own) {
            return drawn({60, 32}, 1, {}, [&](Canvas& canvas) {
                canvas.fillRect({0, 0, 60, 32}, Color::hex(0x22305a));
                canvas.rotate(turn);
                if (own) {
                    strokePolyline(canvas, points, 1.5, Color::hex(0xffffff, 0.8));
                    return;
                }
                Path line;
                line.moveTo(points.front());
                for (std::size_t i = 1; i < points.size(); ++i)
                    line.lineTo(points[i]);
                StrokeStyle style;
                style.width = 1.5;
                style.cap = LineCap::Round;
                style.join = LineJoin::Round;
                canvas.stroke(line, Color::hex(0xffffff, 0.8), style);
            });
        };
        Difference d = compare(scene(false), scene(true));
        EXPECT_LE(d.largest, turn == 0 ? 24 : 0) << turn;
    }
}

} // namespace
} // namespace ovra
