#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "platform/OvraClock.h"
#include "ui/FrameClock.h"
#include "ui/Transaction.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_set>

namespace ovra {

void ScrollController::clamp()
{
    offset_.x = std::max(0.0, std::min(offset_.x, content_.width - viewport_.width));
    offset_.y = std::max(0.0, std::min(offset_.y, content_.height - viewport_.height));
}

void ScrollController::scrollTo(Point offset, std::optional<ViewAnimation> animation)
{
    Point before = offset_;
    offset_ = offset;
    clamp();
    if (offset_ == before)
        return;
    if (onOffsetChange)
        onOffsetChange(offset_);
    if (changed_) {
        if (animation)
            withAnimation(*animation, changed_);
        else
            changed_();
    }
}

void ScrollController::expectSizes(Size content, Size viewport)
{
    content_ = content;
    viewport_ = viewport;
}

void ScrollController::scrollTo(const std::string& id, Anchor anchor, std::optional<ViewAnimation> animation)
{
    pendingId_ = id;
    pendingAnchor_ = anchor;
    if (!changed_)
        return;
    if (animation)
        withAnimation(*animation, changed_);
    else
        changed_();
}

namespace {

bool findLazyRow(Node* n, const std::string& id, Point origin, Point& at);

struct ScrollImpl : ViewImpl {
    View content;
    Axis axis;
    std::shared_ptr<ScrollController> controller;
    NodeKind kind() const override { return NodeKind::Scroll; }
    Views children(Node& n) const override
    {
        auto c = controller ? controller : std::make_shared<ScrollController>();
        auto* existing = std::any_cast<std::shared_ptr<ScrollController>>(&n.runtime);
        if (existing && !controller)
            c = *existing;
        n.runtime = c;
        std::weak_ptr<NodeLink> link = n.link();
        c->changed_ = [link] {
            if (auto l = link.lock())
                if (l->node) {
                    l->node->host.markDirty(*l->node);
                    l->node->invalidateLayout();
                }
        };
        auto spec = std::make_shared<GestureSpec>();
        std::weak_ptr<ScrollController> weak = c;
        Axis ax = axis;
        spec->scroll = [weak, ax](Point d) {
            if (auto s = weak.lock()) {
                Point o = s->offset_;
                if (ax == Axis::Vertical)
                    o.y -= d.y;
                else
                    o.x -= d.x != 0 ? d.x : d.y;
                s->scrollTo(o);
            }
        };
        return {withGestures(content, spec, NodeKind::ScrollContent)};
    }
    ScrollController& ctl(Node& n) const { return **std::any_cast<std::shared_ptr<ScrollController>>(&n.runtime); }
    Proposal inner(Proposal p) const
    {
        return axis == Axis::Vertical ? Proposal{p.width, std::nullopt} : Proposal{std::nullopt, p.height};
    }
    Size measure(Node& n, Proposal p) const override
    {
        Size c = n.children[0]->sizeFor(inner(p));
        return {p.width.value_or(c.width), p.height.value_or(c.height)};
    }
    void place(Node& n, Size size) const override
    {
        ScrollController& s = ctl(n);
        Size c = n.children[0]->sizeFor(inner(Proposal(size)));
        if (axis == Axis::Vertical)
            c.width = std::max(c.width, 0.0);
        s.content_ = c;
        s.viewport_ = size;
        Point before = s.offset_;
        s.clamp();
        n.children[0]->place({0, 0, c.width, c.height});
        if (s.pendingId_) {
            const std::string& id = *s.pendingId_;
            Point at;
            Size extent; // a built row's size; a lazy row not built yet counts as none
            // Finds the row in content coordinates: a built one where it is, else where a lazy
            // stack estimates it.
            std::function<bool(Node*, Point)> walk = [&](Node* x, Point o) {
                Point here = o + x->frame.origin();
                if (x->key == "id:" + id) {
                    at = here;
                    extent = x->frame.size();
                    return true;
                }
                for (auto& ch : x->children)
                    if (walk(ch.get(), here))
                        return true;
                return false;
            };
            Point origin{-n.children[0]->frame.x, -n.children[0]->frame.y};
            bool built = walk(n.children[0].get(), origin);
            bool found = built || findLazyRow(n.children[0].get(), id, origin, at);
            if (found) {
                if (s.pendingAnchor_ == ScrollController::Anchor::Center) {
                    at.x -= (size.width - extent.width) / 2;
                    at.y -= (size.height - extent.height) / 2;
                }
                Point target = axis == Axis::Vertical ? Point{s.offset_.x, at.y} : Point{at.x, s.offset_.y};
                Point was = s.offset_;
                s.offset_ = target;
                s.clamp();
                // Done once the row is built and already where it should be; until then rows
                // around it are built and measured, which may move it.
                if (built && was == s.offset_)
                    s.pendingId_.reset();
                else {
                    n.children[0]->place({0, 0, c.width, c.height});
                    n.host.setNeedsLayout();
                }
            } else {
                s.pendingId_.reset();
            }
        }
        if (!(before == s.offset_) && s.onOffsetChange)
            s.onOffsetChange(s.offset_);
    }
    void render(Node& n) const override
    {
        ScrollController& s = ctl(n);
        n.layer->setMasksToBounds(true);
        Transform3D t = Transform3D::translation(-s.offset_.x, -s.offset_.y);
        if (!(n.layer->sublayerTransform() == t))
            n.layer->setSublayerTransform(t);
    }
};

// What a stack of rows by index lists as its ids.
std::shared_ptr<const std::vector<std::string>> noIds()
{
    static const auto none = std::make_shared<const std::vector<std::string>>();
    return none;
}

// What a lazy stack keeps between layouts: the rows built, the extent each measured row took, and
// the ids that the last change of the list inserted or removed.
struct LazyState {
    std::pair<size_t, size_t> range{0, 0}; // none at first: placement, knowing the viewport, picks them
    std::map<std::string, double, std::less<>> extents;
    std::shared_ptr<const std::vector<std::string>> lastIds;
    bool listed = false;
    std::set<std::string> changed;
    bool rangeMoved = false; // the next build is for a new range only
    size_t builtFrom = 0; // the item the built rows start at, in order
    std::weak_ptr<const ViewImpl> madeBy; // the view that built the rows there are
    // Bumped whenever an extent or the listed ids change: where the rows start is kept for it,
    // as every measure and placement asks and a long list costs a lookup per row.
    std::uint64_t version = 0;
    struct Starts {
        std::uint64_t version = 0;
        size_t rows = 0;
        double estimate = 0, spacing = 0;
        int columns = 0;
        bool keyed = false;
        std::vector<double> at; // empty: not worked out yet
    };
    mutable Starts starts;
    // The extents of the rows in order (NaN for a row not measured yet), as `extents` has them
    // for the ids listed at `byRowListing`: summing where the rows start then looks up no id.
    // `listing` is bumped whenever the ids change.
    std::uint64_t listing = 0;
    mutable std::uint64_t byRowListing = 0;
    mutable std::vector<double> byRow; // empty: not looked up yet
    // The cross side the rows were last measured at: a row placed since then at that side
    // measures as it did.
    double measuredAcross = std::nan("");
    // A row out of sight was placed before it had a layer to hide.
    bool placeAgain = false;
};

// Calls `missing` with each id of `ids` that `in` lacks. A few are looked for in place; among many
// (a list reordered or sorted anew) they are hashed.
template <class Missing>
void forEachMissing(std::span<const std::string> ids, std::span<const std::string> in, Missing missing)
{
    constexpr std::size_t lookedForInPlace = 8;
    if (in.size() <= lookedForInPlace || ids.size() <= 1) {
        for (const std::string& id : ids)
            if (std::find(in.begin(), in.end(), id) == in.end())
                missing(id);
        return;
    }
    std::unordered_set<std::string_view> present(in.begin(), in.end());
    for (const std::string& id : ids)
        if (!present.count(id))
            missing(id);
}

// Rows a placement builds at most; a band of more is built by the next rebuild.
constexpr size_t kRowsBuiltInPlace = 256;

// Rows built only near the visible part of the enclosing scroll view. A stack's rows take the
// extent they need (estimated until built); a grid's rows are uniform.
struct LazyImpl : ViewImpl {
    Axis axis = Axis::Vertical;
    double spacing;
    size_t count;
    std::shared_ptr<const std::vector<std::string>> idList = noIds(); // keyed rows; empty: rows by index
    const std::vector<std::string>& ids() const { return *idList; }
    bool keyed = false;
    int columns = 1;
    std::function<View(size_t)> make;
    std::function<View(const std::string&)> makeKeyed;
    double estimate;
    std::function<double(size_t)> known; // rows' heights, when known up front
    LazyBand band;
    NodeKind kind() const override { return columns > 1 ? NodeKind::LazyGrid : NodeKind::LazyStack; }
    // Rows out of sight hold their layers hidden (only with more than the default band ahead).
    bool hidesAway() const { return band.ahead > LazyBand{}.ahead; }
    bool vertical() const { return axis == Axis::Vertical; }
    size_t items() const { return keyed ? ids().size() : count; }
    size_t rows() const { return (items() + size_t(columns) - 1) / size_t(columns); }
    std::string keyOf(size_t i) const { return keyed ? ids()[i] : "item:" + std::to_string(i); }
    View rowView(size_t i) const { return (keyed ? makeKeyed(ids()[i]) : make(i)).id(keyOf(i)); }
    size_t itemsBefore(size_t row) const { return std::min(items(), row * size_t(columns)); }
    // Whether the node's children are the rows of its range, in order, as this view made them
    // (no rebuild for another range is pending).
    bool builtAsRanged(const Node& n, const LazyState& s) const
    {
        size_t to = std::min(s.range.second, rows());
        size_t count = s.range.first < to ? itemsBefore(to) - itemsBefore(s.range.first) : 0;
        return !s.rangeMoved && s.madeBy.lock().get() == this && n.children.size() == count;
    }
    static LazyState& state(Node& n)
    {
        auto* s = std::any_cast<std::shared_ptr<LazyState>>(&n.runtime);
        if (!s) {
            n.runtime = std::make_shared<LazyState>();
            s = std::any_cast<std::shared_ptr<LazyState>>(&n.runtime);
        }
        return **s;
    }
    double extentOf(const LazyState& s, size_t row) const
    {
        if (columns > 1)
            return estimate;
        if (known)
            return known(row);
        return measuredOr(measuredRows(s), row);
    }
    // A row's measured extent, or the estimate for a row not measured yet.
    double measuredOr(const std::vector<double>& measured, size_t row) const
    {
        return std::isnan(measured[row]) ? estimate : measured[row];
    }
    // The measured extents by row (rows of one column whose heights are not known up front).
    const std::vector<double>& measuredRows(const LazyState& s) const
    {
        if (s.byRowListing == s.listing && s.byRow.size() == rows())
            return s.byRow;
        s.byRow.assign(rows(), std::nan(""));
        for (size_t r = 0; r < rows(); ++r) {
            auto it = keyed ? s.extents.find(ids()[r]) : s.extents.find(keyOf(r));
            if (it != s.extents.end())
                s.byRow[r] = it->second;
        }
        s.byRowListing = s.listing;
        return s.byRow;
    }
    // Whether the kept starts are this view's for the extents and ids there are now.
    bool startsKept(const LazyState& s) const
    {
        const LazyState::Starts& memo = s.starts;
        return !known && !memo.at.empty() && memo.version == s.version && memo.rows == rows() &&
               memo.estimate == estimate && memo.spacing == spacing && memo.columns == columns &&
               memo.keyed == keyed && (!keyed || (s.listed && s.lastIds->size() == ids().size()));
    }
    // Where each row starts along the main axis, and (last) where the content ends. Kept while
    // the extents and ids stay (keyed ids are listed by `children` before any measure); good until
    // the next call.
    const std::vector<double>& offsets(const LazyState& s) const
    {
        LazyState::Starts& memo = s.starts;
        if (startsKept(s))
            return memo.at;
        // Worked out again into the vectors there are (a long list's are a few kilobytes each).
        memo.at.assign(rows() + 1, 0);
        const std::vector<double>* measured = columns == 1 && !known ? &measuredRows(s) : nullptr;
        for (size_t r = 0; r < rows(); ++r) {
            double e = measured ? measuredOr(*measured, r) : extentOf(s, r);
            memo.at[r + 1] = memo.at[r] + e + (r + 1 < rows() ? spacing : 0);
        }
        // Known heights are asked afresh each time (`kept` never holds): the memo only keeps them
        // for the caller.
        memo.version = s.version;
        memo.rows = rows();
        memo.estimate = estimate;
        memo.spacing = spacing;
        memo.columns = columns;
        memo.keyed = keyed;
        return memo.at;
    }
    // Notes what a row measured; true when that changed. Kept starts are worked out again from
    // that row on (the same sums a fresh count makes), so a row measured at the end of a long list
    // costs no lookup of every other row.
    bool noteExtent(LazyState& s, std::optional<size_t> row, std::string_view id, double e) const
    {
        if (row && *row < rows() && measuredRows(s)[*row] == e)
            return false;
        auto it = s.extents.find(id);
        if (it != s.extents.end() && it->second == e)
            return false;
        if (it == s.extents.end())
            s.extents.emplace(std::string(id), e);
        else
            it->second = e;
        if (row && *row < rows())
            s.byRow[*row] = e; // `measuredRows` just made them current
        else
            s.byRow.clear();
        LazyState::Starts& memo = s.starts;
        bool kept = row && *row < rows() && startsKept(s);
        ++s.version;
        if (kept) {
            for (size_t r = *row; r < memo.rows; ++r)
                memo.at[r + 1] = memo.at[r] + measuredOr(s.byRow, r) + (r + 1 < memo.rows ? spacing : 0);
            memo.version = s.version;
        }
        return true;
    }
    void render(Node& n) const override
    {
        // The rows' layers are made right after this: a layout once this update has ended hides
        // the ones out of sight.
        if (std::exchange(state(n).placeAgain, false))
            MainLoop::main().post(n.life.guard([&n] {
                n.invalidateLayout();
                n.host.scheduleUpdate();
            }));
    }
    bool animatesChild(const Node& n, const std::string& key) const override
    {
        auto* s = std::any_cast<std::shared_ptr<LazyState>>(&n.runtime);
        return keyed && s && (*s)->changed.count(key.substr(3)); // keys are "id:" + the row's id
    }
    Views children(Node& n) const override
    {
        LazyState& s = state(n);
        // Ids shared with the last view (a list that listed the same rows) are not compared.
        bool sameIds = s.listed && (s.lastIds == idList || *s.lastIds == ids());
        if (keyed && !sameIds) {
            if (s.listed) {
                // Ids are unique, so what the lists share at their start and end is in both; only
                // the part between can hold ids inserted or removed.
                const std::vector<std::string>& was = *s.lastIds;
                std::size_t head = 0, tail = 0;
                while (head < was.size() && head < ids().size() && was[head] == ids()[head])
                    ++head;
                while (tail < was.size() - head && tail < ids().size() - head &&
                       was[was.size() - 1 - tail] == ids()[ids().size() - 1 - tail])
                    ++tail;
                std::span<const std::string> before(was.begin() + std::ptrdiff_t(head), was.end() - std::ptrdiff_t(tail));
                std::span<const std::string> now(ids().begin() + std::ptrdiff_t(head), ids().end() - std::ptrdiff_t(tail));
                s.changed.clear();
                forEachMissing(before, now, [&](std::string_view id) {
                    s.changed.emplace(id);
                    if (auto gone = s.extents.find(id); gone != s.extents.end())
                        s.extents.erase(gone);
                });
                forEachMissing(now, before, [&](std::string_view id) { s.changed.emplace(id); });
                // The extents by row carry over for the rows the lists share at their start and
                // end; only the rows between are looked up.
                if (columns == 1 && !known && s.byRowListing == s.listing && s.byRow.size() == was.size()) {
                    std::vector<double> byRow(ids().size(), std::nan(""));
                    std::copy_n(s.byRow.begin(), head, byRow.begin());
                    std::copy_n(s.byRow.end() - std::ptrdiff_t(tail), tail, byRow.end() - std::ptrdiff_t(tail));
                    for (std::size_t r = head; r < ids().size() - tail; ++r)
                        if (auto it = s.extents.find(ids()[r]); it != s.extents.end())
                            byRow[r] = it->second;
                    s.byRow = std::move(byRow);
                    s.byRowListing = s.listing + 1;
                }
            }
            s.lastIds = idList;
            ++s.version;
            ++s.listing;
            s.listed = true;
        } else if (keyed) {
            s.lastIds = idList;
        }
        auto [from, to] = s.range;
        to = std::min(to, rows());
        // Rebuilt by this view only for a new range: the rows it built already keep their views
        // (so their nodes are not rebuilt); only the rows coming in are made. A row made again as
        // the very view it was, or as a memo of an equal key, keeps its node too.
        std::map<std::string, View> kept;
        std::map<std::string, const Node*> built;
        bool rangeOnly = std::exchange(s.rangeMoved, false) && s.madeBy.lock().get() == this;
        for (auto& c : n.children) {
            if (rangeOnly)
                kept.emplace(c->key, c->view);
            else
                built.emplace(c->key, c.get());
        }
        s.madeBy = n.view.ptr();
        s.builtFrom = from * size_t(columns);
        auto made = [&](size_t i, const std::string& key) {
            View row = keyed ? makeKeyed(ids()[i]) : make(i);
            auto it = built.find("id:" + key);
            if (it != built.end() && it->second->children.size() == 1 && showsAsIs(it->second->children[0]->view, row))
                return it->second->view;
            return row.id(key);
        };
        Views out;
        for (size_t r = from; r < to; ++r)
            for (int c = 0; c < columns; ++c) {
                size_t i = r * size_t(columns) + size_t(c);
                if (i >= items())
                    continue;
                std::string key = keyOf(i);
                if (auto it = kept.find("id:" + key); it != kept.end())
                    out.push_back(it->second);
                else
                    out.push_back(made(i, key));
            }
        return out;
    }
    // Children's keys are "id:" + the row's id.
    static std::string_view idOf(const Node& c) { return std::string_view(c.key).substr(3); }
    bool names(size_t item, std::string_view id) const
    {
        if (keyed)
            return ids()[item] == id;
        return id.starts_with("item:") && id.substr(5) == std::to_string(item);
    }
    // The item each built row stands for: they were made in order from the first item of their
    // range, so a row is looked up only when its id says otherwise.
    std::vector<std::optional<size_t>> itemsOf(const Node& n, const LazyState& s) const
    {
        std::vector<std::optional<size_t>> out(n.children.size());
        for (size_t k = 0; k < n.children.size(); ++k) {
            std::string_view id = idOf(*n.children[k]);
            size_t guess = s.builtFrom + k;
            if (guess < items() && names(guess, id)) {
                out[k] = guess;
            } else if (keyed) {
                auto it = std::find(ids().begin(), ids().end(), id);
                if (it != ids().end())
                    out[k] = size_t(it - ids().begin());
            } else if (id.starts_with("item:")) {
                size_t i = std::strtoul(std::string(id.substr(5)).c_str(), nullptr, 10);
                if (i < items() && names(i, id))
                    out[k] = i;
            }
        }
        return out;
    }
    double main(Size s) const { return vertical() ? s.height : s.width; }
    double cross(Size s) const { return vertical() ? s.width : s.height; }
    // What a row is offered: the stack's cross side, the main side left to the row.
    Proposal rowProposal(std::optional<double> crossSide) const
    {
        return vertical() ? Proposal{crossSide, std::nullopt} : Proposal{std::nullopt, crossSide};
    }
    Size measure(Node& n, Proposal p) const override
    {
        LazyState& s = state(n);
        double length = offsets(s).back();
        std::optional<double> crossSide = vertical() ? p.width : p.height;
        double c = crossSide.value_or(0);
        if (!crossSide) {
            // The widest row built, or the default width of a list.
            for (auto& child : n.children)
                c = std::max(c, cross(child->sizeFor(rowProposal({}))));
            if (c == 0)
                c = vertical() ? 320 : estimate;
        }
        return vertical() ? Size{c, length} : Size{length, c};
    }
    void place(Node& n, Size size) const override
    {
        LazyState& s = state(n);
        // The visible band along the main axis, in this view's coordinates.
        double top = 0, visible = 2000, at = 0;
        for (Node* x = &n; x->parent; x = x->parent) {
            at += vertical() ? x->frame.y : x->frame.x;
            if (x->parent->kind == NodeKind::Scroll) {
                auto* c = std::any_cast<std::shared_ptr<ScrollController>>(&x->parent->runtime);
                if (c) {
                    top = (vertical() ? (*c)->offset_.y : (*c)->offset_.x) - at;
                    visible = vertical() ? (*c)->viewport_.height : (*c)->viewport_.width;
                }
                break;
            }
        }
        double w = columns > 1 ? (size.width - spacing * (columns - 1)) / columns : cross(size);
        // Rows built take what they measure; a change moves the rows after them.
        bool remeasured = false;
        auto measureRow = [&](Node& c, std::optional<size_t> row) {
            if (columns == 1 && !known && noteExtent(s, row, idOf(c), main(c.sizeFor(rowProposal(w)))))
                remeasured = true;
        };
        bool ranged = builtAsRanged(n, s);
        // A row placed since its sizes were last dropped answers as it did at the same side, and
        // its extent was noted then: only the rows made or changed since are measured.
        bool sameSide = s.measuredAcross == w;
        s.measuredAcross = w;
        for (size_t k = 0; k < n.children.size(); ++k)
            if (!(sameSide && n.children[k]->laidOut))
                measureRow(*n.children[k], ranged ? std::optional(s.range.first + k) : std::nullopt);
        // The kept starts, read in place: nothing below changes them but the rows built here.
        const std::vector<double>* starts = nullptr;
        auto rowsWithin = [&](double margin) {
            double low = top - margin, high = top + visible + margin;
            size_t a = size_t(std::upper_bound(starts->begin(), starts->end() - 1, low) - starts->begin());
            a = a > 0 ? a - 1 : 0;
            size_t b = size_t(std::lower_bound(starts->begin(), starts->end() - 1, high) - starts->begin());
            return std::pair{a, std::min(rows(), std::max(b, a))};
        };
        size_t from = 0, to = 0;
        auto findBand = [&] {
            starts = &offsets(s);
            std::tie(from, to) = rowsWithin(band.ahead);
        };
        findBand();
        // The rows the band reaches next to the ones built are built here, one at a time, each
        // measured before the next is picked (where a row starts follows from the rows before
        // it): none is built on an estimate only to be dropped, and the band is filled in this
        // pass. A band away from the built rows, or a rebuild already asked for, is left to it.
        bool grew = false;
        if (ranged) {
            auto [a, b] = s.range;
            b = std::min(b, rows());
            if (a >= b)
                a = b = from;
            for (size_t made = 0; made < kRowsBuiltInPlace; ++made) {
                bool atEnd = b >= from && b < to;
                if (!atEnd && !(a > from && a <= to))
                    break;
                size_t r = atEnd ? b : a - 1;
                size_t first = r * size_t(columns), last = std::min(items(), first + size_t(columns));
                for (size_t i = first; i < last; ++i) {
                    size_t at = atEnd ? n.children.size() : i - first;
                    measureRow(n.host.insertChild(n, at, rowView(i)), r);
                }
                if (atEnd)
                    ++b;
                else
                    --a;
                s.range = {a, b};
                s.builtFrom = itemsBefore(a);
                grew = true;
                findBand();
            }
        }
        // Rows built before stay while they are within the kept band and meet the rows needed.
        if (band.kept > band.ahead) {
            auto [a, b] = s.range;
            auto [keptFrom, keptTo] = rowsWithin(band.kept);
            if (a <= to && b >= from && a < b) {
                from = std::min(from, std::max(a, keptFrom));
                to = std::max(to, std::min(b, keptTo));
            }
        }
        if (s.range != std::pair{from, to}) {
            s.range = {from, to};
            s.rangeMoved = true;
            n.host.markDirty(n);
        } else if (remeasured || grew) {
            n.invalidateLayout();
        }
        const std::vector<double>& start = *starts;
        std::vector<std::optional<size_t>> built = itemsOf(n, s);
        size_t first = from * size_t(columns), last = std::min(items(), to * size_t(columns));
        for (size_t k = 0; k < n.children.size(); ++k) {
            Node* c = n.children[k].get();
            std::optional<size_t> found = built[k];
            if (!found || *found < first || *found >= last)
                continue; // leaving with this rebuild
            size_t i = *found;
            size_t r = i / size_t(columns), col = i % size_t(columns);
            double e = extentOf(s, r);
            if (columns > 1 || known) {
                c->sizeFor(vertical() ? Proposal{w, e} : Proposal{e, w});
                c->place(columns > 1 ? Rect{double(col) * (w + spacing), start[r], w, e} : Rect{0, start[r], w, e});
            } else {
                c->place(vertical() ? Rect{0, start[r], w, e} : Rect{start[r], 0, e, w});
            }
            // Rows built ahead or kept, out of sight, hold their layers (and the contents drawn
            // there) hidden, so a frame composites only the rows near the visible part. A row
            // placed before it has a layer is hidden by the placement after its first render.
            if (hidesAway()) {
                double margin = LazyBand{}.ahead;
                bool away = start[r] + e < top - margin || start[r] > top + visible + margin;
                if (!c->layer)
                    s.placeAgain = s.placeAgain || away;
                else if (!c->sharedLayer)
                    c->layer->setHidden(away);
            }
        }
    }
};

// A row of a lazy stack that is not built yet, by its id.
bool findLazyRow(Node* n, const std::string& id, Point origin, Point& at)
{
    Point here = origin + n->frame.origin();
    if (n->kind == NodeKind::LazyStack || n->kind == NodeKind::LazyGrid) {
        auto& lazy = static_cast<const LazyImpl&>(n->view.impl());
        std::optional<size_t> index;
        if (lazy.keyed) {
            auto it = std::find(lazy.ids().begin(), lazy.ids().end(), id);
            if (it != lazy.ids().end())
                index = size_t(it - lazy.ids().begin());
        } else if (id.rfind("item:", 0) == 0) {
            size_t i = std::strtoul(id.c_str() + 5, nullptr, 10);
            if (i < lazy.count)
                index = i;
        }
        if (index) {
            double offset = lazy.offsets(LazyImpl::state(*n))[*index / size_t(lazy.columns)];
            at = here + (lazy.vertical() ? Point{0, offset} : Point{offset, 0});
            return true;
        }
    }
    for (auto& c : n->children)
        if (findLazyRow(c.get(), id, here, at))
            return true;
    return false;
}

// ---- Timelines ----

struct PeriodicSchedule : TimelineSchedule {
    SystemTime from;
    double by;
    std::function<std::optional<SystemTime>()> entries(SystemTime start, TimelineMode) const override
    {
        auto step = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(std::max(by, 0.001)));
        SystemTime first = from;
        if (start > from)
            first = from + step * ((start - from) / step);
        auto next = std::make_shared<SystemTime>(first);
        return [next, step]() -> std::optional<SystemTime> {
            SystemTime t = *next;
            *next += step;
            return t;
        };
    }
};

struct ExplicitSchedule : TimelineSchedule {
    std::vector<SystemTime> dates;
    std::function<std::optional<SystemTime>()> entries(SystemTime, TimelineMode) const override
    {
        auto i = std::make_shared<size_t>(0);
        auto d = dates;
        return [i, d]() -> std::optional<SystemTime> {
            if (*i >= d.size())
                return std::nullopt;
            return d[(*i)++];
        };
    }
};

struct AnimationSchedule : TimelineSchedule {
    bool paused;
    bool everyFrame() const override { return !paused; }
    bool pausedFrames() const override { return paused; }
    std::function<std::optional<SystemTime>()> entries(SystemTime start, TimelineMode mode) const override
    {
        return TimelineSchedule::explicitDates({start})->entries(start, mode);
    }
};

struct TimelineState {
    std::shared_ptr<const TimelineSchedule> schedule;
    std::string identity;
    std::function<std::optional<SystemTime>()> next;
    std::optional<SystemTime> current, upcoming;
    Timer timer;
    bool frameClient = false;
};

struct TimelineImpl : ViewImpl {
    std::shared_ptr<TimelineSchedule> schedule;
    std::function<View(const TimelineContext&)> content;
    std::string identity;
    NodeKind kind() const override { return NodeKind::Timeline; }

