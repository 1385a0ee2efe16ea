#include "ui/DamageTracker.h"

#include "ui/Layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace ovra {

namespace {

// Many small rectangles cost more to clip and flush than their bounding box.
constexpr int maxDamageRects = 512;

// Distinct offsets of subtrees moved outside scrolls that may each shift their pixels, and the
// gap (device pixels) that parts them into columns shifted apart.
constexpr std::size_t maxLooseShifts = 4;
constexpr int columnGap = 48;

bool sameOwner(const std::weak_ptr<const Layer>& a, const std::weak_ptr<const Layer>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

bool sameContents(const LayerState& a, const LayerState& b)
{
    return a.bounds.width == b.bounds.width && a.bounds.height == b.bounds.height && a.cornerRadius == b.cornerRadius &&
           a.borderWidth == b.borderWidth && a.borderColor == b.borderColor && a.backgroundColor == b.backgroundColor &&
           a.blurRadius == b.blurRadius && a.shadowOpacity == b.shadowOpacity && a.shadowRadius == b.shadowRadius &&
           a.shadowOffset == b.shadowOffset && a.shadowColor == b.shadowColor && a.extra == b.extra;
}

bool sameDrawing(const DrawnLayer& a, const DrawnLayer& b)
{
    return sameOwner(a.layer, b.layer) && !a.alwaysChanged && !b.alwaysChanged && a.rect == b.rect &&
           a.device == b.device && a.opacity == b.opacity && a.order == b.order && a.blend == b.blend &&
           a.contentVersion == b.contentVersion && a.maskVersion == b.maskVersion && a.group == b.group &&
           sameContents(a.state, b.state);
}

// The same layer landing where it landed, drawn with the same opacity, order and blending (what
// it draws may differ).
bool samePlace(const DrawnLayer& a, const DrawnLayer& b)
{
    return sameOwner(a.layer, b.layer) && !a.alwaysChanged && !b.alwaysChanged && a.rect == b.rect &&
           a.device == b.device && a.opacity == b.opacity && a.order == b.order && a.blend == b.blend &&
           a.group == b.group && a.reads == b.reads;
}

// The same layer drawn as it was, moved by `by` device pixels.
bool sameDrawingMoved(const DrawnLayer& a, const DrawnLayer& b, QPoint by)
{
    const QTransform& m = a.device;
    const QTransform& n = b.device;
    bool moved = m.type() <= QTransform::TxScale && n.type() <= QTransform::TxScale && m.m11() == n.m11() &&
                 m.m22() == n.m22() && std::fabs(m.dx() + by.x() - n.dx()) < 1e-6 &&
                 std::fabs(m.dy() + by.y() - n.dy()) < 1e-6;
    return moved && sameOwner(a.layer, b.layer) && !a.alwaysChanged && !b.alwaysChanged && a.opacity == b.opacity &&
           a.order == b.order && a.blend == b.blend && a.contentVersion == b.contentVersion &&
           a.maskVersion == b.maskVersion && a.group == b.group && a.reads.isEmpty() && b.reads.isEmpty() &&
           a.mapped.translated(by) == b.mapped && sameContents(a.state, b.state);
}

} // namespace

// Bands from top to bottom, each its rows' spans merged left to right, a band with the same spans
// as the one it touches above joined to it.
QRegion unionOf(std::vector<QRect>& rects)
{
    rects.erase(std::remove_if(rects.begin(), rects.end(), [](const QRect& r) { return r.isEmpty(); }), rects.end());
    if (rects.size() <= 1)
        return rects.empty() ? QRegion() : QRegion(rects.front());
    // A box within another adds nothing (most damage lies within a few large boxes): the largest
    // first, each kept unless one kept holds it.
    auto area = [](const QRect& r) { return std::int64_t(r.width()) * r.height(); };
    std::sort(rects.begin(), rects.end(), [&area](const QRect& a, const QRect& b) { return area(a) > area(b); });
    std::size_t kept = 0;
    for (const QRect& r : rects) {
        bool inside = false;
        for (std::size_t k = 0; k < kept && !inside; ++k)
            inside = rects[k].left() <= r.left() && rects[k].right() >= r.right() && rects[k].top() <= r.top() &&
                     rects[k].bottom() >= r.bottom();
        if (!inside)
            rects[kept++] = r;
    }
    rects.resize(kept);
    if (kept == 1)
        return QRegion(rects.front());
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    std::vector<int> edges;
    edges.reserve(rects.size() * 2);
    for (const QRect& r : rects) {
        edges.push_back(r.top());
        edges.push_back(r.bottom() + 1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<QRect> bands;
    std::vector<const QRect*> active; // the boxes across the band, by their left edges
    std::size_t next = 0, above = 0; // the boxes yet to start, the first of the band above
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const int top = edges[i], bottom = edges[i + 1] - 1;
        active.erase(std::remove_if(active.begin(), active.end(), [top](const QRect* r) { return r->bottom() < top; }),
                     active.end());
        for (; next < rects.size() && rects[next].top() == top; ++next) {
            const QRect* r = &rects[next];
            active.insert(std::upper_bound(active.begin(), active.end(), r,
                                           [](const QRect* a, const QRect* b) { return a->left() < b->left(); }),
                          r);
        }
        if (active.empty())
            continue;
        const std::size_t start = bands.size();
        for (const QRect* r : active) {
            if (bands.size() > start && r->left() <= bands.back().right() + 1)
                bands.back().setRight(std::max(bands.back().right(), r->right()));
            else
                bands.push_back(QRect(QPoint(r->left(), top), QPoint(r->right(), bottom)));
        }
        bool joins = start > above && bands[start - 1].bottom() == top - 1 && bands.size() - start == start - above;
        for (std::size_t k = 0; joins && k < start - above; ++k)
            joins = bands[above + k].left() == bands[start + k].left() && bands[above + k].right() == bands[start + k].right();
        if (joins) {
            for (std::size_t k = above; k < start; ++k)
                bands[k].setBottom(bottom);
            bands.resize(start);
        } else {
            above = start;
        }
    }
    QRegion region;
    region.setRects(bands.data(), int(bands.size()));
    return region;
}

// The box of what of `to` lies outside `away`, as Qt's region difference gives it, without one.
QRect boxOutside(const QRect& to, const QRect& away)
{
    if (to.isEmpty())
        return {};
    if (away.isEmpty() || !away.intersects(to))
        return to;
    // What is left is at most a band above, one below, and one each side between them.
    QRect box;
    if (to.top() < away.top())
        box = QRect(QPoint(to.left(), to.top()), QPoint(to.right(), away.top() - 1));
    if (to.bottom() > away.bottom())
        box = unitedRect(box, QRect(QPoint(to.left(), away.bottom() + 1), QPoint(to.right(), to.bottom())));
    const int top = std::max(to.top(), away.top()), bottom = std::min(to.bottom(), away.bottom());
    if (to.left() < away.left())
        box = unitedRect(box, QRect(QPoint(to.left(), top), QPoint(away.left() - 1, bottom)));
    if (to.right() > away.right())
        box = unitedRect(box, QRect(QPoint(away.right() + 1, top), QPoint(to.right(), bottom)));
    return box;
}

ClipMove::ClipMove(QPoint by, const QRect& from, const QRect& to)
    : by(by), from(from), to(to), fresh(boxOutside(to, from.translated(by))), fromMoved(movedApart(from))
{
}

void DamageTracker::begin(QSize target, double scale, bool full, bool shiftable)
{
    shiftable_ = shiftable;
    static std::atomic<std::uint64_t> frames{0};
    full_ = full || target != size_ || scale != scale_;
    size_ = target;
    scale_ = scale;
    replaced_.clear();
    scrolls_.clear();
    shifts_.clear();
    frame_ = ++frames;
}

DamageTracker::Record* DamageTracker::lastFrames(const Layer* layer)
{
    auto it = records_.find(layer);
    return it == records_.end() || it->second.frame != previousFrame_ || previousFrame_ == 0 ? nullptr : &it->second;
}

void DamageTracker::record(const Layer* layer, DrawnLayer drawn)
{
    Record& r = records_[layer];
    if (r.frame == previousFrame_ && previousFrame_ != 0)
        replaced_[layer] = std::move(r.drawn);
    r.drawn = std::move(drawn);
    r.frame = frame_;
}

int DamageTracker::addScroll(Scroll scroll)
{
    scrolls_.push_back(scroll);
    return int(scrolls_.size()) - 1;
}

bool DamageTracker::carry(const Layer* layer, int shift)
{
    Record* r = lastFrames(layer);
    if (!r)
        return false;
    r->frame = frame_;
    DrawnLayer& d = r->drawn;
    d.sequence += shift;
    d.carried = true;
    d.movedBy.reset();
    d.scroll = -1;
    return true;
}

std::optional<QRect> DamageTracker::carryMoved(const Layer* layer, int shift, const ClipMove& move, int scroll)
{
    Record* r = lastFrames(layer);
    if (!r)
        return std::nullopt;
    r->frame = frame_;
    DrawnLayer& d = r->drawn;
    d.sequence += shift;
    d.carried = false;
    d.movedBy = move.by;
    d.movedFrom = d.rect;
    d.scroll = scroll;
    d.device = movedBy(d.device, move.by);
    d.mapped.translate(move.by);
    d.clip = move.moved(d.clip);
    d.rect = drawnRect(d.mapped, d.clip, d.pad);
    if (!d.uniform.isEmpty())
        d.uniform = intersectedRect(d.uniform.translated(move.by), d.clip);
    if (!d.reads.isEmpty())
        d.reads.translate(move.by);
    d.changedPart.reset();
    return d.rect;
}

QRegion DamageTracker::finish()
{
    QRect all(QPoint(0, 0), size_);
    QRegion damage;
    stale_.clear();
    shifts_.clear();
    whole_ = full_;
    // Last frame's records this frame took over none of: where those layers lay is damaged.
    std::vector<QRect> gone;
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->second.frame == frame_) {
            ++it;
            continue;
        }
        if (previousFrame_ != 0 && it->second.frame == previousFrame_)
            gone.push_back(it->second.drawn.rect);
        it = records_.erase(it);
    }
    if (full_) {
        damage = all;
    } else {
        // How each record compares with the last frame's: drawn where it was as it was (or but for
        // the pixels it compared), moved along with its scroll, or drawn afresh all over.
        enum class Kind { Kept, Moved, Changed, Inside };
        struct Entry {
            const Layer* layer;
            const DrawnLayer* now;
            const DrawnLayer* old;
            Kind kind;
            int scroll; // the scroll it moved with, when Moved
        };
        // Where a moved record lay in the last frame.
        auto lastRect = [](const Entry& e) { return e.now->movedBy ? e.now->movedFrom : e.old ? e.old->rect : QRect(); };
        // Subtrees moved whole by one offset outside any scroll (the rows below one that changed
        // height) shift like a scroll over the box of where they lie and lay, when nothing else
        // drawn there stays put but a colour all over it.
        std::vector<std::size_t> loose; // their scrolls, by offset
        const std::size_t scrolled = scrolls_.size();
        auto looseScroll = [&](QPoint by) -> int {
            for (std::size_t i = 0; i < loose.size(); ++i)
                if (scrolls_[loose[i]].by == by)
                    return int(loose[i]);
            return -1;
        };
        std::vector<Entry> entries;
        entries.reserve(records_.size());
        // Records drawn alike that may have moved by a loose offset, compared once all are known.
        std::vector<std::size_t> maybeLoose;
        for (auto& [layer, record] : records_) {
            const DrawnLayer& now = record.drawn;
            // The loose offsets are the first met in the records' order: each is known by the time
            // its own record is classed.
            if (shiftable_ && !now.carried && now.movedBy && now.scroll < 0 && now.reads.isEmpty() &&
                !now.movedBy->isNull() && looseScroll(*now.movedBy) < 0 && loose.size() < maxLooseShifts)
                loose.push_back(std::size_t(addScroll({QRect(), *now.movedBy})));
            Entry e{layer, &now, nullptr, Kind::Changed, now.scroll};
            if (now.carried) {
                e.kind = Kind::Kept;
            } else if (now.movedBy) {
                if (now.scroll >= 0 && *now.movedBy == scrolls_[std::size_t(now.scroll)].by && now.reads.isEmpty())
                    e.kind = Kind::Moved;
                else if (now.scroll < 0 && now.reads.isEmpty() && (e.scroll = looseScroll(*now.movedBy)) >= 0)
                    e.kind = Kind::Moved;
            } else {
                auto found = replaced_.find(layer);
                e.old = found == replaced_.end() ? nullptr : &found->second;
                if (now.insideCompared)
                    e.kind = Kind::Inside;
                else if (e.old && now.changedPart && samePlace(*e.old, now))
                    e.kind = Kind::Kept; // but for the pixels it compared
                else if (e.old && !now.changedPart && sameDrawing(*e.old, now))
                    e.kind = Kind::Kept;
                else if (e.old && !now.changedPart && now.scroll >= 0 &&
                         sameDrawingMoved(*e.old, now, scrolls_[std::size_t(now.scroll)].by))
                    e.kind = Kind::Moved;
                else if (e.old && !now.changedPart && now.scroll < 0 && now.reads.isEmpty() && shiftable_)
                    maybeLoose.push_back(entries.size());
            }
            entries.push_back(e);
        }
        for (std::size_t i : maybeLoose) {
            Entry& e = entries[i];
            for (std::size_t k : loose)
                if (sameDrawingMoved(*e.old, *e.now, scrolls_[k].by)) {
                    e.kind = Kind::Moved;
                    e.scroll = int(k);
                    break;
                }
        }
        // Each offset's moves shift apart where they stand in columns apart (a list's titles and,
        // across a gap, its due dates), so the pixels between them are neither moved nor drawn.
        for (std::size_t k : loose) {
            struct Column {
                QRect box;
                std::vector<std::size_t> members;
            };
            std::vector<std::pair<QRect, std::size_t>> moved; // where each lies and lay, by entry
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].kind == Kind::Moved && entries[i].scroll == int(k))
                    moved.push_back({unitedRect(entries[i].now->rect, lastRect(entries[i])), i});
            std::sort(moved.begin(), moved.end(),
                      [](const auto& a, const auto& b) { return a.first.left() < b.first.left(); });
            std::vector<Column> columns;
            for (const auto& [rect, i] : moved) {
                if (rect.isEmpty())
                    continue;
                if (columns.empty() || rect.left() > columns.back().box.right() + columnGap)
                    columns.push_back({});
                columns.back().box = unitedRect(columns.back().box, rect);
                columns.back().members.push_back(i);
            }
            for (std::size_t c = 0; c < columns.size(); ++c) {
                int scroll = c == 0 ? int(k) : addScroll({QRect(), scrolls_[k].by});
                scrolls_[std::size_t(scroll)].area = columns[c].box;
                for (std::size_t i : columns[c].members)
                    entries[i].scroll = scroll;
            }
        }

        // A scroll shifts when what is drawn over its area and stays put is one colour all over it,
        // and no other scroll overlaps it.
        std::vector<char> shifts(scrolls_.size(), true);
        for (std::size_t k = 0; k < scrolls_.size(); ++k) {
            const QRect& area = scrolls_[k].area;
            bool shift = k < scrolled || !area.isEmpty();
            for (std::size_t j = 0; j < scrolls_.size(); ++j)
                if (j != k && rectsMeet(scrolls_[j].area, area))
                    shift = false;
            for (auto e = entries.begin(); shift && e != entries.end(); ++e) {
                if (e->kind == Kind::Moved && e->scroll == int(k))
                    continue;
                if (e->kind != Kind::Kept && e->kind != Kind::Moved)
                    continue;
                if (rectsMeet(intersectedRect(e->now->mapped, e->now->clip), area) && !e->now->uniform.contains(area))
                    shift = false;
            }
            shifts[k] = shift;
        }

        // Each change with its place in drawing order (a layer gone counts as drawn first) and
        // whether it is where a layer lay in the last frame.
        struct Change {
            int sequence;
            QRect rect;
            bool before;
        };
        std::vector<Change> changes;
        struct Material {
            const Layer* layer;
            const DrawnLayer* drawn;
            bool changed;
        };
        std::vector<Material> materials;
        for (const Entry& e : entries) {
            const DrawnLayer& now = *e.now;
            switch (e.kind) {
            case Kind::Kept:
                if (!now.carried && now.changedPart && !now.changedPart->isEmpty())
                    changes.push_back({now.sequence, *now.changedPart, false});
                break;
            case Kind::Moved:
                if (shifts[std::size_t(e.scroll)]) {
                    // Pixels a loose move brings in or leaves behind at the edge of a clip that
                    // stayed; records reach a pixel past their clip, so a pixel more.
                    if (std::size_t(e.scroll) < scrolled)
                        break;
                    if (QRect from = lastRect(e).translated(scrolls_[std::size_t(e.scroll)].by); from != now.rect)
                        for (const QRect& r : QRegion(now.rect).xored(QRegion(from)))
                            changes.push_back({now.sequence, r.adjusted(-1, -1, 1, 1), false});
                    break;
                }
                [[fallthrough]];
            case Kind::Changed:
                changes.push_back({now.sequence, now.rect, false});
                if (now.movedBy)
                    changes.push_back({now.sequence, now.movedFrom, true});
                else if (e.old)
                    changes.push_back({now.sequence, e.old->rect, true});
                break;
            case Kind::Inside:
                break;
            }
            if (!now.reads.isEmpty()) {
                // The backdrop is what lies beneath, blurred: a material drawn in its place with a
                // new shape or contents (a card's corners) blurs what it blurred.
                bool changed = !now.carried && (!e.old || e.old->reads != now.reads ||
                                                !(sameDrawing(*e.old, now) ||
                                                  (samePlace(*e.old, now) && e.old->material == now.material)));
                materials.push_back({e.layer, &now, changed});
            }
        }
        for (const QRect& rect : gone)
            changes.push_back({-1, rect, true});
        for (std::size_t k = 0; k < scrolls_.size(); ++k) {
            if (!shifts[k])
                continue;
            const Scroll& sc = scrolls_[k];
            // What lay where the last frame shows stale pixels now lies shifted along with them;
            // what comes into the area is drawn.
            std::size_t n = changes.size();
            for (std::size_t i = 0; i < n; ++i)
                if (changes[i].before && rectsMeet(changes[i].rect, sc.area))
                    changes.push_back({changes[i].sequence, (changes[i].rect & sc.area).translated(sc.by) & sc.area, false});
            for (const QRect& r : QRegion(sc.area) - QRegion(sc.area.translated(sc.by)))
                changes.push_back({-1, r, false});
            shifts_.push_back(sc);
        }
        std::vector<QRect> parts;
        parts.reserve(changes.size() + materials.size());
        for (const Change& change : changes)
            parts.push_back(change.rect);
        std::sort(materials.begin(), materials.end(),
                  [](const Material& a, const Material& b) { return a.drawn->sequence < b.drawn->sequence; });
        QRegion refreshed; // what fresh backdrops of earlier materials cover
        for (const Material& m : materials) {
            QRect reads = m.drawn->reads & all;
            bool stale = m.changed || refreshed.intersects(reads);
            for (auto it = changes.begin(); !stale && it != changes.end(); ++it)
                stale = it->sequence < m.drawn->sequence && rectsMeet(it->rect, reads);
            if (stale) {
                stale_.insert(m.layer);
                parts.push_back(reads);
                refreshed += m.drawn->rect;
            }
        }
        damage = unionOf(parts);
        damage &= all;
        if (damage.rectCount() > maxDamageRects)
            damage = damage.boundingRect();
        whole_ = damage == QRegion(all);
        if (whole_)
            shifts_.clear();
    }
    replaced_.clear();
    previousFrame_ = frame_;
    return damage;
}

const DrawnLayer* DamageTracker::drawn(const Layer* layer) const
{
    auto it = records_.find(layer);
    return it == records_.end() || it->second.frame != previousFrame_ || previousFrame_ == 0 ? nullptr : &it->second.drawn;
}

} // namespace ovra
