/*
 * Puts cached layer pictures and image contents into the target, writing pixels directly where it
 * can and using QPainter otherwise. blitSlices and blit ask landsOneToOne whether a picture
 * arrives unscaled and blendTarget whether the painter's image may be written directly. If both
 * agree, drawOneToOne splits the covered area into parts where a fill is still owed and parts that
 * already hold their pixels. When blit falls back to QPainter, it first flushes the fill where the
 * picture will land.
 */
#include "ui/CompositorImpl.h"

#include "ui/Resampler.h"

#include <cmath>

namespace ovra {

// Blends contents still kept as slices without expanding them. False means that nothing was drawn
// and the caller has to draw the contents another way.
bool Compositor::Impl::blitSlices(QPainter& p, const Layer& l, const LayerState& s, const QTransform& device)
{
    const LayerCache& cache = l.cache();
    if (!cache.slices || !cache.contents.isNull())
        return false;
    QImage* pixels = blendTarget(p);
    std::optional<QPoint> at = pixels ? landsOneToOne(cache.contentsSize, contentsRect(l, s), device) : std::nullopt;
    if (!at)
        return false;
    const double opacity = p.opacity();
    drawOneToOne(*pixels, *at, cache.contentsSize,
                 [&](const QRegion& onto, std::uint32_t below) {
                     blendSlices(*pixels, *cache.slices, *at, onto, opacity, below);
                 },
                 [&](const QRegion& over) { blendSlices(*pixels, *cache.slices, *at, over, opacity); });
    return true;
}

// Whatever takeWithin hands over is no longer owed by the fill, so `onto` must write all of it,
// blending with the fill's known value instead of reading the target. `over` blends the rest with
// the pixels already there. If the left 60 columns of a 100 × 50 area are owed, `onto` gets 60 ×
// 50 and `over` gets 40 × 50.
template <class Onto, class Over>
void Compositor::Impl::drawOneToOne(QImage& pixels, QPoint at, QSize size, const Onto& onto, const Over& over)
{
    const QRect box = QRect(at, size) & pixels.rect();
    Fill* fill = fillFor(&pixels);
    if (fill && (!clip.clipped || clip.pixels.rectCount() <= 1)) {
        // Within one rectangle: what is left of it once the fill's part is taken.
        const QRect within = clip.clipped ? box & clip.pixels.boundingRect() : box;
        QRegion filled = fill->area.takeWithin(within);
        if (filled.isEmpty()) {
            if (!within.isEmpty())
                over(QRegion(within));
            return;
        }
        onto(filled, fill->pixel);
        // The filled part lies inside `within`, so a single rectangle with the same bounds leaves
        // nothing over and the region subtraction is skipped.
        if (filled.rectCount() > 1 || filled.boundingRect() != within)
            over(QRegion(within) - filled);
        return;
    }
    QRegion within = clip.clipped ? clip.pixels & box : QRegion(box);
    if (fill) {
        QRegion filled = fill->area.takeWithin(within);
        if (!filled.isEmpty()) {
            onto(filled, fill->pixel);
            within -= filled;
        }
    }
    if (!within.isEmpty())
        over(within);
}

// True when the image is all there is to draw, with no visible background or border. findMissing
// passes over such layers, as they need no cached contents.
bool Compositor::Impl::framedStraight(const Layer& l, const LayerState& s)
{
    return l.drawsFrame() && s.backgroundColor.isClear() && (s.borderWidth <= 0 || s.borderColor.isClear());
}

void Compositor::Impl::drawFrameContents(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity)
{
    const Image& frame = *l.contents();
    LayerCache& cache = l.cache();
    // The image is drawn from its own pixels, so older cached contents are let go. The flag goes
    // too, or contentsPixels could rebuild them from a leftover solid pixel or slices.
    if (cache.hasContents) {
        cache.contents = QImage();
        cache.hasContents = false;
    }
    Rect box{0, 0, s.bounds.width, s.bounds.height};
    QRectF place = toQRect(placeContent(frame.size(), box, l.contentsGravity())).translated(s.bounds.x, s.bounds.y);
    QPaintDevice* pd = p.device();
    auto* target = pd && pd->devType() == QInternal::Image ? static_cast<QImage*>(pd) : nullptr;
    if (target && target->format() == QImage::Format_ARGB32_Premultiplied && device.type() <= QTransform::TxScale &&
        l.blendMode() == BlendMode::Normal && p.compositionMode() == QPainter::CompositionMode_SourceOver) {
        QTransform saved = p.transform();
        // clipRegion answers in the painter's current coordinates; with the transform reset it
        // gives device pixels, which drawFrame's region needs.
        p.resetTransform();
        QRegion clip = p.hasClipping() ? p.clipRegion() : QRegion(target->rect());
        p.setTransform(saved);
        clip &= device.mapRect(boundsRect(s)).toAlignedRect();
        drawFrame(*target, frame.qt(), device.mapRect(place), clip, opacity, frame.isOpaque());
        return;
    }
    p.save();
    p.setClipRect(boundsRect(s), Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QImage& pixels = frame.qt();
    if (frame.isOpaque() && pixels.format() == QImage::Format_ARGB32_Premultiplied) {
        // The same bytes read as RGB32 blit without blending.
        QImage view(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(), QImage::Format_RGB32);
        p.drawImage(place, view);
    } else {
        p.drawImage(place, pixels);
    }
    p.restore();
}

// Sizes may differ by less than 0.01 pixel, and the corner snaps to the nearest whole pixel with
// halves going up: 10.5 becomes 11 and -0.5 becomes 0. A rotated or projected target gives no
// answer.
std::optional<QPoint> Compositor::Impl::landsOneToOne(QSize size, const QRectF& target, const QTransform& device)
{
    if (device.type() > QTransform::TxScale)
        return {};
    QRectF d = device.mapRect(target);
    if (std::fabs(d.width() - size.width()) >= 0.01 || std::fabs(d.height() - size.height()) >= 0.01)
        return {};
    return QPoint(int(std::floor(d.x() + 0.5)), int(std::floor(d.y() + 0.5)));
}

// Direct writes pass by the painter's own clip and blending, so they are allowed only when `clip`
// describes the clip exactly, the mode is plain source-over and the image is premultiplied ARGB32.
QImage* Compositor::Impl::blendTarget(QPainter& p) const
{
    QPaintDevice* pd = p.device();
    auto* pixels = pd && pd->devType() == QInternal::Image ? static_cast<QImage*>(pd) : nullptr;
    if (!pixels || !clip.exact || pixels->format() != QImage::Format_ARGB32_Premultiplied ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    return pixels;
}

void Compositor::Impl::blit(QPainter& p, const QImage& image, const QRectF& target, const QTransform& device)
{
    if (std::optional<QPoint> at = landsOneToOne(image.size(), target, device)) {
        QImage* pixels = blendTarget(p);
        if (pixels && (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32)) {
            const double opacity = p.opacity();
            drawOneToOne(*pixels, *at, image.size(),
                         [&](const QRegion& onto, std::uint32_t below) {
                             blendImageOnto(*pixels, image, *at, onto, opacity, below);
                         },
                         [&](const QRegion& over) { blendImage(*pixels, image, *at, over, opacity); });
            return;
        }
        flushWithin(p.device(), QRect(*at, image.size()));
        // Drawn with no transform so that the picture lands on the snapped pixel and is copied
        // unscaled; the clip already set stays where it was.
        QTransform saved = p.transform();
        p.resetTransform();
        p.drawImage(*at, image);
        p.setTransform(saved);
        return;
    }
    if (device.type() == QTransform::TxProject)
        flushFor(p.device());
    else // a pixel each way for the resampling's edge
        flushWithin(p.device(), device.mapRect(target).toAlignedRect().adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, image);
}

} // namespace ovra
