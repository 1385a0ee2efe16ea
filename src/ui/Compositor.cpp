/*
 * Draws a tree of layers into an image, either whole or only where it changed since the last
 * frame. A frame's Impl carries the time, the clip and the waiting fills; animations are retired
 * first, then the tree is walked from parent to sublayers, passing transform, opacity and clip
 * down. Clearing a premultiplied target is put off as a waiting fill, so pixels that opaque
 * contents will cover need not be written twice. Drawing into such a target therefore has to
 * settle its waiting fill first, and a last flush settles what is left.
 */
#include "ui/Compositor.h"

#include "ui/Blur.h"
#include "ui/ColorFilter.h"
#include "ui/Canvas.h"
#include "ui/ContentSlices.h"
#include "ui/InlineFills.h"
#include "ui/LayerPlacement.h"
#include "ui/PixelArea.h"
#include "ui/DamageTracker.h"
#include "ui/FrameClock.h"
#include "ui/LayerCache.h"
#include "ui/PixelBlend.h"
#include "ui/QtBridge.h"
#include "ui/Resampler.h"

#include <QPainterPath>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include "ui/CompositorImpl.h"
#include "ui/RecentContents.h"

namespace ovra {

namespace {

// Moves the pixels of `area` that stay in it by `by`; returns the pixels written. Row by row, in the
// order that reads a row before it is written, on this thread: for a scroll view's area (a
// megapixel or so) waking the pool's threads costs more than sharing the copy saves.
QRect shiftPixels(QImage& target, const QRect& area, QPoint by)
{
    // With an area of rows 0–99 moved by 10 down, rows 10–99 are written from rows 0–89; rows 0–9
    // keep their old pixels and are not in the returned rectangle.
    QRect to = area & area.translated(by) & target.rect();
    if (to.isEmpty())
        return {};
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    // Four bytes a pixel are assumed here and in row(), so the target must be 32 bits deep.
    const std::size_t bytes = std::size_t(to.width()) * 4;
    auto row = [&](int y, int x) { return bits + y * stride + x * 4; };
    const int dy = by.y(), sourceLeft = to.left() - by.x();
    // Moving down by 3, row 10 takes row 7; starting at the bottom reads row 7 before row 4 is
    // copied over it. Moving up needs the opposite order.
    if (dy > 0)
        for (int y = to.bottom(); y >= to.top(); --y)
            std::memcpy(row(y, to.left()), row(y - dy, sourceLeft), bytes);
    else if (dy < 0)
        for (int y = to.top(); y <= to.bottom(); ++y)
            std::memcpy(row(y, to.left()), row(y - dy, sourceLeft), bytes);
    else // within each row
        for (int y = to.top(); y <= to.bottom(); ++y)
            std::memmove(row(y, to.left()), row(y, sourceLeft), bytes);
    return to;
}

} // namespace

// Expects 32-bit pixels with alpha in the top byte. An image without pixels counts as opaque,
// since no row fails the test.
bool isOpaque(const QImage& image)
{
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        // The alphas of a row and-ed together (a loop the compiler vectorises), checked once a row.
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::uint32_t all = 0xffffffffu;
        for (int x = 0; x < w; ++x)
            all &= line[x];
        if ((all >> 24) != 0xff)
            return false;
    }
    return true;
}

// Writes the waiting fill except where `covered` says opaque drawing is about to land. Those
// pixels are not filled later either, since the whole area is then emptied, so the caller must
// really draw all of them.
void Compositor::Impl::flush(Fill& fill, const QRegion& covered)
{
    if (fill.area.isEmpty())
        return;
    const QRegion area = fill.area.region();
    fillPixels(*fill.target, covered.isEmpty() ? area : area - covered, fill.pixel);
    fill.area = PixelArea();
}

// Finds the waiting fill that belongs to the device, the window's or a group's. Null means nothing
// waits there and drawing may go ahead.
Compositor::Impl::Fill* Compositor::Impl::fillFor(const QPaintDevice* device)
{
    if (!device)
        return nullptr;
    for (Fill* fill : {&pending, &groupPending})
        if (fill->target && static_cast<const QPaintDevice*>(fill->target) == device && !fill->area.isEmpty())
            return fill;
    return nullptr;
}

void Compositor::Impl::flushFor(const QPaintDevice* device, const QRegion& covered)
{
    if (Fill* fill = fillFor(device))
        flush(*fill, covered);
}

