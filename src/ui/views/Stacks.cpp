/*
 * Lays out children in a row, in a column or on top of each other. For rows and columns, sizes()
 * shares out the main axis by priority and flexibility, then crossLayout() lines the children up
 * on the other axis. measure(), firstBaseline() and place() each run both steps afresh from the
 * size they are given, so they agree when given the same one. The builder functions at the end
 * fill in the implementation objects, while what is learnt about each child stays on its node.
 */
#include "ui/views/Node.h"
#include "ui/views/Parts.h"
#include "ui/views/Stacks.h"
#include "ui/views/ViewHost.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

namespace ovra {

namespace {

// place often, and each vector of these was an allocation. The values on the stack start unset
// (clearing them cost more than the layout that writes each before reading it).
template <class T>
class PerChild {
    // Elements are written by plain assignment into storage where no constructor ran, and none is
    // destroyed, which is sound only for trivial types.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit PerChild(size_t n) : size_(n)
    {
        // With 16 elements or fewer heap_ stays empty and inline_ is used; with 17, all of them
        // live in heap_ and none inline.
        if (n > inlined)
            heap_.resize(n);
    }
    PerChild(const PerChild&) = delete;
    T* begin() { return size_ > inlined ? heap_.data() : inline_; }
    T* end() { return begin() + size_; }
    const T* begin() const { return size_ > inlined ? heap_.data() : inline_; }
    const T* end() const { return begin() + size_; }
    T& operator[](size_t i) { return begin()[i]; }
    const T& operator[](size_t i) const { return begin()[i]; }
    size_t size() const { return size_; }

private:
    static constexpr size_t inlined = 16;
    size_t size_;
    // A union member isn't constructed unless a constructor names it, so even a T with default
    // member values starts unset here. Write an element before reading it.
    union {
        T inline_[inlined];
    };
    std::vector<T> heap_;
};

// A row when horizontal is set, else a column. horizontal and spacing have no default, so stack()
// must set both before the object is used.
struct StackImpl : ViewImpl {
    bool horizontal;
    double spacing;
    HAlign hAlign = HAlign::Center;
    VAlign vAlign = VAlign::Center;
    Views items;
    NodeKind kind() const override { return horizontal ? NodeKind::HStack : NodeKind::VStack; }
    Views children(Node&) const override { return items; }
    HeldViews heldChildren() const override { return {items.data(), items.size()}; }
    // A row offers its height to its children only (spacers take none of it): it reads the height
    // when one of them does. A column shares its height out, which only its spacers and the
    // children that read the height take up.
    bool readsProposedHeight() const override
    {
        return readsHeight([&] {
            return std::any_of(items.begin(), items.end(), [&](const View& v) {
                return v.impl().isSpacer() ? !horizontal : v.impl().readsProposedHeight();
            });
        });
    }
    void rebuilt(Node& n, const ViewImpl* previous) const override { checkHeightReading(n, previous); }
    HeightReading readsHeight;

    // What the stack reads off a child besides its sizes, kept on the child (checked again with
    // its answers after a change) instead of asked through its modifiers each time.
    static const Node::Traits& traitsOf(Node& c)
    {
        // Filled on first use. The reference returned points into the node, so it lasts only until
        // c.traits is reset or filled again.
        if (!c.traits)
            c.traits = c.traitsNow();
        return *c.traits;
    }

    double main(Size s) const { return horizontal ? s.width : s.height; }
    double cross(Size s) const { return horizontal ? s.height : s.width; }
    Proposal make(std::optional<double> m, std::optional<double> c) const
    {
        return horizontal ? Proposal{m, c} : Proposal{c, m};
    }
    std::optional<double> mainOf(Proposal p) const { return horizontal ? p.width : p.height; }
    std::optional<double> crossOf(Proposal p) const { return horizontal ? p.height : p.width; }

    using Sizes = PerChild<Size>;
    using Offsets = PerChild<double>;

