/*
 * Lists what a frame draws and where, so that a damage tracker can set it against the previous
 * frame. collect walks the layer tree, records a DrawnLayer for a layer with something to show,
 * and leaves a memo in the layer's cache: the inputs, the layers visited below and the sequence
 * numbers they took. On the next frame that memo lets an unchanged subtree be carried over, or
 * shifted by whole pixels, without a walk. The other functions supply the boxes, moves and changed
 * parts the records need. The walk shares sequence, scroll and the group counters, so sublayers
 * must be collected in drawing order.
 */
#include "ui/CompositorImpl.h"

#include <cmath>

namespace ovra {

// The box is in the layer's own coordinates and leaves out the layer's own blur and shadow, which
// callers add. A masking layer clips its sublayers, so its bounds and contents are enough. Nesting
// deeper than 32 stops the same way.
QRectF Compositor::Impl::subtreeBox(const Layer& l, const LayerState& s, int depth)
{
    QRectF box = boundsRect(s);
    if (!framedStraight(l, s) && contents(l, s))
        box = box.united(contentsRect(l, s));
    if (l.masksToBounds() || depth > 32)
        return box;
    Transform3D frame = sublayerFrame(s);
    forSublayersInDrawingOrder(l, [&](Layer& sub) {
        if (sub.isHidden())
            return;
        std::optional<LayerState> animated;
        const LayerState& ss = presented(sub, animated);
        QRectF inner = subtreeBox(sub, ss, depth + 1);
        // A sublayer's effects reach past its box by three blur or shadow radii, whichever is
        // larger, plus the larger shadow offset. Blur 4, shadow radius 10 and offset (2, -6) pad
        // each side by 3 * 10 + 6 = 36.
        if (ss.blurRadius > 0 || ss.shadowOpacity > 0) {
            double pad = 3 * std::max(ss.blurRadius, ss.shadowRadius) +
                         std::max(std::fabs(ss.shadowOffset.x), std::fabs(ss.shadowOffset.y));
            inner.adjust(-pad, -pad, pad, pad);
        }
        Rect mapped = toParentFrame(ss, frame).mapRect(fromQRect(inner));
        box = box.united(toQRect(mapped));
    });
    return box;
}

// Tells how far a change among the sublayers spreads through this layer's blur and shadow, in
// layer units. A shadow drawn from a path doesn't follow the sublayers' pixels, so it adds
// nothing. Blur 4 with a pathless shadow of radius 10 and offset (2, -6) gives 12 + 36 = 48.
double Compositor::Impl::groupSpread(const Layer& l, const LayerState& s)
{
    double spread = s.blurRadius > 0 ? 3 * s.blurRadius : 0;
    if (s.shadowOpacity > 0 && !l.shadowPath())
        spread += 3 * s.shadowRadius + std::max(std::fabs(s.shadowOffset.x), std::fabs(s.shadowOffset.y));
    return spread;
}

QRectF Compositor::Impl::groupExtent(const Layer& l, const LayerState& s)
{
    GroupCache& cache = l.cache().groupParts();
    // A box measured while the subtree animated holds for that frame only, which is why
    // extentMoving is kept beside the version and scale.
    if (!cache.extentMoving && cache.extentVersion == l.subtreeVersion() && cache.extentScale == scale &&
        !l.hasAnimations())
        return cache.extent;
    QRectF box = subtreeBox(l, s);
    double pad = s.blurRadius > 0 ? 3 * s.blurRadius : 0;
    box.adjust(-pad, -pad, pad, pad);
    // The shadow is cast by the box already widened for the blur. A box from 0 to 100 with blur 2
    // becomes -6 to 106; a shadow of radius 4 moved down by 8 then takes it to -10 to 126
    // vertically.
    if (s.shadowOpacity > 0) {
        double spread = 3 * s.shadowRadius;
        QRectF shadow = l.shadowPath() ? l.shadowPath()->qt().boundingRect() : box;
        box |= shadow.translated(s.shadowOffset.x, s.shadowOffset.y).adjusted(-spread, -spread, spread, spread);
    }
    cache.extent = box;
    cache.extentVersion = l.subtreeVersion();
    cache.extentScale = scale;
    cache.extentMoving = l.subtreeAnimating();
    return box;
}

// Narrows a content change to the pixels that differ. No value means the part is unknown, while an
// empty rectangle means that no pixel changed, so callers must keep the two apart.
std::optional<QRect> Compositor::Impl::changedContents(const Layer& l, const LayerState& s, const QTransform& device,
                                     const DamageTracker& out)
{
    const LayerCache& cache = l.cache();
    if (!cache.contentsChanged || !cache.contentsChangedState || l.backdrop() || framedStraight(l, s) ||
        device.type() > QTransform::TxScale || out.previousFrame() == 0 || !cache.hasContents ||
        cache.contentVersion != l.contentVersion())
        return {};
    // The stored difference runs from contentsChangedFrom to the present version. It applies only
    // if the previous frame drew that older version in the same content state.
    const DrawnLayer* before = out.drawn(&l);
    if (!before || before->contentVersion != cache.contentsChangedFrom ||
        !sameContentState(before->state, *cache.contentsChangedState))
        return {};
    const QRect& pixels = *cache.contentsChanged;
    if (pixels.isEmpty())
        return QRect();
    // Image pixels become layer units, then device pixels. At scale 2, with contents at the
    // origin, pixels (10, 4, 6 x 2) are (5, 2, 3 x 1) in the layer; a device scale of 2 shifted
    // right by 20 gives (30, 4, 6 x 2), and the margin makes it (29, 3, 8 x 4).
    QRectF inLayer = contentsRect(l, s);
    inLayer = QRectF(inLayer.x() + pixels.x() / scale, inLayer.y() + pixels.y() / scale, pixels.width() / scale,
                     pixels.height() / scale);
    return device.mapRect(inLayer).toAlignedRect().adjusted(-1, -1, 1, 1);
}

// Gives the move between two placements if they differ by whole pixels and nothing else. A shift
// from 10.5 to 13.5 is a move of 3, one to 13.25 is none. Equal placements give (0, 0), which is a
// value too, so callers that need real movement test isNull.
std::optional<QPoint> Compositor::Impl::wholeMove(const QTransform& from, const QTransform& to)
{
    if (from.type() > QTransform::TxScale || to.type() > QTransform::TxScale || from.m11() != to.m11() ||
        from.m22() != to.m22())
        return {};
    double dx = to.dx() - from.dx(), dy = to.dy() - from.dy();
    double rx = std::round(dx), ry = std::round(dy);
    if (std::fabs(dx - rx) > 1e-6 || std::fabs(dy - ry) > 1e-6)
        return {};
    return QPoint(int(rx), int(ry));
}

std::optional<QRect> Compositor::Impl::wholePixels(const QRectF& r)
{
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    if (!whole(r.left()) || !whole(r.top()) || !whole(r.right()) || !whole(r.bottom()))
        return {};
    return QRect(QPoint(int(std::round(r.left())), int(std::round(r.top()))),
                 QSize(int(std::round(r.width())), int(std::round(r.height()))));
}

QRect Compositor::Impl::uniformArea(const Layer& l, const LayerState& s, const QTransform& device)
{
    if (framedStraight(l, s))
        return {};
    // Large plain contents leave their image unfilled: their size is the cache's.
    if (!contents(l, s) || !l.cache().solidPixel)
        return {};
    // Takes the size from the cache, and gives an empty area unless the contents land pixel for
    // pixel on the device.
    const QSize size = l.cache().contentsSize;
    std::optional<QPoint> at = landsOneToOne(size, contentsRect(l, s), device);
    return at ? QRect(*at, size) : QRect();
}

// Carries the sublayers' records along with a whole-pixel move or a changed clip, without visiting
// them. The caller still has to store the new device, sublayer transform and clip in the layer's
// own memo. placed and given stay as they were below, so carriedWhole refuses these layers until
// collect visits them again.
void Compositor::Impl::carryMoved(Layer& l, const ClipMove& move, DamageTracker& out, const QRect& mine)
{
    LayerCache::Collected& memo = l.cache().collected;
    int shift = sequence - memo.firstSequence;
    std::vector<LayerCache::Collected*>& memos = movedMemos;
    memos.clear();
    memos.reserve(memo.below.size());
    for (const Layer* b : memo.below) {
        LayerCache::Collected& m = b->cache().collected;
        // A layer without a record, or whose record gives no rectangle, covers nothing by itself;
        // its sublayers are added further down.
        std::optional<QRect> rect = m.recorded ? out.carryMoved(b, shift, move, scroll) : std::nullopt;
        m.frame = out.frame();
        m.firstSequence += shift;
        m.covered = rect.value_or(QRect());
        memos.push_back(&m);
        if (b->sublayers().empty())
            continue; // a leaf's placement is never compared
        m.device = movedBy(m.device, move.by);
        m.sublayers = movedBy(m.sublayers, move.by);
        m.clip = move.moved(m.clip);
    }
    // What each subtree covers. Each layer's visited subtree follows it in the list, as long as
    // its own list, so taken backwards every layer's sublayers are done before it.
    auto gather = [&memos](std::size_t from, std::size_t to, QRect& covered) {
        // Steps over whole subtrees, since a direct sublayer's covered already includes what lies
        // below it. For the list A, A1, A2, B, where A has two layers below, the index goes from 0
        // to 3.
        for (std::size_t j = from; j < to; j += 1 + memos[j]->below.size())
            covered = unitedRect(covered, memos[j]->covered);
    };
    for (std::size_t i = memos.size(); i-- > 0;)
        gather(i + 1, i + 1 + memos[i]->below.size(), memos[i]->covered);
    memo.covered = mine;
    gather(0, memos.size(), memo.covered);
    memo.frame = out.frame();
    memo.firstSequence = sequence;
    sequence += memo.sequences;
}

void Compositor::Impl::carryBelow(const LayerCache::Collected& memo, int shift, DamageTracker& out)
{
    for (const Layer* b : memo.below) {
        LayerCache::Collected& m = b->cache().collected;
        if (m.recorded)
            out.carry(b, shift);
        m.frame = out.frame();
        // A placement stays good for carriedWhole only if it was good in the previous frame;
        // otherwise 0 marks it as unusable until the layer is visited.
        m.placed = m.placed == out.previousFrame() ? out.frame() : 0;
        m.firstSequence += shift;
    }
}

// Reuses a layer and its whole subtree when everything handed down to it is as it was. It must run
// before collect records the layer, as it also carries the layer's own record and takes its
// sequence number. On a refusal the memo is untouched and collect goes on as usual.
bool Compositor::Impl::carriedWhole(const Layer& l, LayerCache::Collected& memo, const LayerState& s, const QTransform& device,
                  double opacity, const QRect& clip, int pad, int order, DamageTracker& out,
                  std::vector<const Layer*>& below, QRect& covered)
{
    if (memo.placed == 0 || memo.placed != out.previousFrame() || memo.moving || memo.version != l.subtreeVersion() ||
        memo.order != order || memo.givenPad != pad || memo.opacity != opacity || memo.ownOpacity != s.opacity ||
        memo.given != clip || memo.device != device)
        return false;
    const int own = memo.recorded ? 1 : 0;
    // The layer's own number comes just before firstSequence. If that was 8 with 3 numbers below
    // and sequence is now 5, the shift is 5 + 1 - 8 = -2: the layer moves from 7 to 5, its
    // sublayers start at 6, and sequence ends at 9.
    const int shift = sequence + own - memo.firstSequence;
    if (memo.recorded && !out.carry(&l, shift))
        return false;
    carryBelow(memo, shift, out);
    memo.frame = out.frame();
    memo.placed = out.frame();
    memo.firstSequence += shift;
    sequence += own + memo.sequences;
    below.push_back(&l);
    below.insert(below.end(), memo.below.begin(), memo.below.end());
    covered |= memo.covered;
    return true;
}

// Returns whether anything in the subtree is animating, which keeps the superlayer from reusing
// its memo. A layer that isn't drawn is left out of below.
bool Compositor::Impl::collect(Layer& l, const QTransform& toDevice, double parentOpacity, const Transform3D& parentFrame,
             const QRect& clip, int pad, int order, DamageTracker& out, std::vector<const Layer*>& below,
             QRect& covered)
{
    // What is not drawn still animates (its animations must end and report).
    Visit v;
    if (!visit(l, toDevice, parentOpacity, parentFrame, v))
        return l.subtreeAnimating();
    const LayerState& s = *v.state;
    const double opacity = v.opacity;
    const QTransform& device = v.device;
    bool moving = l.hasAnimations() || (l.mask() && l.mask()->subtreeAnimating());
    LayerCache::Collected& memo = l.cache().collected;
    if (!moving && carriedWhole(l, memo, s, device, opacity, clip, pad, order, out, below, covered))
        return false;
    bool group = needsGroup(l, s);
    bool compared = false;
    QRect mine;
    const bool recorded = group || hasVisibleContent(l, s) || l.backdrop();
    if (recorded) {
        DrawnLayer d;
        d.layer = l.weak_from_this();
        // Contents may reach past the bounds (strokes, canvases).
        // A producer frame is drawn straight within the bounds, never cached.
        QRectF own = !framedStraight(l, s) && contents(l, s) ? boundsRect(s).united(contentsRect(l, s)) : boundsRect(s);
        QRect mapped = device.mapRect(group ? groupExtent(l, s) : own).toAlignedRect();
        d.mapped = mapped;
        d.clip = clip;
        d.pad = pad;
        d.rect = drawnRect(mapped, clip, pad);
        d.scroll = scroll;
        if (!group && clip == QRect(QPoint(0, 0), targetSize))
            d.uniform = uniformArea(l, s, device);
        d.device = device;
        d.opacity = opacity;
        d.order = order;
        d.sequence = sequence++;
        if (l.backdrop() && !s.bounds.isEmpty()) {
            d.reads = backdropArea(l, s, device);
            d.material = l.backdrop();
        }
        d.blend = int(l.blendMode());
        d.contentVersion = l.contentVersion();
        d.group = group;
        if (l.mask()) {
            d.maskVersion = l.mask()->subtreeVersion();
            d.alwaysChanged = l.mask()->subtreeAnimating();
        }
        // A group drawn from its sliding image lands its pictures a rounding apart from one drawn
        // whole: the frame after the slide draws it whole all over.
        if (group && l.cache().groupParts().slid && !slidesSublayers(l, s, device))
            d.alwaysChanged = true;
        d.state = s;
        // Tells that a group above has already worked out its changed part, which includes what
        // this layer contributes.
        d.insideCompared = comparedGroups > 0;
        // Only an outermost group is drawn ahead and compared. Layers inside a group get no
        // changed part of their own, because collectGroups is above zero while they are collected.
        if (group && collectGroups == 0 && out.previousFrame() != 0 && mapped.intersects(clip))
            d.changedPart = drawAndCompare(l, s, device);
        else if (!group && collectGroups == 0)
            d.changedPart = changedContents(l, s, device, out);
        compared = d.changedPart.has_value();
        mine = d.rect;
        out.record(&l, std::move(d));
    }
    below.push_back(&l);
    memo.recorded = recorded;
    memo.placed = out.frame();
    memo.given = clip;
    memo.givenPad = pad;
    memo.order = order;
    memo.ownOpacity = s.opacity;
    if (l.sublayers().empty()) {
        memo.frame = out.frame();
        memo.firstSequence = sequence;
        memo.below.clear();
        memo.sequences = 0;
        memo.covered = mine;
        memo.version = l.subtreeVersion();
        memo.moving = false;
        memo.device = device;
        memo.opacity = opacity;
        covered |= mine;
        return moving;
    }
    QRect inner = clip;
    if (l.masksToBounds())
        inner &= device.mapRect(boundsRect(s)).toAlignedRect().adjusted(-1, -1, 1, 1);
    // A change below spreads by this group's effects too, so the pads of nested groups add up. A
    // spread of 12.3 units at scale 2 adds 25 pixels.
    if (group)
        pad += int(std::ceil(groupSpread(l, s) * scale));
    Transform3D frame = sublayerFrame(s);
    QTransform sublayers = toQTransform(frame) * device;
    // The memo must come from the very last frame: a layer left out for a frame has a list that
    // was not kept up.
    bool still = memo.frame != 0 && memo.frame == out.previousFrame() && !memo.moving &&
                 memo.version == l.subtreeVersion() && memo.opacity == opacity && memo.pad == pad;
    // A sublayer transform that changed (or animates) moves the sublayers though the layer stays.
    if (still && memo.device == device && memo.sublayers == sublayers && memo.clip == inner) {
        int shift = sequence - memo.firstSequence;
        carryBelow(memo, shift, out);
        memo.frame = out.frame();
        memo.firstSequence = sequence;
        sequence += memo.sequences;
        below.insert(below.end(), memo.below.begin(), memo.below.end());
        covered |= memo.covered;
        return moving;
    }
    // Layer and sublayers must move by the same whole pixels. A move of (0, 0) also goes this way
    // when only the clip differs.
    std::optional<QPoint> by = still ? wholeMove(memo.device, device) : std::nullopt;
    if (by && wholeMove(memo.sublayers, sublayers) != by)
        by.reset();
    if (by) {
        carryMoved(l, ClipMove(*by, memo.clip, inner), out, mine);
        memo.device = device;
        memo.sublayers = sublayers;
        memo.clip = inner;
        below.insert(below.end(), memo.below.begin(), memo.below.end());
        covered |= memo.covered;
        return moving;
    }
    // A clipping layer whose sublayers moved by whole pixels while it stayed (a scroll view's
    // content) may shift the pixels it shows.
    int outerScroll = scroll;
    // Done only for a layer outside any group or other scroll, with the whole target as its clip.
    // The layer's own record was made before scroll is set, so just the layers below carry the new
    // one.
    if (shifts && scroll < 0 && !group && collectGroups == 0 && l.masksToBounds() && clip == QRect(QPoint(0, 0), targetSize) &&
        memo.frame != 0 && memo.frame == out.previousFrame() && memo.device == device && memo.clip == inner)
        if (std::optional<QPoint> by = wholeMove(memo.sublayers, sublayers); by && !by->isNull())
            if (std::optional<QRect> area = wholePixels(device.mapRect(boundsRect(s))))
                scroll = out.addScroll({*area & clip, *by});
    // Filled anew in last frame's list, whose room it keeps.
    std::vector<const Layer*> mineBelow = std::move(memo.below);
    mineBelow.clear();
    QRect subtree = mine;
    bool subMoving = false;
    int first = sequence;
    int index = 0;
    collectGroups += group;
    comparedGroups += compared;
    forSublayersInDrawingOrder(l, [&](Layer& sub) {
        // collect stands on the left of the || so that it runs for each sublayer, even after one
        // was found moving.
        subMoving = collect(sub, device, opacity, frame, inner, pad, index++, out, mineBelow, subtree) || subMoving;
    });
    collectGroups -= group;
    comparedGroups -= compared;
    scroll = outerScroll;
    LayerCache::Collected& fresh = l.cache().collected;
    fresh.frame = out.frame();
    fresh.version = l.subtreeVersion();
    fresh.device = device;
    fresh.sublayers = sublayers;
    fresh.opacity = opacity;
    fresh.clip = inner;
    fresh.pad = pad;
    // The layer's own animation is left out: it shows in the device and sublayer transforms, which
    // are compared anyway, so still sublayers can be reused beneath a moving layer.
    fresh.moving = subMoving;
    fresh.firstSequence = first;
    fresh.sequences = sequence - first;
    below.insert(below.end(), mineBelow.begin(), mineBelow.end());
    fresh.below = std::move(mineBelow);
    fresh.covered = subtree;
    covered |= subtree;
    return moving || subMoving;
}

} // namespace ovra