    void install(Node& n, TimelineState& s) const
    {
        s.schedule = schedule;
        s.identity = identity;
        SystemTime now = systemNow();
        s.next = schedule->entries(now, TimelineMode::Normal);
        s.current.reset();
        s.upcoming = s.next();
        if (s.frameClient && !schedule->everyFrame()) {
            n.host.removeFrameClient(&n);
            s.frameClient = false;
        }
        if (schedule->everyFrame() && !s.frameClient) {
            n.host.addFrameClient(&n);
            s.frameClient = true;
        }
    }

    void advance(Node& n, TimelineState& s) const
    {
        SystemTime now = systemNow();
        while (s.upcoming && *s.upcoming <= now) {
            s.current = s.upcoming;
            s.upcoming = s.next();
        }
        s.timer = {};
        if (s.upcoming) {
            std::weak_ptr<NodeLink> link = n.link();
            s.timer = MainLoop::main().after(*s.upcoming - now, [link] {
                if (auto l = link.lock())
                    l->invalidate();
            });
        }
    }

    Views children(Node& n) const override
    {
        auto* s = std::any_cast<std::shared_ptr<TimelineState>>(&n.runtime);
        if (!s) {
            n.runtime = std::make_shared<TimelineState>();
            s = std::any_cast<std::shared_ptr<TimelineState>>(&n.runtime);
        }
        TimelineState& st = **s;
        if (!st.schedule || st.identity != identity)
            install(n, st);
        advance(n, st);
        SystemTime date = st.current.value_or(systemNow());
        if (schedule->everyFrame())
            date = SystemTime(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(n.host.frameTime())));
        return {content(TimelineContext{date})};
    }
    void disappeared(Node& n) const override
    {
        if (auto* s = std::any_cast<std::shared_ptr<TimelineState>>(&n.runtime))
            (*s)->timer = {};
    }
};

} // namespace

