/*
 * Decides which layers must be drawn into an image of their own, draws those images and keeps them
 * for later frames. drawGroup is the entry for drawing: it hands a layer whose sublayers only
 * slide to drawSlidGroup, and otherwise redraws through renderGroup when the cached image no
 * longer holds, then puts shadow and image on the target. drawAndCompare does the redraw earlier,
 * while damage is collected, and reports which pixels differ. Both kinds of image share one
 * GroupCache per layer, told apart by slid. Drawing into an image swaps the shared damage, clip,
 * groupPending and toWindow, which have to be put back afterwards.
 */
#include "ui/CompositorImpl.h"

#include "ui/ColorFilter.h"
#include "ui/Resampler.h"

#include <cmath>

namespace ovra {

namespace {

// A fade over more pictures than this is drawn as a group.
constexpr std::size_t maxFadedPictures = 16;

// Hidden sublayers count as well, so the answer may be true for a material that isn't drawn.
bool holdsBackdrop(const Layer& l)
{
    if (l.backdrop())
        return true;
    for (auto& s : l.sublayers())
        if (holdsBackdrop(*s))
            return true;
    return false;
}

} // namespace

// A fade or a blend mode on a layer without sublayers can be applied to its single picture, so
// those two ask for a group only when there are sublayers. The other effects need the finished
// pixels, even of a lone layer.
bool Compositor::Impl::needsGroup(const Layer& l, const LayerState& s) const
{
    bool subs = !l.sublayers().empty();
    return l.mask() || s.blurRadius > 0 || s.shadowOpacity > 0 || (s.opacity < 1 && subs && !fadesAsOne(l, s)) ||
           s.brightness != 0 || s.saturation != 1 ||
           (l.masksToBounds() && s.cornerRadius > 0) || (l.blendMode() != BlendMode::Normal && subs);
}

// Tells whether fading each picture separately looks the same as fading them together. Where two
// opaque pictures overlap at opacity 0.5, separate fades cover 1 - 0.5 * 0.5 = 0.75 of what lies
// beneath, a group only 0.5. So the pictures must not overlap, or there may be just one.
bool Compositor::Impl::fadesAsOne(const Layer& l, const LayerState& s) const
{
    LayerCache& cache = l.cache();
    if (cache.picturesVersion != l.subtreeVersion()) {
        std::vector<QRectF> boxes;
        // Measured from the model state, not from an animated one, so the result holds as long as
        // the subtree version does.
        const Transform3D frame = sublayerFrame(l.model());
        bool known = true;
        for (const LayerRef& sub : l.sublayers())
            if (!(known = pictureBoxes(*sub, QTransform(), frame, boxes)))
                break;
        // If the pictures couldn't be listed, a count above the limit makes both tests below fail
        // and the layer becomes a group.
        cache.picturesBelow = known ? int(boxes.size()) : int(maxFadedPictures) + 1;
        cache.picturesApart = known && l.animatesOnlyPlacement() && apart(boxes);
        cache.picturesVersion = l.subtreeVersion();
    }
    // The layer's own picture or material lies beneath the others, and its box isn't in the list,
    // so nothing else may be drawn with it.
    if (hasVisibleContent(l, s) || l.backdrop())
        return cache.picturesBelow == 0;
    return cache.picturesBelow <= 1 || cache.picturesApart;
}

// Appends the box of each picture in the subtree, in the faded layer's coordinates. False means
// that the pictures can't be told apart reliably, and boxes is then incomplete.
bool Compositor::Impl::pictureBoxes(const Layer& l, const QTransform& toFaded, const Transform3D& parentFrame,
                  std::vector<QRectF>& boxes) const
{
    if (l.isHidden())
        return true;
    // The limit is tested before a layer is looked at: after sixteen boxes the next layer that
    // isn't hidden gives up, even if it would draw nothing.
    if (l.hasAnimations() || l.backdrop() || l.blendMode() != BlendMode::Normal || boxes.size() >= maxFadedPictures)
        return false;
    const LayerState& s = l.model();
    QTransform device = layerToDevice(s, parentFrame, toFaded);
    if (device.type() == QTransform::TxProject)
        return false;
    if (needsGroup(l, s)) {
        if (s.shadowOpacity > 0 && !s.shadowColor.isClear())
            return false; // the shadow is a picture beneath the group's
        // A nested group counts as one picture of unknown reach. Its huge box meets any other, so
        // it can be faded directly only when it is alone.
        boxes.push_back(QRectF(-1e9, -1e9, 2e9, 2e9));
        return true;
    }
    if (hasVisibleContent(l, s))
        boxes.push_back(device.mapRect(contentsReach(l, s)));
    const Transform3D frame = sublayerFrame(s);
    for (const LayerRef& sub : l.sublayers())
        if (!pictureBoxes(*sub, device, frame, boxes))
            return false;
    return true;
}

// Compares pairs, which stays cheap because pictureBoxes stops at maxFadedPictures. The margin of
// 2 units keeps neighbours with touching soft edges from passing: side by side, a gap of 1 fails
// and a gap of 3 passes.
bool Compositor::Impl::apart(const std::vector<QRectF>& boxes)
{
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        QRectF near = boxes[i].adjusted(-2, -2, 2, 2);
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            if (near.intersects(boxes[j]))
                return false;
    }
    return true;
}