// Settles the device's fill only where pixels are about to be touched, leaving the rest waiting so
// that later opaque contents can still save writing it.
void Compositor::Impl::flushWithin(const QPaintDevice* device, const QRect& touched)
{
    Fill* fill = fillFor(device);
    if (!fill)
        return;
    QRegion within = fill->area.takeWithin(touched);
    if (!within.isEmpty())
        fillPixels(*fill->target, within, fill->pixel);
}

// Gives the pixels this layer's frame is certain to replace entirely, for flush() to leave out. An
// empty region is the answer in every doubtful case: translucency, a blend mode, a backdrop,
// rotation or an inexact clip, where what lies beneath could still show.
QRegion Compositor::Impl::opaqueCover(QPainter& p, Layer& l, const LayerState& s, const QTransform& device, double opacity)
{
    if (p.device() != window || !clip.exact || opacity < 1 || l.backdrop() || l.blendMode() != BlendMode::Normal ||
        device.type() > QTransform::TxScale)
        return {};
    const Image& frame = *l.contents();
    if (!frame.isOpaque() || frame.qt().isNull())
        return {};
    Rect box{0, 0, s.bounds.width, s.bounds.height};
    QRectF place = toQRect(placeContent(frame.size(), box, l.contentsGravity())).translated(s.bounds.x, s.bounds.y);
    // Rounded inwards, because an edge pixel covered in part still shows what is beneath. A span
    // from 10.3 to 20.7 gives pixels 11…19; the -1 is there because QRect's corner is inclusive.
    QRectF within = device.mapRect(place) & device.mapRect(boundsRect(s));
    // Only whole pixels inside both.
    QRect covered(QPoint(int(std::ceil(within.left())), int(std::ceil(within.top()))),
                  QPoint(int(std::floor(within.right())) - 1, int(std::floor(within.bottom())) - 1));
    if (covered.isEmpty())
        return {};
    return clip.clipped ? clip.pixels & covered : QRegion(covered);
}

// Turns contents of one opaque colour into the new waiting fill instead of blitting them, so a
// later opaque layer may spare these pixels too. Returns false, with nothing changed, unless the
// contents land on whole pixels of the window.
bool Compositor::Impl::fillsSolid(QPainter& p, const Layer& l, const LayerState& s, const QTransform& device, double opacity)
{
    const std::optional<std::uint32_t>& pixel = l.cache().solidPixel;
    if (!pixel || opacity < 1 || (*pixel >> 24) != 0xff || p.device() != window || blendTarget(p) != window)
        return false;
    const QSize size = l.cache().contentsSize;
    std::optional<QPoint> at = landsOneToOne(size, contentsRect(l, s), device);
    if (!at)
        return false;
    QRegion area = (clip.clipped ? clip.pixels : QRegion(window->rect())) & QRect(*at, size);
    // The earlier fill has to be settled before the assignment replaces it; this layer's area is
    // passed along because the new colour will cover it.
    flushPending(area);
    pending = {PixelArea(area), *pixel, window};
    return true;
}

// Follows the painter's clip as a region of device pixels, rounded outwards so that partly covered
// pixels stay in. A rotated or perspective clip is no such region: it marks the clip inexact, and
// clippedAway() and opaqueCover() then stop relying on it.
void Compositor::Impl::clipTo(const QRectF& rect, const QTransform& device)
{
    if (device.type() > QTransform::TxScale) {
        clip.exact = false;
        return;
    }
    QRect r = device.mapRect(rect).toAlignedRect();
    clip.pixels = clip.clipped ? clip.pixels & r : QRegion(r);
    clip.clipped = true;
}

bool Compositor::Impl::hasVisibleContent(const Layer& l, const LayerState& s) const
{
    if (l.backdrop() && !l.hasOwnContents(s) && s.backgroundColor.isClear() && s.borderWidth <= 0)
        return false; // the material alone: nothing to cache
    return l.hasOwnContents(s) || !s.backgroundColor.isClear() || (s.borderWidth > 0 && !s.borderColor.isClear());
}

// Walks only into subtrees that animate, masks included. It runs before any layer is presented, so
// the whole frame sees the same set of animations.
void Compositor::Impl::retire(Layer& l)
{
    if (!l.subtreeAnimating())
        return;
    l.retireAnimations(time);
    if (l.mask())
        retire(*l.mask());
    for (auto& s : l.sublayers())
        retire(*s);
}

// The result refers either to the layer's model or into `animated`, so the caller must keep
// `animated` alive as long as the state is used.
const LayerState& Compositor::Impl::presented(const Layer& l, std::optional<LayerState>& animated) const
{
    if (!l.hasAnimations())
        return l.model();
    return animated.emplace(l.presentation(time));
}