bool hidesRowsAway(const Node& lazy)
{
    return static_cast<const LazyImpl&>(lazy.view.impl()).hidesAway();
}

View ScrollView(View content, Axis axis, std::shared_ptr<ScrollController> controller)
{
    auto v = std::make_shared<ScrollImpl>();
    v->content = std::move(content);
    v->axis = axis;
    v->controller = std::move(controller);
    return View(v);
}

static View lazy(Axis axis, Spacing spacing, size_t count, std::function<View(size_t)> row,
                 std::shared_ptr<const std::vector<std::string>> ids, std::function<View(const std::string&)> keyedRow,
                 double estimate)
{
    auto v = std::make_shared<LazyImpl>();
    v->axis = axis;
    v->spacing = spacing.value;
    v->count = count;
    v->make = std::move(row);
    v->keyed = bool(keyedRow);
    v->idList = std::move(ids);
    v->makeKeyed = std::move(keyedRow);
    v->estimate = estimate;
    return View(v);
}

View LazyVStack(Spacing spacing, size_t count, std::function<View(size_t)> row, double estimatedRowHeight)
{
    return lazy(Axis::Vertical, spacing, count, std::move(row), noIds(), {}, estimatedRowHeight);
}

View LazyVStack(Spacing spacing, size_t count, std::function<View(size_t)> row, std::function<double(size_t)> rowHeight)
{
    auto v = std::make_shared<LazyImpl>();
    v->spacing = spacing.value;
    v->count = count;
    v->make = std::move(row);
    v->estimate = 0;
    v->known = std::move(rowHeight);
    return View(v);
}

