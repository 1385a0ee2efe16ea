/*
 * Draws a group's shadow from the reduced picture in its cache, enlarging no more than it needs.
 * drawShadow enlarges just the visible part straight onto the target when that is under half of
 * the shadow; otherwise wholeShadow enlarges it all once, and later draws reuse that image.
 * enlargedArea maps a change in the reduced picture to the enlarged pixels it can alter.
 */
#include "ui/CompositorImpl.h"

#include "ui/Resampler.h"

#include <cmath>

namespace ovra {

ReducedShadow Compositor::Impl::reducedShadowOf(const GroupCache& cache)
{
    return {cache.shadowReduced, cache.shadowFactor, cache.shadowReducedOrigin, cache.shadowSize};
}

const QImage& Compositor::Impl::wholeShadow(GroupCache& cache)
{
    // An existing whole shadow is returned as it is, so it must be cleared whenever the reduced
    // one changes.
    if (cache.shadow.isNull() && !cache.shadowReduced.isNull())
        cache.shadow = enlargedShadow(reducedShadowOf(cache));
    return cache.shadow;
}

void Compositor::Impl::drawShadow(QPainter& p, GroupCache& cache, const QTransform& device)
{
    QRectF target(cache.shadowOrigin, QSizeF(cache.shadowSize.width() / scale, cache.shadowSize.height() / scale));
    if (cache.shadow.isNull()) {
        // Enlarged straight onto the target where this frame draws, unless that is much of it:
        // then it is enlarged once and kept.
        std::optional<QPoint> at = landsOneToOne(cache.shadowSize, target, device);
        QImage* pixels = blendTarget(p);
        if (at && pixels) {
            QRect box(*at, cache.shadowSize);
            QRegion area = (clip.clipped ? clip.pixels : QRegion(pixels->rect())) & box & pixels->rect();
            std::int64_t drawn = 0;
            for (const QRect& r : area)
                drawn += std::int64_t(r.width()) * r.height();
            // A 200 by 100 box is drawn directly at 9999 visible pixels, but enlarged whole at
            // 10000.
            if (drawn * 2 < std::int64_t(box.width()) * box.height()) {
                flushWithin(pixels, area.boundingRect());
                drawFrameOver(*pixels, cache.shadowReduced, reducedShadowOf(cache).placed().translated(*at), area,
                              p.opacity());
                return;
            }
        }
    }
    blit(p, wholeShadow(cache), target, device);
}

QRect Compositor::Impl::enlargedArea(const QRect& changed, const GroupCache& cache)
{
    if (changed.isEmpty())
        return {};
    const int f = cache.shadowFactor, o = cache.shadowReducedOrigin;
    // A reduced pixel reaches its neighbours' centres, plus a pixel's margin: with f 4 and o 0,
    // pixel 5 covers 16 to 27.
    auto from = [&](int i) { return int(std::floor((i - 0.5) * f + o - 0.5)) - 1; };
    auto to = [&](int i) { return int(std::ceil((i + 1.5) * f + o - 0.5)) + 1; };
    QRect all(QPoint(0, 0), cache.shadowSize);
    QRect r(QPoint(from(changed.left()), from(changed.top())), QPoint(to(changed.right()), to(changed.bottom())));
    // A change in the outer two columns or rows extends to the shadow's edge.
    if (changed.left() <= 1)
        r.setLeft(0);
    if (changed.top() <= 1)
        r.setTop(0);
    if (changed.right() >= cache.shadowReduced.width() - 2)
        r.setRight(all.right());
    if (changed.bottom() >= cache.shadowReduced.height() - 2)
        r.setBottom(all.bottom());
    return r & all;
}

} // namespace ovra