// Works out state, opacity and device transform, or returns false when the layer and its sublayers
// can't show: hidden, practically transparent, or squashed flat by a transform such as a scale of
// 0. After false, `v` may be only partly filled.
bool Compositor::Impl::visit(const Layer& l, const QTransform& toDevice, double parentOpacity, const Transform3D& parentFrame,
           Visit& v) const
{
    if (l.isHidden())
        return false;
    v.state = &presented(l, v.animated);
    // Opacity multiplies down the tree: 0.5 within 0.5 draws at 0.25. The cutoff below is about
    // 0.13 of an 8-bit level.
    v.opacity = parentOpacity * v.state->opacity;
    if (v.opacity <= 0.0005)
        return false;
    v.device = layerToDevice(*v.state, parentFrame, toDevice);
    return v.device.isInvertible();
}

bool Compositor::Impl::offTarget(const QPainter& p, const Layer& l, const LayerState& s, const QTransform& device)
{
    if (p.device() != window || device.type() == QTransform::TxProject)
        return false;
    return !device.mapRect(groupExtent(l, s)).toAlignedRect().intersects(window->rect());
}

// Takes a box in device pixels and answers true only when certain. The box is widened by a pixel
// on each side so that antialiased edges are not dropped.
bool Compositor::Impl::clippedAway(const QRectF& box) const
{
    return clip.clipped && clip.exact && !clip.pixels.intersects(box.toAlignedRect().adjusted(-1, -1, 1, 1));
}

// Contents may reach past the bounds, so culling by the bounds alone could lose them. The result
// is in the layer's own coordinates, which start at bounds.x, bounds.y.
QRectF Compositor::Impl::contentsReach(const Layer& l, const LayerState& s) const
{
    if (cachedFor(l, s, scale))
        return contentsRect(l, s);
    Rect own{0, 0, s.bounds.width, s.bounds.height};
    Rect reach = l.masksToBounds() ? own : l.drawingExtent(s).united(own);
    return toQRect(reach).translated(s.bounds.x, s.bounds.y);
}

// A layer without a record counts as inside the damage, so it is drawn rather than wrongly
// skipped.
bool Compositor::Impl::outsideDamage(const Layer& l) const
{
    if (!damage)
        return false;
    const DrawnLayer* d = drawn->drawn(&l);
    return d && !damage->intersects(d->rect);
}