View LazyVStack(Spacing spacing, std::vector<std::string> ids, std::function<View(const std::string&)> row,
                double estimatedRowHeight)
{
    return lazy(Axis::Vertical, spacing, 0, {}, std::make_shared<const std::vector<std::string>>(std::move(ids)),
                std::move(row), estimatedRowHeight);
}

View LazyVStack(Spacing spacing, std::shared_ptr<const std::vector<std::string>> ids,
                std::function<View(const std::string&)> row, double estimatedRowHeight)
{
    return lazy(Axis::Vertical, spacing, 0, {}, std::move(ids), std::move(row), estimatedRowHeight);
}

View LazyHStack(Spacing spacing, size_t count, std::function<View(size_t)> item, double estimatedItemWidth)
{
    return lazy(Axis::Horizontal, spacing, count, std::move(item), noIds(), {}, estimatedItemWidth);
}

View LazyHStack(Spacing spacing, std::vector<std::string> ids, std::function<View(const std::string&)> item,
                double estimatedItemWidth)
{
    return lazy(Axis::Horizontal, spacing, 0, {}, std::make_shared<const std::vector<std::string>>(std::move(ids)),
                std::move(item), estimatedItemWidth);
}

View LazyHStack(Spacing spacing, std::vector<std::string> ids, std::function<View(const std::string&)> item,
                double estimatedItemWidth, LazyBand band)
{
    View v = LazyHStack(spacing, std::move(ids), std::move(item), estimatedItemWidth);
    auto made = std::make_shared<LazyImpl>(static_cast<const LazyImpl&>(v.impl()));
    made->band = {band.ahead, std::max(band.ahead, band.kept)};
    return View(made);
}