// Gives the part of the layer's space that can show on the target, or nothing under a rotation or
// perspective, where the group is then drawn whole.
std::optional<QRectF> Compositor::Impl::groupWithinTarget(const Layer& l, const LayerState& s, const QTransform& device, QSize target) const
{
    if (device.type() > QTransform::TxScale)
        return {};
    // Pixels outside the target can still blur or cast a shadow into it. With no blur and a
    // pathless shadow of radius 10 and offset (0, 5), groupSpread gives 35 and the shadow's radius
    // adds 30, so 65 units are kept around the target.
    double spread = groupSpread(l, s) + (s.shadowOpacity > 0 ? 3 * s.shadowRadius : 0);
    return device.inverted().mapRect(QRectF(0, 0, target.width(), target.height())).adjusted(-spread, -spread, spread, spread);
}

// The layer's own placement animations don't count, since they move the finished image without
// changing its pixels.
bool Compositor::Impl::animatesInside(const Layer& l) const
{
    if (!l.animatesOnlyPlacementAt(time) || (l.mask() && l.mask()->subtreeAnimatesAt(time)))
        return true;
    for (auto& sub : l.sublayers())
        if (sub->subtreeAnimatesAt(time))
            return true;
    return false;
}

// An image without groupWithin is whole and fits any target. A cut one holds only if the area now
// needed is known and lies inside the area it was cut to.
bool Compositor::Impl::groupImageValid(const Layer& l, const std::optional<QRectF>& within) const
{
    const GroupCache& cache = l.cache().groupParts();
    bool animatingInside = animatesInside(l);
    return !cache.group.isNull() && cache.groupVersion == l.subtreeVersion() && cache.groupScale == scale &&
           !animatingInside && (!cache.groupWithin || (within && cache.groupWithin->contains(*within)));
}