void Compositor::Impl::draw(QPainter& p, Layer& l, const QTransform& toDevice, double parentOpacity, const Transform3D& parentFrame)
{
    // Within a partial frame, a subtree that drew nowhere in the damage draws nothing now.
    if (partialFrame && damage && groupDepth == 0) {
        // The memo counts only if it was collected for this very frame; an older one could
        // describe where the subtree used to be.
        const LayerCache::Collected& memo = l.cache().collected;
        if (memo.frame == drawn->frame() && !damage->intersects(memo.covered))
            return;
    }
    Visit v;
    if (!visit(l, toDevice, parentOpacity, parentFrame, v))
        return;
    const LayerState& s = *v.state;
    const double opacity = v.opacity;
    const QTransform& device = v.device;
    const bool group = needsGroup(l, s);
    // `beneath` gathers a running key of whatever has been drawn so far outside groups: which
    // layer, its version, opacity and placement.
    if (groupDepth == 0) {
        // A group lands as one image; any other layer draws its own contents here and its
        // sublayers fold themselves in as they draw (a change above a material is not beneath it).
        mix(beneath, &l);
        mix(beneath, group ? l.subtreeVersion() : l.contentVersion());
        mix(beneath, opacity);
        qreal m[9] = {device.m11(), device.m12(), device.m13(), device.m21(), device.m22(),
                      device.m23(), device.m31(), device.m32(), device.m33()};
        mix(beneath, m);
        if (!l.animatesOnlyPlacement() || l.subtreeAnimating())
            mix(beneath, time);
    }
    if (group) {
        // Groups can be culled as a whole, since groupExtent stands for everything they draw; a
        // rotated or perspective group skips the clip test.
        if (!outsideDamage(l) && !offTarget(p, l, s, device) &&
            !(device.type() <= QTransform::TxScale && clippedAway(device.mapRect(groupExtent(l, s)))))
            drawGroup(p, l, s, device, opacity);
        return;
    }
    // The painter is placed for the layer only when it draws or clips there: most layers of a
    // tree hold only sublayers, which place it themselves. Between layers it blends source-over.
    bool placed = false;
    auto place = [&] {
        if (std::exchange(placed, true))
            return;
        p.setTransform(device);
        p.setOpacity(opacity);
    };
    const bool outside = outsideDamage(l);
    // The backdrop goes down before the layer's blend mode is set, so that mode affects only the
    // contents drawn over it.
    if (l.backdrop() && !outside) {
        place();
        drawBackdrop(p, l, s, device, opacity);
    }
    const bool blends = l.blendMode() != BlendMode::Normal;
    if (blends) {
        place();
        p.setCompositionMode(toCompositionMode(l.blendMode()));
    }
    const bool visible = hasVisibleContent(l, s);
    // The cheap test of the bounds comes first; contents that may reach further are measured only
    // when the bounds are already clipped away.
    bool away = device.type() <= QTransform::TxScale && visible && clippedAway(device.mapRect(boundsRect(s))) &&
                (framedStraight(l, s) || clippedAway(device.mapRect(contentsReach(l, s))));
    if (!outside && !away) {
        if (framedStraight(l, s)) {
            place();
            // This must precede the drawing: a fill settled afterwards would paint over the frame.
            flushFor(p.device(), opaqueCover(p, l, s, device, opacity));
            drawFrameContents(p, l, s, device, opacity);
        } else if (visible && visibleContents(l, s)) {
            place();
            // Tried from cheapest to most general: a waiting fill, slices, then an ordinary blit
            // of the cached pixels. Each of the first two returns false when it can't take the
            // layer.
            if (!fillsSolid(p, l, s, device, opacity) && !blitSlices(p, l, s, device))
                blit(p, contentsPixels(l), contentsRect(l, s), device);
        }
    }
    if (blends)
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Sublayers are visited even if this layer's own contents were skipped, since they may lie
    // outside its bounds.
    if (l.sublayers().empty())
        return;
    bool clips = l.masksToBounds();
    Clip outer = clip;
    // The painter's clip and the Clip record are narrowed together and put back together; if they
    // drifted apart, siblings would be culled or cut wrongly.
    if (clips) {
        place();
        p.save();
        p.setClipRect(boundsRect(s), Qt::IntersectClip);
        clipTo(boundsRect(s), device);
    }
    Transform3D frame = sublayerFrame(s);
    forSublayersInDrawingOrder(l, [&](Layer& sub) { draw(p, sub, device, opacity, frame); });
    if (clips) {
        p.restore();
        clip = outer;
    }
}


Compositor::Compositor(FrameClock* clock) : clock_(clock), damage_(std::make_unique<DamageTracker>()) {}

Compositor::~Compositor()
{
    if (root_)
        root_->setHost(nullptr);
}

// The old tree is detached before the new one is attached, so setting the same root again leaves
// it attached. A null root is allowed and still asks for a frame, which clears the target.
void Compositor::setRoot(LayerRef root)
{
    if (root_)
        root_->setHost(nullptr);
    root_ = std::move(root);
    if (root_)
        root_->setHost(this);
    layerTreeNeedsFrame();
}

// Needs a root when there is a clock, because the frame rate comes from the tree; callers check
// this.
void Compositor::animationNeedsFrame()
{
    needsFrame_ = true;
    if (clock_)
        clock_->requestFrame(root_->subtreeFrameRate());
}

void Compositor::layerTreeNeedsFrame()
{
    // Requests raised while a frame is being rendered are dropped, so rendering can't keep asking
    // for another frame. Running animations ask once it has finished.
    if (rendering_)
        return;
    needsFrame_ = true;
    if (clock_)
        clock_->requestFrame();
}

void Compositor::draw(QImage& target, Layer& root, double scale, double mediaTime)
{
    recentlyDrawn().dropAnimating();
    Impl impl{*this, scale, mediaTime};
    impl.window = &target;
    // Only premultiplied targets can have their clearing put off, as a fill with pixel 0; other
    // formats are cleared at once.
    if (target.format() == QImage::Format_ARGB32_Premultiplied)
        impl.pending = {PixelArea(QRegion(target.rect())), 0, &target};
    else
        target.fill(Qt::transparent);
    impl.retire(root);
    impl.drawMissing(root, QTransform::fromScale(scale, scale), target.rect());
    {
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        impl.draw(p, root, QTransform::fromScale(scale, scale), 1, {});
    }
    // Clears the pixels that nothing drew on. Without it an uncleared surface would keep whatever
    // its memory held.
    impl.flushPending();
}

void Compositor::forgetRecentContents() { recentlyDrawn().clear(); }