View LazyVGrid(int columns, Spacing spacing, size_t count, std::function<View(size_t)> cell, double rowHeight)
{
    auto v = std::make_shared<LazyImpl>();
    v->spacing = spacing.value;
    v->count = count;
    v->columns = std::max(1, columns);
    v->make = std::move(cell);
    v->estimate = rowHeight;
    return View(v);
}

std::shared_ptr<TimelineSchedule> TimelineSchedule::periodic(SystemTime from, double by)
{
    auto s = std::make_shared<PeriodicSchedule>();
    s->from = from;
    s->by = by;
    return s;
}

std::shared_ptr<TimelineSchedule> TimelineSchedule::explicitDates(std::vector<SystemTime> dates)
{
    auto s = std::make_shared<ExplicitSchedule>();
    s->dates = std::move(dates);
    return s;
}

std::shared_ptr<TimelineSchedule> TimelineSchedule::animation(bool paused)
{
    auto s = std::make_shared<AnimationSchedule>();
    s->paused = paused;
    return s;
}

View TimelineView(std::shared_ptr<TimelineSchedule> schedule, std::function<View(const TimelineContext&)> content,
                  std::string identity)
{
    auto v = std::make_shared<TimelineImpl>();
    v->schedule = std::move(schedule);
    v->content = std::move(content);
    v->identity = std::move(identity);
    return View(v);
}

} // namespace ovra
