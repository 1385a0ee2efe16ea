/*
 * Draws shapes, text, images and effects through a QPainter, which an open layer swaps for one on
 * its own image until endLayer() draws that image back. A measuring canvas takes the same calls
 * into a QPicture, whose bounding box tells shadows and blurs how large an offscreen image they
 * need. Image copies and resampled frames write straight into the target's pixels when
 * directTarget() returns it, and go through the painter otherwise. drawInBands() relies on the
 * same check to split a target into strips of rows, each with its own painter.
 */
#include "ui/Canvas.h"

#include "ui/Blur.h"
#include "ui/Image.h"
#include "ui/InlineFills.h"
#include "ui/PixelBlend.h"
#include "ui/QtBridge.h"
#include "ui/Resampler.h"

#include <QPaintDevice>
#include <QPainterPath>
#include <QPicture>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

namespace ovra {

void Canvas::fill(const Path& path, const Paint& paint)
{
    if (paint.isNone() || path.isEmpty())
        return;
    painter_->fillPath(path.qt(), toQBrush(paint, path.qt().boundingRect()));
}

void Canvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style)
{
    // A Qt pen of width 0 still draws a one-pixel line, so such widths have to stop here.
    if (paint.isNone() || path.isEmpty() || style.width <= 0)
        return;
    painter_->strokePath(path.qt(), toQPen(paint, path.qt().boundingRect(), style));
}

void Canvas::fillRect(const Rect& rect, const Paint& paint)
{
    if (!paint.isNone())
        painter_->fillRect(toQRect(rect), toQBrush(paint, toQRect(rect)));
}

namespace {

// A rectangle added as a path of its own, as a Path of rectangles is built: a path made by addRect
// alone counts as convex, and the painter fills convex paths with other antialiasing.
QPainterPath rectPath(const Rect& r)
{
    QPainterPath path;
    path.addRect(toQRect(r));
    return path;
}

} // namespace

// Fills the rectangles as one shape. Many small ones are shared out over strips of 16 rows, so
// that each path handed to the rasterizer stays small.
void Canvas::fillRects(std::span<const Rect> rects, const Paint& paint)
{
    if (paint.isNone() || rects.empty())
        return;
    QRectF bounds;
    for (const Rect& r : rects)
        bounds = bounds.isNull() ? toQRect(r) : bounds.united(toQRect(r));
    // One brush is made for the union of the rectangles and used by both ways below, so the paint
    // doesn't depend on which is taken.
    const QBrush brush = toQBrush(paint, bounds);
    const QTransform transform = painter_->transform();
    // Bands need whole-row clips in device space, so a rotated or clipped canvas draws one path; so
    // do larger rectangles, which the rasterizer can cover differently where they cross others.
    constexpr std::size_t fewRects = 64;
    constexpr int bandRows = 16;
    constexpr double speck = 8; // device pixels
    const QRect device = transform.mapRect(bounds).toAlignedRect();
    const bool specks = std::ranges::all_of(rects, [&](const Rect& r) {
        const QRectF d = transform.mapRect(toQRect(r));
        return d.width() <= speck && d.height() <= speck;
    });
    // QTransform's types are ordered from none through translate and scale to rotate, shear and
    // project, so anything above TxScale turns or distorts the rows.
    if (rects.size() < fewRects || transform.type() > QTransform::TxScale || painter_->hasClipping() ||
        device.height() <= bandRows || !specks) {
        QPainterPath all;
        for (const Rect& r : rects)
            all.addPath(rectPath(r));
        painter_->fillPath(all, brush);
        return;
    }
    // A rectangle reaches the bands its device rows touch, with a row of margin for antialiasing.
    const int bands = (device.height() + bandRows - 1) / bandRows;
    // A device box 100 rows high gives (100 + 15) / 16 = 7 bands; the last one's clip simply runs
    // past the box.
    std::vector<QPainterPath> banded(static_cast<std::size_t>(bands));
    for (const Rect& r : rects) {
        const QRectF d = transform.mapRect(toQRect(r));
        // With device.top() at 10, a rectangle from 40 to 44 gets first = (40 - 1 - 10) / 16 = 1
        // and last = (44 + 1 - 10) / 16 = 2. It joins both bands, and their clips keep each row
        // from being painted twice.
        const int first = std::clamp(int(std::floor(d.top())) - 1 - device.top(), 0, device.height() - 1) / bandRows;
        const int last = std::clamp(int(std::ceil(d.bottom())) + 1 - device.top(), 0, device.height() - 1) / bandRows;
        for (int b = first; b <= last; ++b)
            banded[std::size_t(b)].addPath(rectPath(r));
    }
    for (int b = 0; b < bands; ++b) {
        if (banded[std::size_t(b)].isEmpty())
            continue;
        painter_->save();
        // The band's rows are counted after the transform, so the clip is set with none in force;
        // the transform comes back before the path is filled.
        painter_->resetTransform();
        painter_->setClipRect(QRect(device.left(), device.top() + b * bandRows, device.width(), bandRows));
        painter_->setTransform(transform);
        painter_->fillPath(banded[std::size_t(b)], brush);
        painter_->restore();
    }
}