// Leaves the tree's host alone, since it draws without setRoot(), but draw() still retires the
// tree's animations as of `mediaTime`.
Image Compositor::renderTree(const LayerRef& tree, Size size, double scale, double mediaTime)
{
    Compositor offscreen;
    // Rounded up so that a fraction of a pixel isn't cut off: 10.2 points at scale 2 make 21
    // pixels.
    const int w = int(std::ceil(size.width * scale)), h = int(std::ceil(size.height * scale));
    // A tree's drawing settles every pixel, so clearing first would be wasted; with no tree
    // nothing draws and the surface must start out clear.
    QImage target = tree ? makeUnclearedSurface(w, h) : makeSurface(w, h);
    if (tree)
        offscreen.draw(target, *tree, scale, mediaTime);
    return Image(target, scale);
}

bool Compositor::writePng(const LayerRef& tree, Size size, double scale, double mediaTime, const std::string& path)
{
    return renderTree(tree, size, scale, mediaTime).writePng(path);
}

// Collects where each layer now lies, lets the tracker turn that into a damaged region, moves
// scrolled pixels, then redraws only within the region. The target must still hold the previous
// frame, because pixels outside the region are kept. Returns the changed boxes, moved ones
// included.
std::vector<Rect> Compositor::renderDamaged(QImage& target, double scale, double mediaTime)
{
    rendering_ = true;
    recentlyDrawn().dropAnimating();
    Impl impl{*this, scale, mediaTime};
    QTransform toDevice = QTransform::fromScale(scale, scale);
    // Scrolling by moving pixels is offered only for 32-bit targets, which shiftPixels() requires.
    damage_->begin(target.size(), scale, false, target.depth() == 32);
    impl.targetSize = target.size();
    impl.shifts = target.depth() == 32;
    bool animating = false; // anything in the tree animates, as the records were collected
    if (root_) {
        impl.retire(*root_);
        std::vector<const Layer*> visited;
        visited.reserve(root_->cache().collected.below.size() + 1);
        QRect covered;
        animating = impl.collect(*root_, toDevice, 1, {}, target.rect(), 0, 0, *damage_, visited, covered);
    }
    QRegion region = damage_->finish();
    impl.window = &target;
    QRegion shifted;
    // Must come before the repaint: it moves the last frame's pixels, and the damage is then drawn
    // over them.
    for (const DamageTracker::Scroll& scroll : damage_->shifts())
        shifted += shiftPixels(target, scroll.area, scroll.by);
    if (!region.isEmpty()) {
        QPainter p(&target);
        p.setClipRegion(region);
        impl.clip.clipped = true;
        impl.clip.pixels = region;
        if (target.format() == QImage::Format_ARGB32_Premultiplied) {
            impl.pending = {PixelArea(region), 0, &target};
        } else {
            // Source mode replaces pixels; drawing transparent source-over would leave the old
            // ones. The clip keeps the bounding box from clearing anything outside the region.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(region.boundingRect(), Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        impl.damage = &region;
        impl.drawn = damage_.get();
        impl.partialFrame = !damage_->whole();
        if (root_)
            impl.draw(p, *root_, toDevice, 1, {});
        impl.flushPending();
    }
    std::vector<Rect> damaged;
    // Only repainted pixels are counted, so a damaged box of 100 × 50 adds 5000; moved pixels are
    // returned below but not counted.
    for (const QRect& r : region)
        counters_.damagedPixels += std::uint64_t(r.width()) * r.height();
    for (const QRect& r : shifted.isEmpty() ? region : region + shifted)
        damaged.push_back(fromQRect(r));
    ++counters_.frames;
    rendering_ = false;
    needsFrame_ = false;
    // Asked after `rendering_` and `needsFrame_` are reset, as the reset would otherwise wipe out
    // the new request.
    if (root_ && animating)
        animationNeedsFrame();
    return damaged;
}

void Compositor::render(QImage& target, double scale, double mediaTime)
{
    // A whole frame collects no records, so the old ones are dropped rather than left describing a
    // frame the target no longer shows.
    damage_->reset();
    rendering_ = true;
    if (root_)
        draw(target, *root_, scale, mediaTime);
    else
        target.fill(Qt::transparent);
    ++counters_.frames;
    rendering_ = false;
    needsFrame_ = false;
    // Checked after draw() has retired animations, so those removed there ask for no further
    // frame.
    if (root_ && root_->subtreeAnimating())
        animationNeedsFrame();
}

Image Compositor::renderImage(Size size, double scale, double mediaTime)
{
    // Can start uncleared because render() settles every pixel, with or without a root.
    QImage target = makeUnclearedSurface(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)));
    render(target, scale, mediaTime);
    return Image(target, scale);
}

} // namespace ovra
