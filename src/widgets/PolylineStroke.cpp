#include "widgets/PolylineStroke.h"

#include "ui/Canvas.h"
#include "ui/QtBridge.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ovra {

namespace {

// Wider lines go through the painter: their joins and ends are what its stroker is for.
constexpr double widestOwnLine = 8;  // device pixels

void strokeWithPainter(Canvas& canvas, std::span<const Point> points, double width, Color color)
{
    Path line;
    line.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        line.lineTo(points[i]);
    StrokeStyle style;
    style.width = width;
    style.cap = LineCap::Round;
    style.join = LineJoin::Round;
    canvas.stroke(line, color, style);
}

// The share of a pixel covered by a band of half-width r whose middle lies d from the pixel's
// centre: exact for a band along the pixel grid, within a few per cent at any angle.
inline float coverage(float d, float r)
{
    return std::clamp(std::min(0.5f, d + r) - std::max(-0.5f, d - r), 0.0f, 1.0f);
}

} // namespace

void strokePolyline(Canvas& canvas, std::span<const Point> points, double width, Color color)
{
    if (points.size() < 2 || !(width > 0) || color.isClear())
        return;
    QPainter& painter = canvas.painter();
    QPaintDevice* device = painter.device();
    if (canvas.measuring() || !device || device->devType() != QInternal::Image) {
        strokeWithPainter(canvas, points, width, color);
        return;
    }
    const double dpr = device->devicePixelRatioF();
    const QTransform toDevice = painter.combinedTransform() * QTransform::fromScale(dpr, dpr);
    const double scale = toDevice.m11();
    const double r = width * scale / 2;
    if (toDevice.type() > QTransform::TxScale || !(scale > 0) || std::abs(toDevice.m22() - scale) > 1e-9 * scale ||
        2 * r > widestOwnLine) {
        strokeWithPainter(canvas, points, width, color);
        return;
    }
    const auto* target = static_cast<const QImage*>(device);
    std::vector<QPointF> p;
    p.reserve(points.size());
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Point& q : points) {
        QPointF d = toDevice.map(QPointF(q.x, q.y));
        if (!std::isfinite(d.x()) || !std::isfinite(d.y()))
            return;
        p.push_back(d);
        minX = std::min(minX, d.x()), maxX = std::max(maxX, d.x());
        minY = std::min(minY, d.y()), maxY = std::max(maxY, d.y());
    }
    // The pixels the line can touch, within the target.
    const double R = r + 0.5;
    const int x0 = std::max(0, int(std::floor(minX - R))), y0 = std::max(0, int(std::floor(minY - R)));
    const int x1 = std::min(target->width(), int(std::ceil(maxX + R))), y1 = std::min(target->height(), int(std::ceil(maxY + R)));
    if (x1 <= x0 || y1 <= y0)
        return;
    const int w = x1 - x0, h = y1 - y0;
    // As the painter fills its stroke's outline: each segment's band, flat at its ends, adds its
    // coverage (where two bands overlap inside a join the outline winds twice, so they add up to
    // full), and the ends and joins are round, a disc at each point.
    std::vector<float> bands(std::size_t(w) * std::size_t(h), 0.0f), discs(bands.size(), 0.0f);
    const float rf = float(r), Rf = float(R);
    for (std::size_t i = 0; i < p.size(); ++i) {
        const float ax = float(p[i].x() - x0), ay = float(p[i].y() - y0);
        const int sx0 = std::max(0, int(std::floor(ax - Rf))), sx1 = std::min(w, int(std::ceil(ax + Rf)));
        const int sy0 = std::max(0, int(std::floor(ay - Rf))), sy1 = std::min(h, int(std::ceil(ay + Rf)));
        for (int y = sy0; y < sy1; ++y) {
            const float dy = float(y) + 0.5f - ay;
            float* row = discs.data() + std::size_t(y) * std::size_t(w);
            for (int x = sx0; x < sx1; ++x) {
                const float dx = float(x) + 0.5f - ax;
                row[x] = std::max(row[x], coverage(std::sqrt(dx * dx + dy * dy), rf));
            }
        }
        if (i + 1 == p.size())
            break;
        const float bx = float(p[i + 1].x() - x0), by = float(p[i + 1].y() - y0);
        const float length = std::hypot(bx - ax, by - ay);
        if (!(length > 0))
            continue;
        const float ux = (bx - ax) / length, uy = (by - ay) / length;
        const int tx0 = std::max(0, int(std::floor(std::min(ax, bx) - Rf)));
        const int tx1 = std::min(w, int(std::ceil(std::max(ax, bx) + Rf)));
        const int ty0 = std::max(0, int(std::floor(std::min(ay, by) - Rf)));
        const int ty1 = std::min(h, int(std::ceil(std::max(ay, by) + Rf)));
        for (int y = ty0; y < ty1; ++y) {
            const float py = float(y) + 0.5f - ay;
            float* row = bands.data() + std::size_t(y) * std::size_t(w);
            for (int x = tx0; x < tx1; ++x) {
                const float px = float(x) + 0.5f - ax;
                const float along = px * ux + py * uy, across = std::abs(px * uy - py * ux);
                if (across >= Rf || along <= -0.5f || along >= length + 0.5f)
                    continue;
                const float ends = std::clamp(std::min(length, along + 0.5f) - std::max(0.0f, along - 0.5f), 0.0f, 1.0f);
                row[x] += ends * coverage(across, rf);
            }
        }
    }
    std::vector<float>& cover = bands;
    for (std::size_t i = 0; i < cover.size(); ++i)
        cover[i] = std::min(1.0f, std::max(cover[i], discs[i]));
    // The coverage in the colour, premultiplied, drawn over the target 1:1.
    QImage stroke(w, h, QImage::Format_ARGB32_Premultiplied);
    const float alpha = float(std::clamp(color.alpha, 0.0, 1.0)) * 255;
    const float red = float(std::clamp(color.red, 0.0, 1.0)), green = float(std::clamp(color.green, 0.0, 1.0)),
                blue = float(std::clamp(color.blue, 0.0, 1.0));
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(stroke.scanLine(y));
        const float* row = cover.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            const float a = row[x] * alpha;
            out[x] = a <= 0 ? 0
                            : std::uint32_t(a + 0.5f) << 24 | std::uint32_t(red * a + 0.5f) << 16 |
                                  std::uint32_t(green * a + 0.5f) << 8 | std::uint32_t(blue * a + 0.5f);
        }
    }
    stroke.setDevicePixelRatio(dpr);
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(x0 / dpr, y0 / dpr), stroke);
    painter.restore();
}

} // namespace ovra