namespace {

// Dither thresholds in [0, 1) for a tile of 64 × 64 pixels, from interleaved gradient noise: a
// pixel's neighbours differ widely, so dithering leaves no pattern the eye joins into lines.
constexpr int ditherTile = 64;

// The table is built once, on the first call; C++ makes that initialization safe when several
// threads arrive together.
const std::array<float, ditherTile * ditherTile>& ditherThresholds()
{
    static const auto table = [] {
        std::array<float, ditherTile * ditherTile> t{};
        for (int y = 0; y < ditherTile; ++y)
            for (int x = 0; x < ditherTile; ++x) {
                // Along row 0, pixels 0, 1 and 2 get 0, about 0.556 and about 0.111: only the
                // fraction of the product is kept.
                double v = 52.9829189 * std::fmod(0.06711056 * x + 0.00583715 * y, 1.0);
                t[std::size_t(y) * ditherTile + x] = float(v - std::floor(v));
            }
        return t;
    }();
    return table;
}

// The paint's colours along its gradient, premultiplied and scaled to 0–255, at 1024 positions;
// colours between stops mix component by component, as the gradient brushes do.
constexpr int rampSteps = 1024;

// Needs at least one stop, which fillDithered() checks before calling. The stops come by value
// because they are clamped and sorted here.
std::vector<std::array<float, 4>> gradientRamp(std::vector<GradientStop> stops)
{
    for (auto& stop : stops)
        stop.location = std::clamp(stop.location, 0.0, 1.0);
    // Stops at the same location must keep their order, since that order says which colour ends
    // before a hard edge and which begins after it.
    std::stable_sort(stops.begin(), stops.end(), [](auto& a, auto& b) { return a.location < b.location; });
    // The extra entry gives both ends, 0 and 1, a position of their own.
    std::vector<std::array<float, 4>> ramp(rampSteps + 1);
    std::size_t i = 0;
    for (int k = 0; k <= rampSteps; ++k) {
        double t = double(k) / rampSteps;
        // The segment from stop i to stop i + 1 that holds t; past either end, the end colour.
        while (i + 2 < stops.size() && stops[i + 1].location < t)
            ++i;
        // The index only moves forward, as t grows with k. With red stops at 0 and 0.5 and blue
        // ones at 0.5 and 1, entry 512 is still red and entry 513 already blue.
        const GradientStop& a = stops[i];
        const GradientStop& b = stops[std::min(i + 1, stops.size() - 1)];
        double span = b.location - a.location;
        // A zero span would divide by zero, so it picks one of the two colours instead. A single
        // stop is its own neighbour and lands here too, giving one colour throughout.
        double u = span > 0 ? std::clamp((t - a.location) / span, 0.0, 1.0) : t < a.location ? 0.0 : 1.0;
        auto mix = [u](double from, double to) { return from + (to - from) * u; };
        double alpha = mix(a.color.alpha, b.color.alpha);
        // Colour and alpha mix separately and are multiplied afterwards: halfway from opaque red
        // to transparent black, red is 0.5 × 0.5 × 255 = 63.75 and alpha is 127.5.
        ramp[k] = {float(mix(a.color.red, b.color.red) * alpha * 255), float(mix(a.color.green, b.color.green) * alpha * 255),
                   float(mix(a.color.blue, b.color.blue) * alpha * 255), float(alpha * 255)};
    }
    return ramp;
}

// Where each device pixel of `pixels` lies along the paint's gradient, as an entry of the ramp:
// kept for the last gradient drawn on this thread, since a light that only changes its strength
// lies the same every frame.
struct DeviceMapping {
    double sx, sy, dx, dy;
    bool operator==(const DeviceMapping&) const = default;
};

// The result refers to storage of this thread that the next call with another gradient, box or
// mapping overwrites, so use it before calling again.
const std::vector<std::uint16_t>& gradientSteps(const Paint& paint, const QRectF& box, const QRect& pixels,
                                                const DeviceMapping& mapping)
{
    struct Kept {
        Paint::Kind kind = Paint::Kind::None;
        Point start, end;
        double startRadius = 0, endRadius = 0;
        QRectF box;
        QRect pixels;
        DeviceMapping mapping{};
        std::vector<std::uint16_t> steps;
    };
    thread_local Kept kept;
    // The stops are left out of the comparison on purpose: the steps hold positions, not colours,
    // so a new colour or strength can reuse them. Any new input that moves the positions must be
    // added to Kept and compared here.
    if (kept.kind == paint.kind && kept.start == paint.start && kept.end == paint.end &&
        kept.startRadius == paint.startRadius && kept.endRadius == paint.endRadius && kept.box == box &&
        kept.pixels == pixels && kept.mapping == mapping)
        return kept.steps;
    kept = {paint.kind, paint.start, paint.end, paint.startRadius, paint.endRadius, box, pixels, mapping, {}};
    kept.steps.resize(std::size_t(pixels.width()) * pixels.height());
    // Start and end are fractions of the box: with box.x() = 10 and a width of 200, a start of
    // 0.25 lies at 60.
    Point a{box.x() + paint.start.x * box.width(), box.y() + paint.start.y * box.height()};
    Point b{box.x() + paint.end.x * box.width(), box.y() + paint.end.y * box.height()};
    double lx = b.x - a.x, ly = b.y - a.y, length2 = lx * lx + ly * ly;
    double r0 = paint.startRadius, r1 = paint.endRadius;
    bool radial = paint.kind == Paint::Kind::Radial;
    for (int y = 0; y < pixels.height(); ++y) {
        // The pixel's centre is taken back to points, hence the 0.5: at a scale of 2 without
        // offset, row 3 lies at 3.5 / 2 = 1.75.
        double py = (pixels.y() + y + 0.5 - mapping.dy) / mapping.sy;
        for (int x = 0; x < pixels.width(); ++x) {
            double px = (pixels.x() + x + 0.5 - mapping.dx) / mapping.sx;
            double t;
            // The pixel is projected onto the line from a to b as a fraction of its length. For a
            // = (0, 0) and b = (100, 0), px = 25 gives 2500 / 10000 = 0.25; a line of no length
            // gives the first colour.
            if (!radial)
                t = length2 > 0 ? ((px - a.x) * lx + (py - a.y) * ly) / length2 : 0;
            else
                t = r1 > r0 ? (std::sqrt((px - a.x) * (px - a.x) + (py - a.y) * (py - a.y)) - r0) / (r1 - r0) : 1;
            // Adding 0.5 rounds to the nearest entry, so 0.25 gives 256, and the clamp keeps the
            // largest at 1024, the ramp's last index.
            kept.steps[std::size_t(y) * pixels.width() + x] = std::uint16_t(std::clamp(t, 0.0, 1.0) * rampSteps + 0.5);
        }
    }
    return kept.steps;
}

} // namespace

