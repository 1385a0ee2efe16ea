/*
 * Draws what a layer with a material shows behind it: the window's pixels under the layer,
 * blurred, saturated and tinted. drawBackdrop settles outstanding work, finds the area in window
 * pixels and asks backdropValid whether the picture in the layer's group cache still holds; if
 * not, it blurs the window afresh at a reduced size. The result is enlarged through an antialiased
 * mask straight into the target image when window and painter differ by whole pixels, and
 * otherwise drawn by QPainter under a clip path. The window must therefore already hold what lies
 * beneath the layer.
 */
#include "ui/CompositorImpl.h"

#include "ui/Resampler.h"

#include <cmath>

namespace ovra {

namespace {

// Saturates, then lays the tint over, premultiplied pixels.
void saturateAndTint(QImage& image, const Material& m)
{
    // Saturation is fixed point with 256 as 1.0, which leaves colours as they are. The tint is
    // premultiplied by its own rounded alpha: alpha 0.5 gives ta 128, and full red then gives tr
    // 128.
    const int sat = int(std::lround(m.saturation * 256));
    const int ta = int(std::lround(m.tint.alpha * 255));
    const int tr = int(std::lround(m.tint.red * ta)), tg = int(std::lround(m.tint.green * ta)),
              tb = int(std::lround(m.tint.blue * ta));
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            std::uint32_t px = line[x];
            int a = int(px >> 24), r = int((px >> 16) & 0xff), g = int((px >> 8) & 0xff), b = int(px & 0xff);
            // The weights add up to 256, so a grey keeps its value. Clamping to the pixel's alpha
            // keeps it premultiplied: with sat 512, an opaque (200, 100, 100) has luma 121, so red
            // goes to 279 and is cut to 255, while green becomes 79.
            int luma = (54 * r + 183 * g + 19 * b) >> 8;
            r = std::clamp(luma + (((r - luma) * sat) >> 8), 0, a);
            g = std::clamp(luma + (((g - luma) * sat) >> 8), 0, a);
            b = std::clamp(luma + (((b - luma) * sat) >> 8), 0, a);
            int keep = 255 - ta;
            // Source-over with the tint on top; adding 127 rounds the division to nearest. An
            // opaque pixel stays opaque: with ta 128 it is 128 + 127 = 255.
            a = ta + (a * keep + 127) / 255;
            r = tr + (r * keep + 127) / 255;
            g = tg + (g * keep + 127) / 255;
            b = tb + (b * keep + 127) / 255;
            line[x] = std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
        }
    }
}

} // namespace

QRect Compositor::Impl::backdropArea(const Layer&, const LayerState& s, const QTransform& layerToWindow) const
{
    return layerToWindow.mapRect(boundsRect(s)).toAlignedRect();
}

// The area must match because the blur was made from exactly those pixels. A partial frame then
// asks the record of what was drawn, while a whole frame compares the value stored with the
// backdrop.
bool Compositor::Impl::backdropValid(const Layer& l, const QRect& area) const
{
    const GroupCache& cache = l.cache().groupParts();
    if (cache.backdrop.isNull() || cache.backdropRect != area)
        return false;
    return partial() ? !drawn->backdropChanged(&l) : cache.backdropBeneath == beneath;
}

// Searches depth first and stops at the first changed backdrop. `drawn` is read without a null
// check, so it must be set wherever a layer with a backdrop can be met.
bool Compositor::Impl::backdropChangedWithin(const Layer& l) const
{
    if (l.backdrop() && drawn->backdropChanged(&l))
        return true;
    for (auto& sub : l.sublayers())
        if (backdropChangedWithin(*sub))
            return true;
    return false;
}

