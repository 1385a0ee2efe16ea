#pragma once

// What each layer drew in the last frame, so the next frame redraws and presents only the pixels
// that changed (internal to the toolkit).

#include "ui/LayerState.h"
#include "ui/Material.h"

#include <QRect>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ovra {

class Layer;

// One layer's share of a frame: where it landed on the target and everything its pixels depend on.
// What carrying a record over and classing it read and write comes first, the values compared
// only when it was drawn afresh after.
struct DrawnLayer {
    std::weak_ptr<const Layer> layer; // tells a new layer at a reused address from the old one
    QRect rect; // device pixels, clipped to the target
    // What `rect` is made of: the layer's box mapped to device pixels (unclipped), the clip it was
    // given and the spread of the groups around it, so a record moved whole can be placed again.
    QRect mapped;
    QRect clip;
    int pad = 0;
    int sequence = 0; // place in the whole frame's drawing order
    // The scroll (see DamageTracker::Scroll) it was collected under, if any.
    int scroll = -1;
    bool carried = false; // taken over unchanged from the last frame
    bool insideCompared = false; // inside a group compared while collecting: its changes are in the group's
    // Taken over moved by this many device pixels (with the subtree around it), from `movedFrom`.
    std::optional<QPoint> movedBy;
    QRect movedFrom;
    QRect reads; // a material's: the window pixels its backdrop blurs (empty for other layers)
    std::optional<Material> material; // and how it blurs and tints them
    // The device pixels over which it draws one and the same pixel value (a plain colour).
    QRect uniform;
    // A group drawn afresh while collecting and compared with its last image: only these device
    // pixels of it changed (empty: none), as long as it lies where it lay.
    std::optional<QRect> changedPart;
    QTransform device;
    double opacity = 1;
    int order = 0; // place among its siblings in drawing order
    int blend = 0;
    std::uint64_t contentVersion = 0;
    std::uint64_t maskVersion = 0;
    bool group = false;
    bool alwaysChanged = false; // a mask that animates

    LayerState state; // the content-affecting values it drew with
};