// Shades a gradient pixel by pixel at device resolution and draws it as an image, so that levels
// between two 8-bit values are spread by the thresholds. Plain colours, measuring canvases and
// rotated ones take the ordinary fill.
void Canvas::fillDithered(const Rect& rect, const Paint& paint)
{
    bool gradient = (paint.kind == Paint::Kind::Linear || paint.kind == Paint::Kind::Radial) && !paint.stops.empty();
    QTransform toDevice = painter_->combinedTransform();
    const QPaintDevice* device = painter_->device();
    if (measuring() || !gradient || !device || toDevice.type() > QTransform::TxScale) {
        fillRect(rect, paint);
        return;
    }
    double ratio = device->devicePixelRatioF();
    // combinedTransform() leaves out the device's pixel ratio, so it is applied here to get real
    // pixels.
    toDevice *= QTransform::fromScale(ratio, ratio);
    QRectF box = toQRect(rect);
    QRectF reached = box;
    // This only spares work on pixels outside the clip's bounding box; the painter's clip still
    // shapes the image when it is drawn.
    if (painter_->hasClipping())
        reached &= painter_->clipBoundingRect();
    QRect pixels = toDevice.mapRect(reached).toAlignedRect() &
                   QRect(0, 0, int(std::lround(device->width() * ratio)), int(std::lround(device->height() * ratio)));
    // Device pixel → points: the transform only scales and moves.
    double sx = toDevice.m11(), sy = toDevice.m22(), dx = toDevice.dx(), dy = toDevice.dy();
    // A zero scale would divide by zero when gradientSteps() maps pixels back to points.
    if (pixels.isEmpty() || sx == 0 || sy == 0)
        return;
    const auto ramp = gradientRamp(paint.stops);
    const auto& steps = gradientSteps(paint, box, pixels, {sx, sy, dx, dy});
    const auto& thresholds = ditherThresholds();
    const bool clearFirst = ramp.front()[3] == 0;
    QImage out(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        const std::uint16_t* rowSteps = &steps[std::size_t(y) * pixels.width()];
        // The tile is indexed by the pixel's place on the device, not in the rectangle, so the
        // pattern stays put when the rectangle moves. The mask works as a remainder because 64 is
        // a power of two.
        const float* tileRow = &thresholds[std::size_t((pixels.y() + y) & (ditherTile - 1)) * ditherTile];
        for (int x = 0; x < pixels.width(); ++x) {
            std::uint16_t step = rowSteps[x];
            // The general path would give 0 here as well, since 0 plus a threshold below 1
            // truncates to 0; this is only quicker.
            if (step == 0 && clearFirst) {
                row[x] = 0;
                continue;
            }
            const auto& c = ramp[step];
            // At a level of 100.25, thresholds from 0.75 up give 101 and the others 100, so about
            // one pixel in four is brighter.
            float threshold = tileRow[(pixels.x() + x) & (ditherTile - 1)];
            // Truncating a non-negative level plus its threshold rounds it up with the chance of
            // its fraction: the mean over a few pixels is the exact level.
            int alpha = std::min(int(c[3] + threshold), 255);
            // All four channels share the pixel's threshold, and colours are capped at alpha
            // because a premultiplied colour must not exceed it.
            auto level = [threshold, alpha](float v) { return std::uint32_t(std::min(int(v + threshold), alpha)); };
            row[x] = std::uint32_t(alpha) << 24 | level(c[0]) << 16 | level(c[1]) << 8 | level(c[2]);
        }
    }
    out.setDevicePixelRatio(ratio);
    painter_->save();
    painter_->resetTransform();
    // Without a transform the painter still counts in points, so at a ratio of 2 pixel 30 is drawn
    // at 15; with the image's own ratio set, its pixels land one to one.
    painter_->drawImage(QPointF(pixels.x() / ratio, pixels.y() / ratio), out);
    painter_->restore();
}