// Gives the smallest rectangle around the pixels that differ, empty if none do. The rows are read
// as 32-bit pixels, so both images must have four bytes per pixel.
QRect Compositor::Impl::differingPixels(const QImage& a, const QImage& b)
{
    if (a.isNull() && b.isNull())
        return {};
    // Images that can't be compared count as changed over the area of both.
    if (a.size() != b.size() || a.format() != b.format())
        return QRect(QPoint(0, 0), a.size()) | QRect(QPoint(0, 0), b.size());
    const int w = a.width(), h = a.height();
    int top = -1, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y) {
        const auto* ra = reinterpret_cast<const std::uint32_t*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const std::uint32_t*>(b.constScanLine(y));
        if (std::memcmp(ra, rb, std::size_t(w) * 4) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x0 = 0, x1 = w - 1;
        // The scans stop at the edges found so far, since only pixels beyond them can widen the
        // result. If row 3 differs at 4 and 6 and row 5 only at 5, the second scan ends at 4 and 6
        // and the result spans columns 4 to 6, rows 3 to 5.
        while (x0 < left && ra[x0] == rb[x0])
            ++x0;
        while (x1 > right && ra[x1] == rb[x1])
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    if (top < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Redraws a stale group image during collection and returns the device area where it differs from
// the last one. No value means nothing was compared, either because the image still holds or
// because the two can't be matched. An empty area means that the redraw came out the same.
std::optional<QRect> Compositor::Impl::drawAndCompare(Layer& l, const LayerState& s, const QTransform& device)
{
    GroupCache& cache = l.cache().groupParts();
    // Needs an earlier image at the same scale. A group with a material inside depends on the
    // window beneath it, and one that animates inside gets an image that holds for no later frame,
    // so both are left to drawGroup.
    if (cache.group.isNull() || cache.groupScale != scale || device.type() > QTransform::TxScale || holdsBackdrop(l) ||
        animatesInside(l))
        return {};
    std::optional<QRectF> within = groupWithinTarget(l, s, device, targetSize);
    if (groupImageValid(l, within))
        return {};
    // QImage copies share their pixels until one is written to, so these hold the old picture
    // while renderGroup replaces what is in the cache.
    QImage oldGroup = cache.group;
    QRectF oldRect = cache.groupRect;
    QPointF oldShadowOrigin = cache.shadowOrigin;
    GroupCache old;
    old.shadow = cache.shadow;
    old.shadowReduced = cache.shadowReduced;
    old.shadowFactor = cache.shadowFactor;
    old.shadowReducedOrigin = cache.shadowReducedOrigin;
    old.shadowSize = cache.shadowSize;
    QTransform outer = toWindow;
    ++groupDepth;
    renderGroup(l, s, cache, device, within);
    --groupDepth;
    toWindow = outer;
    cache.groupDevice = device * toWindow;
    // With the version and scale stored, drawGroup finds this image valid later in the frame and
    // doesn't draw it a second time.
    cache.groupVersion = l.subtreeVersion();
    cache.groupScale = scale;
    ++c.counters_.groupsDrawn;
    // Once the image or its shadow sits elsewhere in the layer, equal pixel positions no longer
    // mean equal places.
    if (cache.groupRect != oldRect || cache.shadowOrigin != oldShadowOrigin)
        return {};
    QRect changed;
    auto add = [&](const QRect& pixels, QPointF origin) {
        if (pixels.isEmpty())
            return;
        QRectF inLayer(origin.x() + pixels.x() / scale, origin.y() + pixels.y() / scale, pixels.width() / scale,
                       pixels.height() / scale);
        changed |= device.mapRect(inLayer).toAlignedRect().adjusted(-1, -1, 1, 1);
    };
    add(differingPixels(oldGroup, cache.group), oldRect.topLeft());
    // Shadows kept reduced on the same grid compare there; the enlargement follows from them.
    if (!old.shadowReduced.isNull() && !cache.shadowReduced.isNull() && old.shadowFactor == cache.shadowFactor &&
        old.shadowReducedOrigin == cache.shadowReducedOrigin && old.shadowSize == cache.shadowSize &&
        old.shadowReduced.size() == cache.shadowReduced.size())
        add(enlargedArea(differingPixels(old.shadowReduced, cache.shadowReduced), cache), oldShadowOrigin);
    else
        add(differingPixels(wholeShadow(old), wholeShadow(cache)), oldShadowOrigin);
    return changed;
}

// Accepts a layer that shows nothing itself and whose sublayers are only shifted by an animation.
// One image of the sublayers then serves each frame of the slide.
bool Compositor::Impl::slidesSublayers(const Layer& l, const LayerState& s, const QTransform& device) const
{
    if (l.sublayers().empty() || l.mask() || l.backdrop() || s.blurRadius > 0 || s.shadowOpacity > 0 ||
        s.brightness != 0 || s.saturation != 1 || l.blendMode() != BlendMode::Normal ||
        (l.masksToBounds() && s.cornerRadius > 0) || device.type() > QTransform::TxScale || hasVisibleContent(l, s))
        return false;
    bool slides = false;
    // At least one animation must be the translation, and any others may only place the layer
    // itself.
    for (const std::string& key : l.animationKeys()) {
        const Animation* a = l.animation(key);
        if (!a)
            continue;
        if (a->keyPath().starts_with("sublayerTransform.translation"))
            slides = true;
        else if (!Layer::isPlacementKey(a->keyPath()))
            return false;
    }
    if (!slides)
        return false;
    const auto& m = sublayerFrame(s).m;
    // The first two rows must be those of the identity, with no depth or perspective terms, which
    // leaves m[3][0] and m[3][1] to carry the shift.
    if (m[0][0] != 1 || m[0][1] != 0 || m[0][2] != 0 || m[0][3] != 0 || m[1][0] != 0 || m[1][1] != 1 || m[1][2] != 0 ||
        m[1][3] != 0 || m[2][3] != 0 || m[3][2] != 0)
        return false;
    for (const LayerRef& sub : l.sublayers())
        if (sub->subtreeAnimatesAt(time) || holdsBackdrop(*sub))
            return false;
    return true;
}

// Fingerprints what the sliding image was drawn from, in sublayer order. The layer's own sublayer
// transform is left out on purpose: it changes in each frame of the slide and must not cause a
// redraw.
std::uint64_t Compositor::Impl::slidFrom(const Layer& l) const
{
    std::uint64_t h = 1469598103934665603ull;
    mix(h, scale);
    for (const LayerRef& sub : l.sublayers()) {
        // A sublayer's own move or fade shows in its superlayer's version, not in its own.
        const LayerState& ss = sub->model();
        mix(h, sub.get());
        mix(h, sub->subtreeVersion());
        mix(h, sub->isHidden());
        mix(h, ss.bounds);
        mix(h, ss.position);
        mix(h, ss.anchorPoint);
        mix(h, ss.zPosition);
        mix(h, ss.opacity);
        mix(h, ss.effectiveTransform());
    }
    return h;
}

// Draws the sublayers once, without the sublayer transform, and applies that transform when the
// image is put on the target. Clipping to the bounds is also left to that last step, as the bounds
// stay while the image slides.
void Compositor::Impl::drawSlidGroup(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity)
{
    GroupCache& cache = l.cache().groupParts();
    const Transform3D frame = sublayerFrame(s);
    const std::uint64_t from = slidFrom(l);
    if (!cache.slid || cache.slidFrom != from || cache.group.isNull()) {
        // The sublayers' box in their own frame.
        QRectF box;
        forSublayersInDrawingOrder(l, [&](Layer& sub) {
            if (sub.isHidden())
                return;
            std::optional<LayerState> animated;
            const LayerState& ss = presented(sub, animated);
            QRectF inner = subtreeBox(sub, ss, 1);
            if (ss.blurRadius > 0 || ss.shadowOpacity > 0) {
                double pad = 3 * std::max(ss.blurRadius, ss.shadowRadius) +
                             std::max(std::fabs(ss.shadowOffset.x), std::fabs(ss.shadowOffset.y));
                inner.adjust(-pad, -pad, pad, pad);
            }
            // The empty frame stands for no sublayer transform, matching the one passed to draw
            // below.
            box |= toQRect(toParentFrame(ss, {}).mapRect(fromQRect(inner)));
        });
        // Snaps the box to whole image pixels. At scale 2 an x of 3.3 becomes 3, and a width of
        // 10.2 becomes ceil(20.4 + 1) / 2 = 11; the extra pixel makes up for the shift to the
        // left, so 13.5 still lies inside 14.
        box = QRectF(std::floor(box.x() * scale) / scale, std::floor(box.y() * scale) / scale,
                     std::ceil(box.width() * scale + 1) / scale, std::ceil(box.height() * scale + 1) / scale);
        // An empty box still gets one pixel. Beyond maxGroupSide the image is cut at the right and
        // bottom rather than scaled down.
        int w = std::clamp(int(std::lround(box.width() * scale)), 1, maxGroupSide);
        int h = std::clamp(int(std::lround(box.height() * scale)), 1, maxGroupSide);
        const QRegion* frameDamage = std::exchange(damage, nullptr);
        QImage group = takeSurface(cache.group, w, h);
        Fill outerPending = std::exchange(groupPending, Fill{PixelArea(QRegion(group.rect())), 0, &group});
        QTransform toGroup = QTransform::fromTranslate(-box.x(), -box.y()) * QTransform::fromScale(scale, scale);
        QTransform outerWindow = toWindow;
        // Leads from image pixels through the sublayers' frame to the window, so it includes the
        // slide that toGroup leaves out.
        toWindow = toGroup.inverted() * toQTransform(frame) * device * toWindow;
        Clip outerClip = std::exchange(clip, Clip{});
        ++groupDepth;
        {
            QPainter gp(&group);
            gp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            gp.setTransform(toGroup);
            forSublayersInDrawingOrder(l, [&](Layer& sub) { draw(gp, sub, toGroup, 1, {}); });
            flush(groupPending);
        }
        --groupDepth;
        groupPending = outerPending;
        clip = outerClip;
        toWindow = outerWindow;
        damage = frameDamage;
        cache.group = std::move(group);
        cache.groupRect = QRectF(box.x(), box.y(), w / scale, h / scale);
        cache.groupWithin.reset();
        cache.shadow = QImage();
        cache.shadowReduced = QImage();
        cache.groupVersion = 0; // not the layer's own group image
        cache.groupScale = scale;
        cache.slid = true;
        cache.slidFrom = from;
        ++c.counters_.groupsDrawn;
    }
    Clip outer = clip;
    p.save();
    p.setTransform(device);
    // The painter's clip and the tracked one are narrowed together and restored together below.
    if (l.masksToBounds()) {
        p.setClipRect(boundsRect(s), Qt::IntersectClip);
        clipTo(boundsRect(s), device);
    }
    const QTransform sublayers = toQTransform(frame) * device;
    p.setTransform(sublayers);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setOpacity(opacity);
    blit(p, cache.group, cache.groupRect, sublayers);
    p.restore();
    clip = outer;
}

// Draws a layer through its image, making the image first if the cached one doesn't hold. Opacity
// is applied here and not baked in, so a fade reuses the same image.
void Compositor::Impl::drawGroup(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity)
{
    if (slidesSublayers(l, s, device)) {
        drawSlidGroup(p, l, s, device, opacity);
        return;
    }
    GroupCache& cache = l.cache().groupParts();
    std::optional<QRectF> within;
    if (p.device())
        within = groupWithinTarget(l, s, device, QSize(p.device()->width(), p.device()->height()));
    bool valid = groupImageValid(l, within);
    // A material inside reads the window beneath the group at the group's place.
    bool reads = window && holdsBackdrop(l);
    // Such an image holds only at the same place in the window and over the same pixels. In a
    // partial frame it is enough that nothing changed within the area the materials read.
    if (reads)
        valid = valid && cache.groupDevice == device * toWindow &&
                (partial() ? !backdropChangedWithin(l) : cache.groupBeneath == beneath);
    if (!valid) {
        QTransform outer = toWindow;
        ++groupDepth;
        renderGroup(l, s, cache, device, within);
        --groupDepth;
        toWindow = outer;
        cache.groupBeneath = beneath;
        cache.groupDevice = device * toWindow;
        // An image drawn mid-animation holds for no other frame.
        cache.groupVersion = animatesInside(l) ? 0 : l.subtreeVersion();
        cache.groupScale = scale;
        ++c.counters_.groupsDrawn;
    }
    p.setTransform(device);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The shadow goes beneath the image and before the blend mode is set, so the mode affects only
    // the image. It is reset afterwards because the caller goes on using this painter.
    if (!cache.shadow.isNull() || !cache.shadowReduced.isNull()) {
        p.setOpacity(opacity);
        drawShadow(p, cache, device);
    }
    p.setOpacity(opacity);
    p.setCompositionMode(toCompositionMode(l.blendMode()));
    blit(p, cache.group, cache.groupRect, device);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Compositor::Impl::renderGroup(Layer& l, const LayerState& s, GroupCache& cache, const QTransform& device,
                 const std::optional<QRectF>& within)
{
    // A group image is always whole, whatever the frame's damage.
    const QRegion* frameDamage = std::exchange(damage, nullptr);
    renderGroupImage(l, s, cache, device, within);
    damage = frameDamage;
}

// Draws contents and sublayers, cuts them to the rounded bounds and the mask, then blurs, adjusts
// colours and derives the shadow. The order matters, since each step works on the result of the
// one before. It leaves toWindow changed, and version, scale and groupDevice unset, for its
// callers to settle.
void Compositor::Impl::renderGroupImage(Layer& l, const LayerState& s, GroupCache& cache, const QTransform& device,
                      const std::optional<QRectF>& within)
{
    QRectF box = subtreeBox(l, s);
    if (l.mask()) {
        // The mask sits in the layer's own space, and nothing outside it can show, so the image
        // needn't reach further.
        std::optional<LayerState> animated;
        const LayerState& ms = presented(*l.mask(), animated);
        QRectF maskBox = toQRect(localToParent(ms).mapRect(fromQRect(subtreeBox(*l.mask(), ms))));
        box = box.intersected(maskBox);
    }
    cache.groupWithin.reset();
    if (within && !within->contains(box)) {
        // With a margin, so a group moving a little keeps its image.
        double mx = within->width() / 4, my = within->height() / 4;
        // A quarter of the visible size is kept on each side: 400 units visible make 600 kept. A
        // box that fits inside isn't cut, and groupWithin stays empty to mark the image as whole.
        QRectF kept = within->adjusted(-mx, -my, mx, my);
        if (!kept.contains(box)) {
            box = box.intersected(kept);
            cache.groupWithin = kept;
        }
    }
    // A blur that extends its edges keeps to the box; one that fades needs room to fade into.
    double pad = s.blurRadius > 0 && !l.blurExtendsEdges() ? 3 * s.blurRadius : 0;
    box.adjust(-pad, -pad, pad, pad);
    box = QRectF(std::floor(box.x() * scale) / scale, std::floor(box.y() * scale) / scale,
                 std::ceil(box.width() * scale + 1) / scale, std::ceil(box.height() * scale + 1) / scale);
    int w = std::clamp(int(std::lround(box.width() * scale)), 1, maxGroupSide);
    int h = std::clamp(int(std::lround(box.height() * scale)), 1, maxGroupSide);
    // Cleared as it is drawn: pixels the first images land on are written once.
    QImage group = takeSurface(cache.group, w, h);
    Fill outerPending = std::exchange(groupPending, Fill{PixelArea(QRegion(group.rect())), 0, &group});
    QTransform toGroup = QTransform::fromTranslate(-box.x(), -box.y()) * QTransform::fromScale(scale, scale);
    // Lets materials inside find their place in the window. It isn't put back here; callers save
    // toWindow first and restore it.
    toWindow = toGroup.inverted() * device * toWindow;
    Clip outer = std::exchange(clip, Clip{});
    {
        QPainter gp(&group);
        gp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        gp.setTransform(toGroup);
        if (l.backdrop())
            drawBackdrop(gp, l, s, toGroup, 1);
        if (framedStraight(l, s)) {
            flush(groupPending);
            drawFrameContents(gp, l, s, toGroup, 1);
        } else if (contents(l, s) && !blitSlices(gp, l, s, toGroup)) {
            blit(gp, contentsPixels(l), contentsRect(l, s), toGroup);
        }
        // This clips only the sublayers, and squarely. Rounded corners are cut further down, where
        // the cut takes in the material and contents as well.
        if (l.masksToBounds()) {
            gp.setClipRect(boundsRect(s));
            clipTo(boundsRect(s), toGroup);
        }
        Transform3D frame = sublayerFrame(s);
        forSublayersInDrawingOrder(l, [&](Layer& sub) { draw(gp, sub, toGroup, 1, frame); });
        // Pixels that no picture covered must be cleared before the steps below read the image's
        // alpha.
        flush(groupPending);
        groupPending = outerPending;
        // The corner and mask steps must reach the whole image; under the bounds clip, pixels
        // outside it would be left uncut.
        gp.setClipping(false);
        clip = Clip{};
        gp.setOpacity(1);
        gp.setTransform(toGroup);
        // DestinationIn multiplies the image by the shape's alpha, which smooths the corners and
        // empties what lies outside them.
        if (l.masksToBounds() && s.cornerRadius > 0) {
            QImage shape = makeSurface(w, h);
            QPainter sp(&shape);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.setTransform(toGroup);
            sp.fillPath(roundedBounds(l, s), Qt::black);
            sp.end();
            gp.resetTransform();
            gp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            gp.drawImage(0, 0, shape);
        }
        if (l.mask()) {
            QImage maskImage = makeSurface(w, h);
            QPainter mp(&maskImage);
            mp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            draw(mp, *l.mask(), toGroup, 1, {});
            mp.end();
            gp.resetTransform();
            gp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            gp.drawImage(0, 0, maskImage);
        }
    }
    // Runs after the painter's scope has ended, because the image is replaced here. The radius is
    // turned from layer units into pixels.
    if (s.blurRadius > 0) {
        group = gaussianBlur(group, s.blurRadius * scale,
                             l.blurExtendsEdges() ? BlurEdges::Extend : BlurEdges::Transparent);
        ++c.counters_.blurs;
    }
    if (s.brightness != 0 || s.saturation != 1)
        adjustColors(group, s.brightness, s.saturation);
    cache.shadow = QImage();
    cache.shadowReduced = QImage();
    if (s.shadowOpacity > 0 && !s.shadowColor.isClear()) {
        // The shadow needs room to spread: it is blurred inside a padded image.
        int spread = int(std::ceil(3 * s.shadowRadius * scale));
        QColor color = toQColor(s.shadowColor.opacity(s.shadowOpacity));
        // The path alone decides this shadow, whatever the group's pixels are. Translating before
        // toGroup puts the path into the padded image with the same offset on both sides.
        if (auto& path = l.shadowPath()) {
            QImage padded = makeSurface(w + 2 * spread, h + 2 * spread);
            QPainter sp(&padded);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.translate(spread, spread);
            sp.setTransform(toGroup, true);
            sp.fillPath(path->qt(), color);
            sp.end();
            cache.shadow = gaussianBlur(padded, s.shadowRadius * scale);
            cache.shadowSize = cache.shadow.size();
        } else {
            // Straight from the group's alpha at the blur's reduced size, and kept there.
            ReducedShadow reduced = reducedShadow(group, qPremultiply(color.rgba()), s.shadowRadius * scale, spread);
            cache.shadowReduced = std::move(reduced.image);
            cache.shadowFactor = reduced.factor;
            cache.shadowReducedOrigin = reduced.origin;
            cache.shadowSize = reduced.size;
        }
        // The padding starts before the box, so it is taken off again in layer units. With the box
        // at 10, a spread of 24 pixels at scale 2 and an offset of 3, the origin is 10 - 12 + 3 =
        // 1.
        cache.shadowOrigin = QPointF(box.x() - spread / scale + s.shadowOffset.x, box.y() - spread / scale + s.shadowOffset.y);
        ++c.counters_.blurs;
    }
    clip = outer;
    cache.group = std::move(group);
    // Uses the clamped pixel size, so that image and rectangle agree even when the box was larger
    // than maxGroupSide.
    cache.groupRect = QRectF(box.x(), box.y(), w / scale, h / scale);
    // Makes drawSlidGroup draw its own image again if the layer starts to slide.
    cache.slid = false;
}

} // namespace ovra