    // Writes each child's size to out, which must have one entry per child of the node, in child
    // order. With no main length offered, spacers shrink to their minimum and the others are asked
    // with that axis open. The sizes can add up to more than was offered, since a child may return
    // more than its share.
    void sizes(Node& n, Proposal p, Sizes& out) const
    {
        size_t count = n.children.size();
        auto pm = mainOf(p);
        auto pc = crossOf(p);
        double gaps = count > 1 ? spacing * double(count - 1) : 0;
        if (!pm) {
            for (size_t i = 0; i < count; ++i) {
                Node& c = *n.children[i];
                if (traitsOf(c).spacer) {
                    double m = traitsOf(c).spacerMin.value_or(0);
                    out[i] = horizontal ? Size{m, 0} : Size{0, m};
                } else {
                    out[i] = c.sizeFor(make({}, pc));
                }
            }
            return;
        }
        // Gaps come off first: 3 children with spacing 8 in 100 leave 84. An offer smaller than
        // the gaps counts as zero.
        double remaining = std::max(0.0, *pm - gaps);
        // An only child is offered all there is: its sizes at zero and unbounded (which order
        // siblings) would go unread.
        if (count == 1 && !traitsOf(*n.children[0]).spacer) {
            out[0] = n.children[0]->sizeFor(make(remaining, pc));
            return;
        }
        struct Item {
            size_t index;
            double priority, flexibility, minimum;
            double need; // at its ideal size (a spacer: its minimum)
        };
        PerChild<Item> order(count);
        for (size_t i = 0; i < count; ++i) {
            Node& c = *n.children[i];
            double lo, hi;
            // A spacer isn't measured. It can grow without bound, so it sorts after less flexible
            // children of its priority, yet it needs just its minimum, so it doesn't keep a label
            // from its ideal size.
            if (traitsOf(c).spacer) {
                lo = traitsOf(c).spacerMin.value_or(0);
                hi = infinity;
            } else {
                lo = main(c.sizeFor(make(0.0, pc)));
                hi = main(c.sizeFor(make(infinity, pc)));
            }
            order[i] = {i, traitsOf(c).priority, hi - lo, lo, traitsOf(c).spacer ? lo : hi};
        }
        // Higher priority goes first. Within one priority the least flexible go first, so that
        // what they leave unused reaches those that can stretch.
        auto before = [](const Item& a, const Item& b) {
            if (a.priority != b.priority)
                return a.priority > b.priority;
            return a.flexibility < b.flexibility;
        };
        // A handful is sorted in place (insertion keeps it stable); stable_sort takes a buffer.
        if (count <= 16) {
            for (size_t i = 1; i < count; ++i)
                for (size_t k = i; k > 0 && before(order[k], order[k - 1]); --k)
                    std::swap(order[k], order[k - 1]);
        } else {
            std::stable_sort(order.begin(), order.end(), before);
        }
        size_t g = 0;
        // Each pass handles one run of equal priority, from g up to end. Lower priorities hold
        // back only their minimums: with 100 remaining and one lower child of minimum 20, this
        // group shares 80.
        while (g < order.size()) {
            size_t end = g;
            while (end < order.size() && order[end].priority == order[g].priority)
                ++end;
            double reserved = 0;
            for (size_t k = end; k < order.size(); ++k)
                reserved += order[k].minimum;
            double available = std::max(0.0, remaining - reserved);
            // What the rest of the group needs at its ideal sizes: while they would still fit, a
            // child is offered its ideal size even when that is more than an equal share (else a
            // label wraps beside a more flexible sibling that has room to spare).
            Offsets needAfter(end - g + 1);
            needAfter[end - g] = 0;
            // needAfter[j] sums the needs from the group's item j to its last. The extra zero
            // entry serves the last item, which has nothing after it.
            for (size_t k = end; k-- > g;)
                needAfter[k - g] = needAfter[k - g + 1] + order[k].need;
            double used = 0;
            for (size_t k = g; k < end; ++k) {
                double share = available / double(end - k);
                // With 100 available and needs of 60 and 40, the equal share is 50, but 100 - 40
                // leaves 60, so the first is offered 60 and the second the remaining 40. If a
                // later need is unbounded, the difference falls below the equal share, which then
                // stands.
                share = std::max(share, std::min(order[k].need, available - needAfter[k - g + 1]));
                Node& c = *n.children[order[k].index];
                Size s;
                if (traitsOf(c).spacer) {
                    double m = std::max(order[k].minimum, share);
                    s = horizontal ? Size{m, 0} : Size{0, m};
                } else {
                    s = c.sizeFor(make(share, pc));
                }
                out[order[k].index] = s;
                available = std::max(0.0, available - main(s));
                used += main(s);
            }
            remaining = std::max(0.0, remaining - used);
            g = end;
        }
    }