// Extends the picture of a measuring canvas by the box. The nearly clear colour doesn't matter, as
// only the picture's bounds are read.
void Canvas::reach(const Rect& box) { painter_->fillRect(toQRect(box), QColor(0, 0, 0, 1)); }

void Canvas::drawText(const TextLayout& text, Point origin, std::optional<double> boxWidth)
{
    if (measuring()) {
        Size s = text.size();
        // The wider of the text and its box is marked, so the text is covered wherever in the box
        // it is placed.
        reach({origin.x, origin.y, std::max(s.width, boxWidth.value_or(0)), s.height});
        return;
    }
    text.draw(*painter_, origin, boxWidth);
}

void Canvas::drawText(const std::string& text, const TextStyle& style, const Rect& box)
{
    // Only the box's width limits the layout; its height isn't read, so taller text runs on below
    // the box.
    drawText(*sharedTextLayout(AttributedText(text), style, box.width), box.origin(), box.width);
}

void Canvas::drawImage(const Image& image, const Rect& box, ContentMode mode, double opacity)
{
    if (image.isNull())
        return;
    Rect target = placeContent(image.size(), box, mode);
    painter_->save();
    // These modes can place content larger than the box. Intersecting keeps whatever clip is
    // already in force.
    if (mode == ContentMode::AspectFill || mode == ContentMode::Center)
        painter_->setClipRect(toQRect(box), Qt::IntersectClip);
    // The opacities multiply: an image at 0.5 on a canvas at 0.5 is drawn at 0.25.
    painter_->setOpacity(painter_->opacity() * opacity);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    painter_->drawImage(toQRect(target), image.qt());
    painter_->restore();
}

namespace {

// Where a copy's top-left pixel lands when it lands 1:1 on whole pixels, as the raster engine
// places it: an unscaled painter rounds the corner to the nearest pixel (halves away from zero); a
// scaling one resamples, so only a corner already on a pixel keeps the pixels as they are.
std::optional<QPoint> wholePixelCorner(const QRectF& device, const QImage& source, bool translatesOnly)
{
    constexpr double tolerance = 1.0 / 1024;
    if (std::abs(device.width() - source.width()) > tolerance || std::abs(device.height() - source.height()) > tolerance)
        return std::nullopt;
    double x = std::round(device.x()), y = std::round(device.y());
    // A corner at x = 2.4 becomes 2 under a painter that only translates, but is refused under one
    // that scales, and the caller then lets the painter resample.
    if (!translatesOnly && (std::abs(device.x() - x) > tolerance || std::abs(device.y() - y) > tolerance))
        return std::nullopt;
    return QPoint(int(x), int(y));
}

} // namespace