// QRect's |, & and intersects are calls into Qt; these are the same for the normalized rectangles
// collecting and carrying records deal in, inline, and hand anything else to Qt.
inline bool validRect(const QRect& r) { return r.left() <= r.right() && r.top() <= r.bottom(); }
inline QRect unitedRect(const QRect& a, const QRect& b)
{
    if (validRect(a) && validRect(b))
        return QRect(QPoint(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                     QPoint(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
    if (a.isNull())
        return b;
    if (b.isNull())
        return a;
    if (a.width() < 0 || a.height() < 0 || b.width() < 0 || b.height() < 0)
        return a | b;
    return QRect(QPoint(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                 QPoint(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}
inline QRect intersectedRect(const QRect& a, const QRect& b)
{
    if (a.isNull() || b.isNull())
        return QRect();
    if (a.width() < 0 || a.height() < 0 || b.width() < 0 || b.height() < 0)
        return a & b;
    // As Qt, a box with a zero side meeting another leaves an empty box where they meet, not none.
    if (a.left() > b.right() || b.left() > a.right() || a.top() > b.bottom() || b.top() > a.bottom())
        return QRect();
    return QRect(QPoint(std::max(a.left(), b.left()), std::max(a.top(), b.top())),
                 QPoint(std::min(a.right(), b.right()), std::min(a.bottom(), b.bottom())));
}

// Where a layer lands: its mapped box grown by a pixel for edges rounded apart, within its clip.
// A layer wholly outside the clip draws nothing (a page slid off screen must not redraw for the
// pixel its edge touches), unless a group around it spreads it back in.
// Inline: a moved subtree places every record and placement in it again.
inline bool rectsMeet(const QRect& a, const QRect& b)
{
    if (validRect(a) && validRect(b))
        return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
    return a.intersects(b);
}
inline QRect drawnRect(const QRect& mapped, const QRect& clip, int pad)
{
    QRect box = mapped.adjusted(-1, -1, 1, 1);
    if (rectsMeet(mapped, clip))
        return intersectedRect(box, clip).adjusted(-pad, -pad, pad, pad);
    if (pad > 0)
        return intersectedRect(box.adjusted(-pad, -pad, pad, pad), clip.adjusted(-pad, -pad, pad, pad));
    return {};
}
// A placement followed by a move of whole device pixels.
inline QTransform movedBy(const QTransform& t, QPoint by)
{
    const double x = by.x(), y = by.y();
    return QTransform(t.m11() + t.m13() * x, t.m12() + t.m13() * y, t.m13(), t.m21() + t.m23() * x, t.m22() + t.m23() * y,
                      t.m23(), t.m31() + t.m33() * x, t.m32() + t.m33() * y, t.m33());
}
// The union of the rectangles, the same region (and rectangles) as adding them to one in turn
// gives, built at once. Reorders `rects`.
QRegion unionOf(std::vector<QRect>& rects);
// The box of what of `to` lies outside `away` (the bounding rectangle of their region difference).
QRect boxOutside(const QRect& to, const QRect& away);

// A subtree moved by `by` device pixels, the clip it gives its sublayers going from `from` to `to`
// (a scroll view's clip stays put while what it holds moves). A clip inside it becomes what of it
// moved along and still lies in `to`, with what `to` newly takes in: the clips between them are
// not kept, so more than the clip itself when they cut into it.
struct ClipMove {
    ClipMove(QPoint by, const QRect& from, const QRect& to);
    QRect moved(const QRect& clip) const { return clip == from ? fromMoved : movedApart(clip); }
    QRect movedApart(const QRect& clip) const { return unitedRect(intersectedRect(clip.translated(by), to), fresh); }
    QPoint by;
    QRect from;
    QRect to;
    QRect fresh; // the box of what `to` takes in
    // What `from` becomes: most layers below pass the clip they are given on unchanged.
    QRect fromMoved;
};

class DamageTracker {
public:
    // A clipping layer whose sublayers moved by whole device pixels, within `area` (device
    // pixels it clips to). When nothing else drawn over that area changes there except layers of
    // one colour all over it, the last frame's pixels are shifted along instead of drawn again.
    struct Scroll {
        QRect area;
        QPoint by;
    };
    int addScroll(Scroll scroll);
    // The scrolls the frame just finished shifts, in order: the pixels of each area that stay in it
    // move by its offset before the damage is drawn.
    const std::vector<Scroll>& shifts() const { return shifts_; }

    // Starts a frame on a target of the given pixel size and scale; a new size or scale, or a
    // forced full frame, damages everything. On a shiftable target (four bytes a pixel) subtrees
    // moved whole by one offset outside any scroll may shift their pixels as a scroll does.
    void begin(QSize target, double scale, bool full, bool shiftable = false);
    void record(const Layer* layer, DrawnLayer drawn);
    // Takes the layer's record of the last frame into this one, its drawing-order place moved by
    // `shift` (a subtree that did not change since); false when the last frame holds none.
    bool carry(const Layer* layer, int shift);
    // The same for a layer below one that moved whole, under the scroll `scroll` (-1: none): the
    // record's new rect, or none when the last frame holds none.
    std::optional<QRect> carryMoved(const Layer* layer, int shift, const ClipMove& move, int scroll);
    // This frame's number (unique across trackers), and the last frame's (0 when it was reset).
    std::uint64_t frame() const { return frame_; }
    std::uint64_t previousFrame() const { return previousFrame_; }
    // Ends the frame: the damaged region (device pixels), compared with the previous frame. A
    // material whose backdrop must be blurred afresh (it changed, or something drawn before it
    // changed within what it reads) damages all it reads, so those pixels are drawn anew beneath it.
    QRegion finish();
    // Whether the frame just finished damages everything.
    bool whole() const { return whole_; }
    // Whether the material's backdrop must be blurred afresh in the frame just finished.
    bool backdropChanged(const Layer* layer) const { return stale_.count(layer) != 0; }
    // What the layer drew in the frame just finished, if anything.
    const DrawnLayer* drawn(const Layer* layer) const;
    void reset()
    {
        records_.clear();
        replaced_.clear();
        scrolls_.clear();
        shifts_.clear();
        stale_.clear();
        size_ = {};
        previousFrame_ = 0;
    }

private:
    // Each layer's record stays in one place across frames, stamped with the frame it belongs
    // to: carrying one over restamps it where it lies. A record drawn afresh keeps the one it
    // replaces in `replaced_` until the frame is finished, to be compared with.
    struct Record {
        DrawnLayer drawn;
        std::uint64_t frame = 0;
    };
    Record* lastFrames(const Layer* layer);
    std::unordered_map<const Layer*, Record> records_;
    std::unordered_map<const Layer*, DrawnLayer> replaced_;
    std::unordered_set<const Layer*> stale_;
    std::vector<Scroll> scrolls_, shifts_;
    QSize size_;
    double scale_ = 0;
    std::uint64_t frame_ = 0, previousFrame_ = 0;
    bool full_ = true;
    bool whole_ = true;
    bool shiftable_ = false;
};

} // namespace ovra