    // The distance from the child's cross-axis start to the point that is lined up with its
    // siblings. A guide of the child's own wins over the stack's alignment; a negative answer from
    // guideFor counts as none.
    double guide(Node& c, Size s) const
    {
        double custom = c.guideFor(horizontal ? 1 : 0, s);
        if (custom >= 0)
            return custom;
        if (horizontal) {
            switch (vAlign) {
            case VAlign::FirstBaseline: return firstBaselineOf(c, s);
            case VAlign::Top: return 0;
            case VAlign::Center: return s.height / 2;
            case VAlign::Bottom: return s.height;
            }
        }
        switch (hAlign) {
        case HAlign::Leading: return 0;
        case HAlign::Center: return s.width / 2;
        case HAlign::Trailing: return s.width;
        }
        return 0;
    }

    // Cross offsets of each child and the stack's cross size.
    double crossLayout(Node& n, const Sizes& s, Offsets& offsets) const
    {
        // The largest guide sets the common line, and each child is moved to meet it. In a row
        // with heights 20 and 30 and guides 15 and 10, the line is 15, the offsets are 0 and 5,
        // and the cross size is 35, more than either height. Spacers take no part.
        double line = 0;
        Offsets g(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            g[i] = traitsOf(*n.children[i]).spacer ? 0 : guide(*n.children[i], s[i]);
            line = std::max(line, g[i]);
        }
        double size = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            offsets[i] = traitsOf(*n.children[i]).spacer ? 0 : line - g[i];
            size = std::max(size, offsets[i] + cross(s[i]));
        }
        // Leading-aligned content starts at zero.
        double low = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if (!traitsOf(*n.children[i]).spacer)
                low = std::min(low, offsets[i]);
        for (auto& o : offsets)
            o -= low;
        return size - low;
    }

    bool measuresLike(const ViewImpl& before, const EnvironmentMap&, Node&) const override
    {
        auto* b = dynamic_cast<const StackImpl*>(&before);
        return b && b->horizontal == horizontal && b->spacing == spacing && b->hAlign == hAlign && b->vAlign == vAlign;
    }

    Size measure(Node& n, Proposal p) const override
    {
        Sizes s(n.children.size());
        sizes(n, p, s);
        double m = s.size() > 1 ? spacing * double(s.size() - 1) : 0;
        for (auto& z : s)
            m += main(z);
        Offsets offsets(s.size());
        double c = crossLayout(n, s, offsets);
        return horizontal ? Size{m, c} : Size{c, m};
    }

    // The first child with text: a column's topmost, a row's leftmost, where they are placed.
    std::optional<double> firstBaseline(Node& n, Size size) const override
    {
        Sizes s(n.children.size());
        sizes(n, Proposal(size), s);
        Offsets offsets(s.size());
        double c = crossLayout(n, s, offsets);
        double extra = std::max(0.0, cross(size) - c);
        double shift = vAlign == VAlign::Center ? extra / 2 : vAlign == VAlign::Bottom ? extra : 0;
        double at = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            Node& child = *n.children[i];
            if (!traitsOf(child).spacer)
                if (auto b = child.view.impl().firstBaseline(child, s[i]))
                    return (horizontal ? shift + offsets[i] : at) + *b;
            at += main(s[i]) + spacing;
        }
        return std::nullopt;
    }