// A premultiplied image nobody else shares, drawn source-over, clipped by nothing but the band
// this canvas draws.
QImage* Canvas::directTarget() const
{
    if (measuring())
        return nullptr;
    QPaintDevice* device = painter_->device();
    // The band's own clip can be ignored because the direct writers cut to its rows themselves.
    // Inside a layer painter_ points at another image, so the band's rows no longer apply, and a
    // clip added by clip() could have any shape.
    bool inBand = layers_.empty() && bandBottom_ > bandTop_ && !clippedInBand_;
    if (!device || device->devType() != QInternal::Image || (painter_->hasClipping() && !inBand) ||
        painter_->compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    // The cast relies on the devType() check above.
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached())
        return nullptr;
    return image;
}

// Decides for each copy: one that lands on whole pixels at its own size is blended straight into
// the target, any other goes through drawImage(). Both work in the order given, so later copies
// cover earlier ones.
void Canvas::drawImages(std::span<const Image> images, std::span<const ImageCopy> copies)
{
    QImage* target = directTarget();
    QTransform toDevice;
    bool translatesOnly = false;
    if (target) {
        double dpr = target->devicePixelRatio();
        toDevice = painter_->combinedTransform() * QTransform::fromScale(dpr, dpr);
        translatesOnly = toDevice.type() <= QTransform::TxTranslate;
        // A zero or negative scale flattens or mirrors the image, which a row-by-row copy can't
        // do.
        if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m22() <= 0)
            target = nullptr;
    }
    const double opacity = painter_->opacity();
    QRect bounds = target ? target->rect() : QRect();
    // Direct writes bypass the painter's clip, so the band's rows must be cut here; otherwise two
    // bands could write the same pixels.
    if (layers_.empty() && bandBottom_ > bandTop_)
        bounds &= QRect(0, bandTop_, bounds.width(), bandBottom_ - bandTop_);
    uchar* pixels = target ? target->bits() : nullptr;
    const qsizetype line = target ? target->bytesPerLine() : 0;
    for (const ImageCopy& copy : copies) {
        // A copy that names an image outside the list is skipped, not treated as an error.
        if (copy.image >= images.size())
            continue;
        const Image& image = images[copy.image];
        if (image.isNull())
            continue;
        const QImage& source = image.qt();
        std::optional<QPoint> corner;
        if (target && source.format() == QImage::Format_ARGB32_Premultiplied)
            corner = wholePixelCorner(toDevice.mapRect(toQRect(copy.box)), source, translatesOnly);
        if (!corner) {
            drawImage(image, copy.box, ContentMode::Fill, copy.opacity);
            continue;
        }
        int alpha = blendAlpha(opacity * copy.opacity);
        QRect area = QRect(*corner, source.size()) & bounds;
        if (alpha == 0 || area.isEmpty())
            continue;
        // A corner at x = -5 with bounds starting at 0 gives sx = 5, so the cut-off columns of the
        // source are passed over.
        int sx = area.x() - corner->x(), sy = area.y() - corner->y();
        for (int y = 0; y < area.height(); ++y) {
            auto* d = reinterpret_cast<std::uint32_t*>(pixels + (area.y() + y) * line) + area.x();
            auto* s = reinterpret_cast<const std::uint32_t*>(source.constScanLine(sy + y)) + sx;
            blendPixels(d, s, area.width(), alpha);
        }
    }
}

// Draws the image with the resampler when the target can be written directly under a plain
// positive scale, and falls back to the painter's scaling otherwise.
void Canvas::drawImageResampled(const Image& image, const Rect& box, double opacity)
{
    QImage* target = directTarget();
    if (target && !image.isNull()) {
        const QImage& source = image.qt();
        double dpr = target->devicePixelRatio();
        QTransform toDevice = painter_->combinedTransform() * QTransform::fromScale(dpr, dpr);
        if (toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0 && toDevice.m22() > 0 && box.width > 0 &&
            box.height > 0 &&
            (source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_RGB32)) {
            QRect bounds = target->rect();
            // drawFrame() receives the target itself rather than the painter, so the band's limit
            // has to be passed along as its region.
            if (layers_.empty() && bandBottom_ > bandTop_)
                bounds &= QRect(0, bandTop_, bounds.width(), bandBottom_ - bandTop_);
            drawFrame(*target, source, toDevice.mapRect(toQRect(box)), QRegion(bounds),
                      std::clamp(painter_->opacity() * opacity, 0.0, 1.0), source.format() == QImage::Format_RGB32);
            return;
        }
    }
    drawImage(image, box, ContentMode::Fill, opacity);
}

