/*
 * Supplies the premultiplied ARGB surfaces the toolkit draws on and turns its paints, strokes and
 * blend modes into Qt's. makeSurface clears what makeUnclearedSurface takes from SurfacePool,
 * while surfaceFormat brings an existing image to the same format and resolution. Pens get their
 * brush from toQBrush, so a gradient is placed in its box alike for fills and strokes.
 */
#include "ui/QtBridge.h"

#include "ui/PixelBlend.h"
#include "ui/SurfacePool.h"

#include <QConicalGradient>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QThread>

#include <cmath>
#include <numbers>

namespace ovra {

bool onGuiThread()
{
    // The instance is null before the application object exists too, and that also gives false.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QImage makeUnclearedSurface(int width, int height)
{
    QImage image = SurfacePool::take(width, height);
    // 72 dots per 0.0254 m is about 2834.6 per metre, rounded to 2835.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

QImage makeSurface(int width, int height)
{
    QImage image = makeUnclearedSurface(width, height);
    // Cleared on this thread: QImage::fill shares big images out on Qt's own threads, which costs
    // more than it saves for the compositor's many small surfaces.
    clearPixels(image);
    return image;
}

QImage surfaceFormat(QImage image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

namespace {
void addStops(QGradient& g, const std::vector<GradientStop>& stops)
{
    QGradientStops qs;
    // QGradient ignores positions outside 0 to 1, so a stop beyond either end is moved to that end
    // rather than lost.
    for (const auto& s : stops)
        qs.append({std::clamp(s.location, 0.0, 1.0), toQColor(s.color)});
    // The mirrored angular stops arrive in descending order; a stable sort keeps stops at one
    // location in the order given.
    std::stable_sort(qs.begin(), qs.end(), [](auto& a, auto& b) { return a.first < b.first; });
    g.setStops(qs);
    g.setInterpolationMode(QGradient::ComponentInterpolation);
}
// Gradient points are fractions of the box: (0.5, 0.5) in a 100 × 40 box at (10, 20) gives (60,
// 40).
QPointF unit(const QRectF& box, Point p) { return {box.x() + p.x * box.width(), box.y() + p.y * box.height()}; }
} // namespace

QBrush toQBrush(const Paint& paint, const QRectF& box)
{
    switch (paint.kind) {
    case Paint::Kind::None: return Qt::NoBrush;
    case Paint::Kind::Solid: return toQColor(paint.color);
    case Paint::Kind::Linear: {
        QLinearGradient g(unit(box, paint.start), unit(box, paint.end));
        addStops(g, paint.stops);
        return g;
    }
    case Paint::Kind::Radial: {
        // The focal point is the centre, so the rings are concentric; the radii are not scaled by
        // the box.
        QRadialGradient g(unit(box, paint.start), paint.endRadius, unit(box, paint.start), paint.startRadius);
        addStops(g, paint.stops);
        return g;
    }
    case Paint::Kind::Angular: {
        // Qt's conical gradient runs anticlockwise from its angle; ours clockwise from startAngle
        // over the span to endAngle, so mirror the stop locations.
        double span = paint.endAngle - paint.startAngle;
        double fullTurn = 2 * std::numbers::pi;
        QConicalGradient g(unit(box, paint.start), -paint.startAngle * 180 / std::numbers::pi);
        std::vector<GradientStop> stops;
        // With a quarter-turn span, location 0 lands at 1 and location 1 at 0.75.
        for (const auto& s : paint.stops)
            stops.push_back({1 - std::clamp(s.location * span / fullTurn, 0.0, 1.0), s.color});
        // Short of a full turn, the last colour also goes at 0 and so fills the remaining arc, 0
        // to 0.75 for a quarter turn.
        if (span < fullTurn && !paint.stops.empty())
            stops.push_back({0, paint.stops.back().color});
        addStops(g, stops);
        return g;
    }
    }
    return Qt::NoBrush;
}

QPen toQPen(const Paint& paint, const QRectF& box, const StrokeStyle& style)
{
    QPen pen(toQBrush(paint, box), style.width);
    pen.setCapStyle(style.cap == LineCap::Round ? Qt::RoundCap : style.cap == LineCap::Square ? Qt::SquareCap : Qt::FlatCap);
    pen.setJoinStyle(style.join == LineJoin::Round ? Qt::RoundJoin : style.join == LineJoin::Bevel ? Qt::BevelJoin : Qt::MiterJoin);
    pen.setMiterLimit(style.miterLimit);
    // Zero width would divide by zero, so such a pen stays solid. Otherwise an odd pattern repeats
    // its last entry to pair each dash with a gap: a dash of 6 at width 2 becomes 3, 3.
    if (!style.dash.empty() && style.width > 0) {
        QList<qreal> pattern;
        for (double d : style.dash)
            pattern.append(std::max(d, 0.01) / style.width); // Qt's dashes are in pen widths
        if (pattern.size() % 2)
            pattern.append(pattern.back());
        pen.setDashPattern(pattern);
        pen.setDashOffset(style.dashPhase / style.width);
    }
    return pen;
}

QPainter::CompositionMode toCompositionMode(BlendMode mode)
{
    switch (mode) {
    case BlendMode::Normal: return QPainter::CompositionMode_SourceOver;
    case BlendMode::Multiply: return QPainter::CompositionMode_Multiply;
    case BlendMode::Screen: return QPainter::CompositionMode_Screen;
    case BlendMode::Overlay: return QPainter::CompositionMode_Overlay;
    case BlendMode::Darken: return QPainter::CompositionMode_Darken;
    case BlendMode::Lighten: return QPainter::CompositionMode_Lighten;
    case BlendMode::ColorDodge: return QPainter::CompositionMode_ColorDodge;
    case BlendMode::ColorBurn: return QPainter::CompositionMode_ColorBurn;
    case BlendMode::SoftLight: return QPainter::CompositionMode_SoftLight;
    case BlendMode::HardLight: return QPainter::CompositionMode_HardLight;
    case BlendMode::Difference: return QPainter::CompositionMode_Difference;
    case BlendMode::Exclusion: return QPainter::CompositionMode_Exclusion;
    case BlendMode::PlusLighter: return QPainter::CompositionMode_Plus;
    case BlendMode::DestinationOut: return QPainter::CompositionMode_DestinationOut;
    case BlendMode::DestinationIn: return QPainter::CompositionMode_DestinationIn;
    }
    return QPainter::CompositionMode_SourceOver;
}

} // namespace ovra