    // The final size becomes the proposal, so children are sized for what the stack was given,
    // which can differ from the offer measure() saw.
    void place(Node& n, Size size) const override
    {
        Sizes s(n.children.size());
        sizes(n, Proposal(size), s);
        Offsets offsets(s.size());
        double c = crossLayout(n, s, offsets);
        // The stack's content sits in its box by the stack's alignment on the cross axis.
        double extra = std::max(0.0, cross(size) - c);
        // A row 50 high with a cross size of 40 shifts centred content by 5. Content larger than
        // the box has no extra, so it starts at 0 and overflows at the far side. FirstBaseline
        // shifts nothing, like Top.
        double shift = horizontal ? (vAlign == VAlign::Center ? extra / 2 : vAlign == VAlign::Bottom ? extra : 0)
                                  : (hAlign == HAlign::Center ? extra / 2 : hAlign == HAlign::Trailing ? extra : 0);
        double at = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            Node& child = *n.children[i];
            double crossAt = shift + offsets[i];
            // A spacer spans the full cross length, though it counted as 0 in the cross size.
            if (traitsOf(child).spacer)
                child.place(horizontal ? Rect{at, 0, s[i].width, cross(size)} : Rect{0, at, cross(size), s[i].height});
            else
                child.place(horizontal ? Rect{at, crossAt, s[i].width, s[i].height}
                                       : Rect{crossAt, at, s[i].width, s[i].height});
            at += main(s[i]) + spacing;
        }
    }
};

// Each child is offered the whole size and then aligned by itself, with no sharing between
// siblings.
struct ZStackImpl : ViewImpl {
    Views items;
    Alignment align;
    NodeKind kind() const override { return NodeKind::ZStack; }
    Views children(Node&) const override { return items; }
    HeldViews heldChildren() const override { return {items.data(), items.size()}; }
    bool readsProposedHeight() const override
    {
        return readsHeight([&] {
            return std::any_of(items.begin(), items.end(), [](const View& v) { return v.impl().readsProposedHeight(); });
        });
    }
    void rebuilt(Node& n, const ViewImpl* previous) const override { checkHeightReading(n, previous); }
    HeightReading readsHeight;
    bool measuresLike(const ViewImpl& before, const EnvironmentMap&, Node&) const override
    {
        auto* b = dynamic_cast<const ZStackImpl*>(&before);
        return b && sameAlignment(b->align, align);
    }
    void place(Node& n, Size size) const override
    {
        for (auto& c : n.children)
            c->place(alignIn(c->sizeFor(size), size, align));
    }
};

// Lays out as a ZStack with the default alignment, which Group() leaves as it is; only the
// reported kind differs.
struct GroupImpl : ZStackImpl {
    NodeKind kind() const override { return NodeKind::Group; }
};

} // namespace

static View stack(bool horizontal, double spacing, HAlign h, VAlign va, Views children)
{
    auto v = std::make_shared<StackImpl>();
    v->horizontal = horizontal;
    v->spacing = spacing;
    v->hAlign = h;
    v->vAlign = va;
    v->items = std::move(children);
    return View(v);
}

constexpr double defaultSpacing = 8;
// The alignment a stack doesn't use is passed as Center: rows go by the vertical one, columns by
// the horizontal one. measuresLike() compares both, so the constant keeps the unused one from
// making two stacks differ.
View HStack(Views c) { return stack(true, defaultSpacing, HAlign::Center, VAlign::Center, std::move(c)); }
View HStack(VAlign a, Views c) { return stack(true, defaultSpacing, HAlign::Center, a, std::move(c)); }
View HStack(Spacing s, VAlign a, Views c) { return stack(true, s.value, HAlign::Center, a, std::move(c)); }
View HStack(Spacing s, Views c) { return stack(true, s.value, HAlign::Center, VAlign::Center, std::move(c)); }
View VStack(Views c) { return stack(false, defaultSpacing, HAlign::Center, VAlign::Center, std::move(c)); }
View VStack(HAlign a, Views c) { return stack(false, defaultSpacing, a, VAlign::Center, std::move(c)); }
View VStack(Spacing s, HAlign a, Views c) { return stack(false, s.value, a, VAlign::Center, std::move(c)); }
View VStack(Spacing s, Views c) { return stack(false, s.value, HAlign::Center, VAlign::Center, std::move(c)); }

View ZStack(Views children, Alignment align)
{
    auto v = std::make_shared<ZStackImpl>();
    v->items = std::move(children);
    v->align = align;
    return View(v);
}

View Group(Views children)
{
    auto v = std::make_shared<GroupImpl>();
    v->items = std::move(children);
    return View(v);
}

} // namespace ovra