// The content may run once per band, so draw has to paint the same thing on each call; the area
// tells it which part of the canvas that call can show.
void Canvas::drawInBands(int bands, const std::function<void(Canvas& band, const Rect& area)>& draw)
{
    constexpr double everywhere = 1e9;
    QImage* target = painter_->hasClipping() || !layers_.empty() ? nullptr : directTarget();
    QTransform toDevice;
    if (target) {
        double dpr = target->devicePixelRatio();
        toDevice = painter_->combinedTransform() * QTransform::fromScale(dpr, dpr);
        if (!toDevice.isInvertible())
            target = nullptr;
    }
    if (!target) {
        // The area reaches from -1e9 to 1e9 both ways, so content that leaves out what lies
        // outside it still draws everything.
        draw(*this, {-everywhere, -everywhere, 2 * everywhere, 2 * everywhere});
        return;
    }
    // Each band paints the whole target through a clip to its rows: text and effects land as
    // they would unbanded, and no two bands touch the same pixels.
    bands = std::clamp(bands, 1, target->height());
    // Bands are cut in device pixels while draw expects canvas coordinates, so each band's rows
    // are mapped back through this.
    const QTransform fromDevice = toDevice.inverted();
    uchar* pixels = target->bits();
    std::vector<std::function<void()>> tasks;
    for (int k = 0; k < bands; ++k) {
        // For 100 rows in 3 bands the cuts fall at 33 and 66. Each band's bottom is the next one's
        // top, so no row is lost or shared.
        int top = target->height() * k / bands, bottom = target->height() * (k + 1) / bands;
        // The tasks hold references to locals of this call, so runAtOnce() must not return before
        // they have all finished.
        tasks.push_back([this, target, pixels, top, bottom, &toDevice, &fromDevice, &draw] {
            // Each band needs a paint device of its own, as Qt allows one painter at a time on a
            // device. This image wraps the target's memory without copying it. Its pixel ratio
            // stays 1 because toDevice already includes the target's.
            QImage whole(pixels, target->width(), target->height(), target->bytesPerLine(), target->format());
            // Fonts sized in points follow the device's resolution, so the wrapper must report the
            // target's.
            whole.setDotsPerMeterX(target->dotsPerMeterX());
            whole.setDotsPerMeterY(target->dotsPerMeterY());
            QPainter p(&whole);
            p.setRenderHints(painter_->renderHints());
            p.setOpacity(painter_->opacity());
            QRect rows(0, top, target->width(), bottom - top);
            // Set before the transform, because the rows are in device pixels.
            p.setClipRect(rows);
            p.setTransform(toDevice);
            Canvas band(p, size_);
            // These two mark the canvas as a band, which lets directTarget() accept the clip set
            // above.
            band.bandTop_ = top;
            band.bandBottom_ = bottom;
            draw(band, fromQRect(fromDevice.mapRect(QRectF(rows))));
        });
    }
    runAtOnce(tasks);
}

// The content drawn offscreen by drawGroup(). The image is null when the content draws nothing,
// which callers check before using the rest.
struct Canvas::Group {
    QImage image;
    QRectF box; // where the image lands, in points
    double scale = 1;
};

// The box (points, in the canvas's current coordinates) that `content` reaches, found by running it
// on a measuring canvas; empty when it draws nothing.
static QRectF measuredBox(const std::function<void(Canvas&)>& content, Size size)
{
    QPicture picture;
    {
        // The painter has to end, at the close of this scope, before the picture's bounds are
        // read.
        QPainter p(&picture);
        Canvas measure(p, size, Canvas::Mode::Measure);
        content(measure);
    }
    QRect box = picture.boundingRect();
    return box.isValid() ? QRectF(box) : QRectF();
}

// Device pixels per point under the painter's transform.
static double pixelScale(const QPainter& painter)
{
    // The root of the determinant is the mean scale of the two axes: 2 by 3 gives about 2.45, and
    // a rotation leaves it unchanged.
    double s = std::sqrt(std::abs(painter.combinedTransform().determinant()));
    if (const QPaintDevice* device = painter.device())
        s *= device->devicePixelRatioF();
    // A transform that collapses everything yields 0; 1 stands in so that drawGroup() can divide
    // by the scale.
    return s > 0 ? s : 1;
}

double Canvas::pixelScale() const { return ovra::pixelScale(*painter_); }