void Compositor::Impl::drawBackdrop(QPainter& p, const Layer& l, const LayerState& s, const QTransform& device, double opacity)
{
    if (!window || s.bounds.isEmpty())
        return;
    // A material inside a group reads the window.
    flushPending();
    flushFor(p.device());
    const Material& m = *l.backdrop();
    double sigma = m.blurRadius * scale;
    // The layer's transform applies first, then the one to the window. Cutting to the window
    // matters because its scan lines are read in place below.
    QRect area = backdropArea(l, s, device * toWindow) & window->rect();
    if (area.isEmpty())
        return;
    GroupCache& cache = l.cache().groupParts();
    if (!backdropValid(l, area)) {
        // Read in place: the blur copies nothing it does not reduce. Kept reduced, and
        // enlarged only where it is drawn.
        const QImage beneathPixels(window->constScanLine(area.top()) + std::size_t(area.left()) * 4, area.width(),
                                   area.height(), window->bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
        cache.backdrop = reducedBlur(beneathPixels, sigma, BlurEdges::Extend,
                                     [&m](QImage& small) { saturateAndTint(small, m); });
        cache.backdropFactor = blurFactor(sigma);
        cache.backdropRect = area;
        ++c.counters_.blurs;
        ++c.counters_.backdrops;
    }
    // Stored on reuse too: a partial frame accepts the backdrop without comparing this value, and
    // a later whole frame compares against it.
    cache.backdropBeneath = beneath;
    const double factor = cache.backdropFactor;
    const QSizeF enlarged(cache.backdrop.width() * factor, cache.backdrop.height() * factor);
    // Window pixels to the painter's: a whole-pixel move (the window itself, a group image
    // placed on whole pixels) lets the backdrop be enlarged straight through its shape.
    QTransform fromWindow = toWindow.inverted();
    QPaintDevice* pd = p.device();
    auto* pixels = pd && pd->devType() == QInternal::Image ? static_cast<QImage*>(pd) : nullptr;
    // Offsets within 0.01 of a whole number count as whole: 12.004 is taken as 12, but 12.5 goes
    // through QPainter.
    bool whole = fromWindow.type() <= QTransform::TxTranslate && std::fabs(fromWindow.dx() - std::round(fromWindow.dx())) < 0.01 &&
                 std::fabs(fromWindow.dy() - std::round(fromWindow.dy())) < 0.01;
    if (pixels && whole && clip.exact && p.compositionMode() == QPainter::CompositionMode_SourceOver &&
        pixels->format() == QImage::Format_ARGB32_Premultiplied) {
        QRect place = area.translated(int(std::round(fromWindow.dx())), int(std::round(fromWindow.dy())));
        QPainterPath shape = device.map(l.backdropShape(s).translated(s.bounds.x, s.bounds.y).qt());
        // The mask depends on shape, size and place but not on the pixels beneath, so a still
        // layer over moving content blurs again without rasterizing its shape again.
        if (cache.backdropMask.size() != place.size() || cache.backdropShape != shape || cache.backdropMaskAt != place.topLeft()) {
            QImage mask(place.size(), QImage::Format_Alpha8);
            mask.fill(0);
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.translate(-place.topLeft());
            mp.fillPath(shape, Qt::black);
            // The painter has to be finished before the image it draws on is moved into the cache.
            mp.end();
            cache.backdropMask = std::move(mask);
            cache.backdropShape = shape;
            cache.backdropMaskAt = place.topLeft();
        }
        drawFrameMasked(*pixels, cache.backdrop, QRectF(place.topLeft(), enlarged), cache.backdropMask, place.topLeft(),
                        clip.clipped ? clip.pixels : QRegion(pixels->rect()), opacity);
        return;
    }
    QImage full = cache.backdrop;
    if (factor > 1) {
        full = makeSurface(area.width(), area.height());
        drawFrame(full, cache.backdrop, QRectF(QPointF(0, 0), enlarged), QRegion(full.rect()), 1, true);
    }
    p.save();
    // QPainter fixes a clip path under the transform in force when it is set, so the shape is
    // clipped in layer coordinates and stays put when the transform changes to window pixels.
    p.setTransform(device);
    p.setClipPath(l.backdropShape(s).translated(s.bounds.x, s.bounds.y).qt(), Qt::IntersectClip);
    p.setTransform(fromWindow);
    p.setOpacity(opacity);
    p.drawImage(area.topLeft(), full);
    p.restore();
}

} // namespace ovra