// Runs the content twice, first to measure it and then to draw it, so the content must draw the
// same both times.
Canvas::Group Canvas::drawGroup(const std::function<void(Canvas&)>& content, double spread)
{
    // Pixels just big enough for what the content reaches plus what the effect spreads, at the
    // target's resolution, so that shadows and blurs run past the canvas's own frame.
    QRectF box = measuredBox(content, size_);
    if (box.isEmpty())
        return {};
    // One point more than the spread on each side leaves room for antialiased edges.
    box = box.adjusted(-1 - spread, -1 - spread, 1 + spread, 1 + spread);
    double scale = ovra::pixelScale(*painter_);
    double x0 = std::floor(box.x()), y0 = std::floor(box.y());
    // A box from 4.5 to 35.5 at a scale of 1.5 starts at x0 = 4 and needs ceil(31.5 × 1.5) = 48
    // pixels.
    int w = std::max(1, int(std::ceil((box.right() - x0) * scale)));
    int h = std::max(1, int(std::ceil((box.bottom() - y0) * scale)));
    Group g;
    g.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    g.image.fill(Qt::transparent);
    g.scale = scale;
    // The size is worked back from the whole pixel count, 48 / 1.5 = 32 points in that example, so
    // the image isn't stretched when drawn.
    g.box = QRectF(x0, y0, w / scale, h / scale);
    QPainter p(&g.image);
    p.setRenderHints(painter_->renderHints());
    // Painter transforms apply last call first: a point is moved by (-x0, -y0) and then scaled,
    // which puts the box's corner at pixel (0, 0).
    p.scale(scale, scale);
    p.translate(-x0, -y0);
    Canvas inner(p, size_, mode_);
    content(inner);
    return g;
}

void Canvas::drawWithShadow(Color color, double radius, Point offset, const std::function<void(Canvas&)>& content)
{
    radius = std::max(0.0, radius);
    if (measuring()) {
        // The shadow spreads about three deviations around the shape, moved by the offset.
        QRectF box = measuredBox(content, size_);
        if (box.isEmpty())
            return;
        double spread = 3 * radius;
        QRectF shadow = box.adjusted(-spread, -spread, spread, spread).translated(offset.x, offset.y);
        QRectF all = box.united(shadow);
        reach({all.x(), all.y(), all.width(), all.height()});
        return;
    }
    // The radius is used as the Gaussian's deviation, and three deviations on each side hold
    // nearly all of the blur.
    Group g = drawGroup(content, 3 * radius);
    if (g.image.isNull())
        return;
    // The copy shares its pixels until the tint painter writes to it, so g.image keeps the
    // content's own colours.
    QImage shadow = g.image;
    {
        QPainter tint(&shadow);
        // SourceIn replaces the colours but multiplies the fill by the alpha already there, which
        // leaves the content's shape in the shadow's colour.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shadow.rect(), toQColor(color));
    }
    // The radius is in points and the blur works in pixels, hence the scale.
    if (radius > 0)
        shadow = gaussianBlur(shadow, radius * g.scale);
    painter_->save();
    painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    // The shadow goes first so that the content covers it.
    painter_->drawImage(g.box.translated(offset.x, offset.y), shadow);
    painter_->drawImage(g.box, g.image);
    painter_->restore();
}

void Canvas::drawBlurred(double radius, const std::function<void(Canvas&)>& content)
{
    radius = std::max(0.0, radius);
    if (measuring()) {
        QRectF box = measuredBox(content, size_);
        if (box.isEmpty())
            return;
        double spread = 3 * radius;
        QRectF all = box.adjusted(-spread, -spread, spread, spread);
        reach({all.x(), all.y(), all.width(), all.height()});
        return;
    }
    Group g = drawGroup(content, 3 * radius);
    if (g.image.isNull())
        return;
    // Without a radius the group is drawn as it is.
    QImage blurred = radius > 0 ? gaussianBlur(g.image, radius * g.scale) : g.image;
    painter_->save();
    painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    painter_->drawImage(g.box, blurred);
    painter_->restore();
}

// A layer begun and not yet ended. On a measuring canvas only outer and filter are set, and the
// null painter tells endLayer() there is nothing to draw.
struct Canvas::OpenLayer {
    QImage pixels;
    // Declared after the pixels it paints on, so that it is destroyed before them.
    std::unique_ptr<QPainter> painter;
    QPainter* outer = nullptr;
    QRect device;  // where the pixels land, in device pixels of the outer painter's target
    double devicePixelRatio = 1;
    double scale = 1;  // device pixels per point where the layer began
    LayerFilter filter;
};

// Layers still open are dropped without being drawn, innermost first, so painter_ ends up as the
// one from before the first layer.
Canvas::~Canvas()
{
    while (!layers_.empty()) {
        painter_ = layers_.back()->outer;
        layers_.pop_back();
    }
}

void Canvas::beginLayer(const Rect& bounds, const LayerFilter& filter)
{
    double deviation = std::max(0.0, filter.blur);
    if (filter.shadow)
        deviation = std::max(deviation, filter.shadow->radius);
    double spread = 3 * deviation;
    Rect grown = bounds.insetBy(-spread, -spread);
    if (filter.shadow) {
        // The layer must hold both the content and its moved shadow. For bounds from 0 to 100 with
        // a shadow radius of 4 and an offset of 10, the two reach from -12 to 112 and from -2 to
        // 122, together from -12 to 122.
        Rect moved = grown.offsetBy(filter.shadow->offset.x, filter.shadow->offset.y);
        grown = grown.united(moved);
    }
    auto layer = std::make_shared<OpenLayer>();
    layer->outer = painter_;
    layer->filter = filter;
    if (measuring()) {
        reach(grown);
        // The layer is pushed even so, to keep beginLayer() and endLayer() in pairs; painter_
        // stays the same and the content goes on being measured.
        layers_.push_back(std::move(layer));
        return;
    }
    const QPaintDevice* target = painter_->device();
    double dpr = target ? target->devicePixelRatioF() : 1;
    QTransform toDevice = painter_->combinedTransform() * QTransform::fromScale(dpr, dpr);
    layer->devicePixelRatio = dpr;
    layer->scale = ovra::pixelScale(*painter_);
    // Pixels beyond the target's edge by more than the blur's reach can't show.
    QRect limit(0, 0, 1, 1);
    if (target)
        limit = QRect(0, 0, int(std::ceil(target->width() * dpr)), int(std::ceil(target->height() * dpr)));
    int pad = int(std::ceil(spread * layer->scale)) + 1;
    limit.adjust(-pad, -pad, pad, pad);
    QRect device = toDevice.mapRect(toQRect(grown)).toAlignedRect().intersected(limit);
    // Content wholly out of sight still needs a valid image to paint on, so it gets a single
    // pixel.
    if (device.isEmpty())
        device = QRect(limit.x(), limit.y(), 1, 1);
    layer->device = device;
    layer->pixels = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
    layer->pixels.fill(Qt::transparent);
    layer->painter = std::make_unique<QPainter>(&layer->pixels);
    // Opacity, blend mode and clip are not carried over: the outer painter keeps them and applies
    // them once, to the finished layer.
    layer->painter->setRenderHints(painter_->renderHints());
    // Drawing keeps its device position less the layer's corner: with the corner at x = 40, what
    // would land on pixel 45 lands on 5.
    layer->painter->setTransform(toDevice * QTransform::fromTranslate(-device.x(), -device.y()));
    painter_ = layer->painter.get();
    layers_.push_back(std::move(layer));
}

void Canvas::endLayer()
{
    // An endLayer() without an open layer does nothing.
    if (layers_.empty())
        return;
    std::shared_ptr<OpenLayer> layer = std::move(layers_.back());
    layers_.pop_back();
    // The outer painter must be back before the result is drawn, or the layer would be drawn onto
    // itself.
    painter_ = layer->outer;
    if (!layer->painter)
        return;
    layer->painter->end();
    QImage content = layer->pixels;
    if (layer->filter.blur > 0)
        content = gaussianBlur(content, layer->filter.blur * layer->scale);
    double dpr = layer->devicePixelRatio;
    // With the transform reset below, the painter counts in device pixels divided by the ratio, so
    // the box is given that way.
    QRectF box(layer->device.x() / dpr, layer->device.y() / dpr, layer->device.width() / dpr, layer->device.height() / dpr);
    painter_->save();
    painter_->resetTransform();
    // The pixels land one to one, so smoothing could only soften them.
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (const auto& shadow = layer->filter.shadow) {
        // The shadow is made from the content after its own blur, so its edge is at least as soft.
        QImage shade = content;
        {
            QPainter tint(&shade);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(shade.rect(), toQColor(shadow->color));
        }
        if (shadow->radius > 0)
            shade = gaussianBlur(shade, shadow->radius * layer->scale);
        // The offset is in the points where the layer began; its pixels follow that scale.
        QPointF moved(shadow->offset.x * layer->scale / dpr, shadow->offset.y * layer->scale / dpr);
        painter_->drawImage(box.translated(moved), shade);
    }
    painter_->drawImage(box, content);
    painter_->restore();
}

void Canvas::save() { painter_->save(); }
void Canvas::restore() { painter_->restore(); }
void Canvas::translate(double dx, double dy) { painter_->translate(dx, dy); }
void Canvas::scale(double sx, double sy) { painter_->scale(sx, sy); }
// QPainter turns by degrees, so π / 2 becomes 90.
void Canvas::rotate(double radians) { painter_->rotate(radians * 180 / std::numbers::pi); }
void Canvas::clip(const Path& path)
{
    // restore() doesn't clear this, so once a band has been clipped it draws through the painter
    // from then on, even after the clip is gone.
    clippedInBand_ = true;
    painter_->setClipPath(path.qt(), Qt::IntersectClip);
}
// This replaces the current opacity, where drawImage() multiplies into it.
void Canvas::setOpacity(double opacity) { painter_->setOpacity(opacity); }
// Any mode but source-over also makes directTarget() refuse, so images then go through the
// painter.
void Canvas::setBlendMode(BlendMode mode) { painter_->setCompositionMode(toCompositionMode(mode)); }

} // namespace ovra
