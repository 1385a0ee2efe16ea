/*
 * Implements the view modifiers: each call wraps the view in a small implementation object and
 * returns a new `View`, so chained modifiers nest in the order they are written. Layout wrappers
 * adjust the proposal on the way down and the size on the way up, and `place` repeats that
 * arithmetic to position the child. Environment wrappers change an `EnvironmentMap`, a linked
 * chain whose entries can be shared between environments. Effect wrappers write to the node's
 * layer in `render`. Free functions near the middle let other code ask a node about its modifier
 * after checking the node's kind.
 */
#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "ui/Transaction.h"

#include <algorithm>
#include <concepts>
#include <cmath>
#include <cstdint>

namespace ovra {

// A link in a chain that several environments may share. The newest entry is in front, and an
// older entry with the same key stays behind it, shadowed.
struct EnvironmentMap::Entry {
    value_type entry;
    std::uint64_t keys; // a bit for each key set here or behind, so most misses stop at once
    std::shared_ptr<Entry> next;
};

namespace {

// A cheap hash to one of 64 bits. For "font": 4 * 7 + 102 * 3 + 116 = 450, and 450 & 63 = 2, so
// bit 2. Different keys may share a bit; that costs a longer search, not a wrong answer, since
// `find` compares the strings.
std::uint64_t keyBit(const std::string& key)
{
    std::size_t h = key.size() * 7 + (key.empty() ? 0 : std::size_t(key.front()) * 3 + std::size_t(key.back()));
    return std::uint64_t(1) << (h & 63);
}

} // namespace

EnvironmentMap::const_iterator EnvironmentMap::find(const std::string& key) const
{
    std::uint64_t bit = keyBit(key);
    // `keys` covers this entry and all behind it, so a missing bit proves the key is absent from
    // the rest and the walk can end there.
    for (const Entry* e = front_.get(); e && (e->keys & bit); e = e->next.get())
        if (e->entry.first == key)
            return &e->entry;
    return end();
}

// Gives a writable value in an entry that belongs to this environment alone. A value found further
// back, or in a shared entry, is first copied into a new front entry; an unknown key gets an empty
// `any`. Write through the reference before the map is copied, as a copy shares the entry.
std::any& EnvironmentMap::operator[](const std::string& key)
{
    // The front entry is this environment's own while nothing shares it.
    if (front_ && front_.use_count() == 1 && front_->entry.first == key)
        return front_->entry.second;
    const value_type* was = find(key);
    set(key, was ? was->second : std::any());
    return front_->entry.second;
}

void EnvironmentMap::set(const std::string& key, std::any value)
{
    if (front_ && front_.use_count() == 1 && front_->entry.first == key) {
        front_->entry.second = std::move(value);
        return;
    }
    // Worked out before the next statement moves `front_` into the new entry's `next`. Adding in
    // front leaves shared entries untouched, so other environments keep their values.
    std::uint64_t keys = keyBit(key) | (front_ ? front_->keys : 0);
    front_ = std::make_shared<Entry>(Entry{{key, std::move(value)}, keys, std::move(front_)});
}

namespace {

// Offers the child the space less the insets and adds them back to its answer. With 8 on both
// sides, a width of 100 becomes 84 for the child, and a child 50 wide makes the padded view 66.
struct PaddingImpl : Wrap {
    EdgeInsets in;
    NodeKind kind() const override { return NodeKind::Padding; }
    // An unspecified side stays unspecified. A side smaller than its insets becomes 0, not
    // negative, so the padded view can end up larger than what was offered.
    Proposal inner(Proposal p) const
    {
        Proposal q = p;
        if (q.width)
            q.width = std::max(0.0, *q.width - in.leading - in.trailing);
        if (q.height)
            q.height = std::max(0.0, *q.height - in.top - in.bottom);
        return q;
    }
    Size measure(Node& n, Proposal p) const override
    {
        Size s = n.children[0]->sizeFor(inner(p));
        return {s.width + in.leading + in.trailing, s.height + in.top + in.bottom};
    }
    // Compares what this wrapper itself adds to the measurement. A modifier with a new field that
    // affects layout must compare it here too.
    bool measuresLike(const ViewImpl& before, const EnvironmentMap&, Node&) const override
    {
        auto* b = dynamic_cast<const PaddingImpl*>(&before);
        return b && b->in == in;
    }
    void place(Node& n, Size size) const override
    {
        Size inside{std::max(0.0, size.width - in.leading - in.trailing), std::max(0.0, size.height - in.top - in.bottom)};
        Size s = n.children[0]->sizeFor(inside);
        Rect r = alignIn(s, inside, {});
        n.children[0]->place(r.offsetBy(in.leading, in.top));
    }
    // Uses the same inner size and alignment as `place`; if the two differ, the reported baseline
    // no longer matches where the child sits.
    std::optional<double> firstBaseline(Node& n, Size size) const override
    {
        Size inside{std::max(0.0, size.width - in.leading - in.trailing), std::max(0.0, size.height - in.top - in.bottom)};
        Node& c = *n.children[0];
        Size s = c.sizeFor(inside);
        auto b = c.view.impl().firstBaseline(c, s);
        return b ? std::optional<double>(in.top + alignIn(s, inside, {}).y + *b) : std::nullopt;
    }
};

// Two modes in one type. Fixed: `width` and `height` replace the proposal and the child's size
// where set. Flexible: the limits in `f` bound both the proposal handed down and the size
// reported.
struct FrameImpl : Wrap {
    std::optional<double> width, height; // fixed
    bool flexible = false;
    Frame f;
    NodeKind kind() const override { return NodeKind::Frame; }

    // The proposal handed to the child. With limits 100 to 200, an offer of 300 becomes 200 and
    // one of 50 becomes 100. The upper limit is applied last, so it wins if the limits cross.
    static std::optional<double> clampProposal(std::optional<double> p, std::optional<double> lo,
                                               std::optional<double> ideal, std::optional<double> hi)
    {
        if (!p)
            return ideal;
        double v = *p;
        if (lo)
            v = std::max(v, *lo);
        if (hi)
            v = std::min(v, *hi);
        return v;
    }
    // The frame's own length. Offered 300 with a child of 50: a minimum of 100 alone gives 100, a
    // maximum of 200 alone gives 200, as a maximum makes the frame grow towards the offer. With
    // neither limit it is the child's length, unless nothing is proposed and an ideal is set.
    static double side(std::optional<double> p, double child, std::optional<double> lo, std::optional<double> ideal,
                       std::optional<double> hi)
    {
        if (!p && ideal)
            return *ideal;
        double proposed = p.value_or(child);
        double r = child;
        // Here the frame may become smaller than its child: minimum 100, offer 80, child 150 gives
        // max(100, min(150, 80)) = 100.
        if (lo)
            r = std::max(*lo, std::min(r, proposed));
        if (hi)
            r = std::min(*hi, std::max(r, proposed));
        return r;
    }
    Proposal inner(Proposal p) const
    {
        if (!flexible)
            return {width ? width : p.width, height ? height : p.height};
        return {clampProposal(p.width, f.minW, f.idealW, f.maxW),
                clampProposal(p.height, f.minH, f.idealH, f.maxH)};
    }
    bool measuresLike(const ViewImpl& before, const EnvironmentMap&, Node&) const override
    {
        auto* b = dynamic_cast<const FrameImpl*>(&before);
        // Alignment does not change the measured size, but it moves the child and with it the
        // first baseline, so it counts as a difference.
        return b && b->width == width && b->height == height && b->flexible == flexible && b->f.minW == f.minW &&
               b->f.idealW == f.idealW && b->f.maxW == f.maxW && b->f.minH == f.minH && b->f.idealH == f.idealH &&
               b->f.maxH == f.maxH && sameAlignment(b->f.alignment, f.alignment);
    }
    // A fixed height hides the proposed one from the child, so the result cannot depend on it. In
    // flexible mode any height limit brings the proposal into `side`.
    bool readsProposedHeight() const override
    {
        if (!flexible)
            return !height && Wrap::readsProposedHeight();
        return f.minH || f.idealH || f.maxH || Wrap::readsProposedHeight();
    }
    Size measure(Node& n, Proposal p) const override
    {
        Size c = n.children[0]->sizeFor(inner(p));
        if (!flexible)
            return {width.value_or(c.width), height.value_or(c.height)};
        return {side(p.width, c.width, f.minW, f.idealW, f.maxW),
                side(p.height, c.height, f.minH, f.idealH, f.maxH)};
    }
    void place(Node& n, Size size) const override
    {
        // The size is known by now, so the ideal is left out: `clampProposal` would use it just
        // for an unspecified side. `firstBaseline` builds the same proposal and has to stay in
        // step.
        Proposal p = flexible ? Proposal{clampProposal(size.width, f.minW, {}, f.maxW),
                                         clampProposal(size.height, f.minH, {}, f.maxH)}
                              : Proposal(size);
        Size c = n.children[0]->sizeFor(p);
        n.children[0]->place(alignIn(c, size, f.alignment));
    }
    std::optional<double> firstBaseline(Node& n, Size size) const override
    {
        Proposal p = flexible ? Proposal{clampProposal(size.width, f.minW, {}, f.maxW),
                                         clampProposal(size.height, f.minH, {}, f.maxH)}
                              : Proposal(size);
        Node& child = *n.children[0];
        Size c = child.sizeFor(p);
        auto b = child.view.impl().firstBaseline(child, c);
        return b ? std::optional<double>(alignIn(c, size, f.alignment).y + *b) : std::nullopt;
    }
};

// Drops the proposal on the chosen axes, so the child answers with the length it wants there.
struct FixedSizeImpl : Wrap {
    bool h, v;
    NodeKind kind() const override { return NodeKind::FixedSize; }
    Proposal inner(Proposal p) const { return {h ? std::nullopt : p.width, v ? std::nullopt : p.height}; }
    bool readsProposedHeight() const override { return !v && Wrap::readsProposedHeight(); }
    Size measure(Node& n, Proposal p) const override { return n.children[0]->sizeFor(inner(p)); }
    bool measuresLike(const ViewImpl& before, const EnvironmentMap&, Node&) const override
    {
        auto* b = dynamic_cast<const FixedSizeImpl*>(&before);
        return b && b->h == h && b->v == v;
    }
    void place(Node& n, Size size) const override
    {
        // Measured with the same axes dropped as in `measure`, so the child keeps its own length
        // even if the frame is smaller, and then reaches past it.
        Size c = n.children[0]->sizeFor(inner(Proposal(size)));
        n.children[0]->place(alignIn(c, size, {}));
    }
};

struct PriorityImpl : Wrap {
    double value;
    NodeKind kind() const override { return NodeKind::LayoutPriority; }
    double priority(const Node&) const override { return value; }
};

struct GuideImpl : Wrap {
    int axis;
    std::function<double(Size)> fn;
    NodeKind kind() const override { return NodeKind::AlignmentGuide; }
    double alignmentGuide(const Node& n, int a, Size s) const override
    {
        // Answers for its own axis, 0 horizontal or 1 vertical, and leaves the other to the
        // wrapped view. Negative results become 0.
        return a == axis ? std::max(0.0, fn(s)) : Wrap::alignmentGuide(n, a, s);
    }
};

// A decoration behind or in front of the main view, given the main view's size.
struct DecorationImpl : Wrap {
    // Laid out in the main view's space and left out of `measure`, so a large decoration overflows
    // without changing the layout around it.
    View decoration;
    bool front;
    Alignment align;
    NodeKind kind() const override { return front ? NodeKind::Overlay : NodeKind::Background; }
    // The order follows depth, so the main view is child 0 under an overlay and child 1 over a
    // background. `mainOf`, `place`, `priority` and `layoutValueOf` depend on these positions.
    Views children(Node&) const override { return front ? Views{child, decoration} : Views{decoration, child}; }
    HeldViews heldChildren() const override { return {}; }
    Node& mainOf(Node& n) const { return *n.children[front ? 0 : 1]; }
    Size measure(Node& n, Proposal p) const override { return mainOf(n).sizeFor(p); }
    bool measuresLike(const ViewImpl& before, const EnvironmentMap&, Node&) const override
    {
        auto* b = dynamic_cast<const DecorationImpl*>(&before);
        return b && b->front == front && sameAlignment(b->align, align);
    }
    void place(Node& n, Size size) const override
    {
        Node& m = mainOf(n);
        m.place(alignIn(m.sizeFor(size), size, {}));
        Node& d = *n.children[front ? 1 : 0];
        d.place(alignIn(d.sizeFor(size), size, align));
    }
    // Taken from the main view, so adding a background or overlay does not lose a layout priority
    // set inside.
    double priority(const Node& n) const override
    {
        const Node& m = *n.children[front ? 0 : 1];
        return m.view.impl().priority(m);
    }
    std::optional<double> firstBaseline(Node& n, Size size) const override
    {
        Node& m = mainOf(n);
        Size s = m.sizeFor(size);
        auto b = m.view.impl().firstBaseline(m, s);
        return b ? std::optional<double>(alignIn(s, size, {}).y + *b) : std::nullopt;
    }
};

struct MatchedGeometryImpl : Wrap {
    std::string key; // space + "\n" + id
    NodeKind kind() const override { return NodeKind::MatchedGeometry; }
};

struct LayoutValueImpl : Wrap {
    std::string key;
    std::any value;
    NodeKind kind() const override { return NodeKind::LayoutValue; }
};

// Changes one environment key in one of three ways: `fn` edits the value in place, `orWithAbove`
// combines a flag with the inherited one, and otherwise `value` replaces what was there.
struct EnvImpl : Wrap {
    std::string key;
    std::any value;
    EnvironmentValueEquals equals = nullptr; // none: values that can't be compared
    bool orWithAbove = false; // a flag set when it is set here or above (disabled)
    std::function<void(std::any&)> fn; // a change of its own, which nothing compares
    NodeKind kind() const override { return NodeKind::Environment; }
    bool transformsEnvironment() const override { return true; }
    bool transformsEnvironmentLike(const ViewImpl& before) const override
    {
        // A callback or a value without an equality function can't be shown to be unchanged, so it
        // is reported as different.
        if (fn || !equals || before.kind() != NodeKind::Environment)
            return false;
        const auto& b = static_cast<const EnvImpl&>(before);
        return !b.fn && b.orWithAbove == orWithAbove && b.key == key && equals(value, b.value);
    }
    void transformEnvironment(EnvironmentMap& env) const override
    {
        // `env[key]` gives this environment a copy of the inherited value, so the callback's edit
        // does not reach the views above. The `any` is empty if the key was never set.
        if (fn) {
            fn(env[key]);
        } else if (orWithAbove) {
            std::any& flag = env[key];
            // `any_cast` throws for another type, so whatever is stored under such a key must be a
            // `bool`. Example: `disabled(false)` inside `disabled(true)` gives true || false, so
            // the content stays disabled.
            bool above = flag.has_value() && std::any_cast<bool>(flag);
            flag = above || std::any_cast<bool>(value);
        } else {
            env.set(key, value);
        }
    }
};

struct SpaceImpl : Wrap {
    std::string name;
    NodeKind kind() const override { return NodeKind::CoordinateSpace; }
};

// What one effect modifier asks of its layer or of hit testing. Unset optionals for opacity, blur,
// brightness, saturation and blend are skipped in `render`, while the transform and `hidden` are
// compared with the layer each time.
struct Effect {
    std::optional<double> opacity;
    Transform3D transform;
    std::optional<UnitPoint> anchor; // the transform applies about this point instead of the centre
    std::function<Path(Rect)> clip;
    bool clipBounds = false;
    std::optional<double> cornerRadius;
    std::optional<std::tuple<Color, double, Point>> shadow;
    std::optional<double> blur;
    std::optional<double> brightness, saturation;
    bool blurExtendsEdges = false;
    std::optional<BlendMode> blend;
    bool hidden = false;
    bool group = false;
    bool noHitTesting = false;
    std::shared_ptr<const ContentShape> contentShape;
    bool leavesLayer = false; // changes nothing on the layer (input only, or not hidden)
};

struct EffectImpl : Wrap {
    Effect e;
    View maskView;
    bool hasMask = false;
    NodeKind kind() const override { return NodeKind::Effect; }
    Views children(Node&) const override { return hasMask ? Views{child, maskView} : Views{child}; }
    // The single stored child can be handed out in place as a pointer and a count; with a mask
    // there are two views in separate members, so none is held.
    HeldViews heldChildren() const override { return hasMask ? HeldViews{} : HeldViews{&child, 1}; }
    Size measure(Node& n, Proposal p) const override { return n.children[0]->sizeFor(p); }
    // Layers transform about their centre; another anchor moves the transform's origin there.
    Transform3D transformAt(Size size) const
    {
        if (!e.anchor)
            return e.transform;
        // Example: size 100 x 40 with anchor (0, 0) gives dx = -50 and dy = -20. The content is
        // moved by (50, 20), transformed and moved back, so its top left corner stays where it is.
        double dx = (e.anchor->x - 0.5) * size.width, dy = (e.anchor->y - 0.5) * size.height;
        return Transform3D::translation(-dx, -dy).concat(e.transform).concat(Transform3D::translation(dx, dy));
    }
    void place(Node& n, Size size) const override
    {
        // The mask view, when there is one, is offered the same size as the content and aligned
        // the same way, so the two line up.
        for (auto& c : n.children)
            c->place(alignIn(c->sizeFor(size), size, {}));
    }
    void render(Node& n) const override
    {
        if (n.sharedLayer)
            return; // the parent's layer, which this effect leaves as it is
        Layer& l = *n.layer;
        // Setters run when the value differs, so rendering again with the same effect leaves these
        // layer properties alone.
        if (e.opacity && l.opacity() != *e.opacity)
            l.setOpacity(*e.opacity);
        Transform3D t = transformAt(n.frame.size());
        if (!(l.transform() == t))
            l.setTransform(t);
        if (e.hidden != l.isHidden())
            l.setHidden(e.hidden);
        // A corner radius needs masking as well, so the value written keeps it on when just a
        // radius is set.
        if (e.clipBounds != l.masksToBounds())
            l.setMasksToBounds(e.clipBounds || e.cornerRadius.has_value());
        if (e.cornerRadius) {
            l.setMasksToBounds(true);
            if (l.cornerRadius() != *e.cornerRadius)
                l.setCornerRadius(*e.cornerRadius);
        }
        if (e.shadow) {
            auto& [c, radius, offset] = *e.shadow;
            l.setShadow(c.opacity(1), c.alpha, radius, offset);
        }
        if (e.blur && l.blurRadius() != *e.blur)
            l.setBlurRadius(*e.blur);
        if (e.brightness && l.brightness() != *e.brightness)
            l.setBrightness(*e.brightness);
        if (e.saturation && l.saturation() != *e.saturation)
            l.setSaturation(*e.saturation);
        l.setBlurExtendsEdges(e.blurExtendsEdges);
        if (e.blend && l.blendMode() != *e.blend)
            l.setBlendMode(*e.blend);
        if (e.clip) {
            // A new mask only when the size changes.
            auto* last = std::any_cast<Size>(&n.runtime);
            // `n.runtime` remembers the size the mask was built for. A layer that has no mask gets
            // one even if the size is the same.
            if (!last || !(*last == n.frame.size()) || !l.mask()) {
                n.runtime = n.frame.size();
                l.setMask(ShapeLayerHolder::make(e.clip({0, 0, n.frame.width, n.frame.height})));
            }
        } else if (!hasMask && l.mask()) {
            // The clip shape went (the node now clips another way, or not at all).
            n.runtime.reset();
            l.setMask(nullptr);
        }
        if (hasMask && n.children.size() > 1) {
            // The mask view is rendered as an ordinary child with its own layer. That layer is
            // taken out of its superlayer before it becomes the mask, so it shapes the content
            // instead of being drawn beside it.
            LayerRef ml = n.children[1]->layer;
            if (ml && l.mask() != ml) {
                ml->removeFromSuperlayer();
                l.setMask(ml);
            }
        }
    }
    // Declared ahead of its definition, which needs `ui/ShapeLayer.h`, included further down.
    struct ShapeLayerHolder {
        static LayerRef make(const Path& p);
    };
};

} // namespace

} // namespace ovra

#include "ui/ShapeLayer.h"

namespace ovra {
namespace {
LayerRef EffectImpl::ShapeLayerHolder::make(const Path& p)
{
    auto s = ShapeLayer::make();
    Rect b = p.boundingRect();
    // The frame starts at the origin and reaches the path's far corner, so path coordinates are
    // also layer coordinates. A path spanning x from 10 to 60 gets a layer 60 wide and is not
    // shifted by 10.
    s->setFrame({0, 0, b.maxX(), b.maxY()});
    s->setPath(p);
    // An opaque fill, as a mask shows the content where the mask itself is opaque.
    s->setFillColor(Color::black());
    return s;
}

// Adds a new wrapper for each call instead of merging into an existing effect, so `offset` then
// `scaleEffect` gives two nested nodes. `set` runs before this returns, which is why callers may
// capture by reference.
View effect(const View& child, const std::function<void(Effect&)>& set)
{
    auto v = std::make_shared<EffectImpl>();
    v->child = child;
    set(v->e);
    return View(v);
}

// Passing null for `equals` marks the value as not comparable, so it counts as changed whenever
// the modifier is rebuilt.
View env(const View& child, std::string key, std::any value, EnvironmentValueEquals equals)
{
    auto v = std::make_shared<EnvImpl>();
    v->child = child;
    v->key = std::move(key);
    v->value = std::move(value);
    v->equals = equals;
    return View(v);
}

// A value of a type with `==`: rebuilt with an equal one, the views kept inside see no change.
template <class T>
View env(const View& child, std::string key, T value)
{
    static_assert(std::equality_comparable<T>, "a modifier's environment value compares, or kept views rebuild");
    // The value is stored as exactly `T`, and `any_cast` has to name that same type: a line limit
    // is read as `std::optional<int>`, not `int`.
    return env(child, std::move(key), std::any(std::move(value)), environmentValueEquals<T>());
}
} // namespace

// Looks through one plain environment modifier and returns the view inside it. For a callback, a
// combining flag or another kind of view it returns null and leaves both outputs unset. The
// pointers lead into `impl` and last as long as it does.
const ViewImpl* environmentModifier(const ViewImpl& impl, const std::string** key, const std::any** value)
{
    auto* e = dynamic_cast<const EnvImpl*>(&impl);
    if (!e || e->fn || e->orWithAbove)
        return nullptr;
    *key = &e->key;
    *value = &e->value;
    return &e->child.impl();
}

// True when the effect would write nothing to a layer, so the node can do with its parent's. A
// mask needs a layer of its own, so it rules this out.
bool effectLeavesLayerAlone(const Node& n)
{
    if (n.kind != NodeKind::Effect)
        return false;
    auto& v = static_cast<const EffectImpl&>(n.view.impl());
    return v.e.leavesLayer && !v.hasMask;
}

// Hidden views refuse the pointer as well as those that turned hit testing off.
bool effectHidesHits(const Node& n)
{
    if (n.kind != NodeKind::Effect)
        return false;
    auto& e = static_cast<const EffectImpl&>(n.view.impl()).e;
    return e.noHitTesting || e.hidden;
}

// Null when the node is no effect or has no content shape. The effect keeps ownership, so the
// pointer must not outlive the node's view.
const ContentShape* contentShapeOf(const Node& n)
{
    if (n.kind != NodeKind::Effect)
        return nullptr;
    return static_cast<const EffectImpl&>(n.view.impl()).e.contentShape.get();
}

const std::string* coordinateSpaceNameOf(const Node& n)
{
    if (n.kind != NodeKind::CoordinateSpace)
        return nullptr;
    return &static_cast<const SpaceImpl&>(n.view.impl()).name;
}

View View::coordinateSpace(std::string name) const
{
    auto v = std::make_shared<SpaceImpl>();
    v->child = *this;
    v->name = std::move(name);
    return View(v);
}

View View::buttonStyle(ButtonStyle style) const { return env(*this, "buttonStyle", std::move(style)); }

View View::padding(double all) const { return padding(EdgeInsets{all, all, all, all}); }
View View::padding(Edge edges, double a) const
{
    // The insets go top, leading, bottom, trailing. A padding of 8 on `Edge::Top` alone gives {8,
    // 0, 0, 0}.
    return padding(EdgeInsets{contains(edges, Edge::Top) ? a : 0, contains(edges, Edge::Leading) ? a : 0,
                              contains(edges, Edge::Bottom) ? a : 0, contains(edges, Edge::Trailing) ? a : 0});
}
View View::padding(EdgeInsets insets) const
{
    auto v = std::make_shared<PaddingImpl>();
    v->child = *this;
    v->in = insets;
    return View(v);
}

View View::frame(std::optional<double> width, std::optional<double> height, Alignment a) const
{
    auto v = std::make_shared<FrameImpl>();
    v->child = *this;
    v->width = width;
    v->height = height;
    v->f.alignment = a;
    return View(v);
}

View View::frame(Frame f) const
{
    auto v = std::make_shared<FrameImpl>();
    v->child = *this;
    // Selects the limits in `f`; the fixed `width` and `height` stay unset and are not read in
    // this mode.
    v->flexible = true;
    v->f = f;
    return View(v);
}

View View::fixedSize(bool horizontal, bool vertical) const
{
    auto v = std::make_shared<FixedSizeImpl>();
    v->child = *this;
    v->h = horizontal;
    v->v = vertical;
    return View(v);
}

View View::layoutPriority(double p) const
{
    auto v = std::make_shared<PriorityImpl>();
    v->child = *this;
    v->value = p;
    return View(v);
}

// The guide is stored for the horizontal axis as a whole, so which `HAlign` is passed makes no
// difference; the overload is chosen by its type.
View View::alignmentGuide(HAlign, std::function<double(Size)> value) const
{
    auto v = std::make_shared<GuideImpl>();
    v->child = *this;
    v->axis = 0;
    v->fn = std::move(value);
    return View(v);
}

View View::alignmentGuide(VAlign, std::function<double(Size)> value) const
{
    auto v = std::make_shared<GuideImpl>();
    v->child = *this;
    v->axis = 1;
    v->fn = std::move(value);
    return View(v);
}

static View decorate(const View& main, View deco, bool front, Alignment a)
{
    auto v = std::make_shared<DecorationImpl>();
    v->child = main;
    v->decoration = std::move(deco);
    v->front = front;
    v->align = a;
    return View(v);
}
View View::overlay(View v, Alignment a) const { return decorate(*this, std::move(v), true, a); }
View View::background(View v, Alignment a) const { return decorate(*this, std::move(v), false, a); }
View View::background(Color c) const { return background(Rectangle(c)); }

View View::foreground(Paint p) const { return env(*this, "foreground", p); }
View View::font(Font f) const { return env(*this, "font", f); }
View View::multilineAlignment(HAlign a) const { return env(*this, "multilineAlignment", a); }
View View::lineLimit(std::optional<int> lines) const { return env(*this, "lineLimit", lines); }
View View::layoutValue(const std::string& key, std::any value) const
{
    auto v = std::make_shared<LayoutValueImpl>();
    v->child = *this;
    v->key = key;
    v->value = std::move(value);
    return View(v);
}

View View::matchedGeometry(std::string id, std::string space) const
{
    auto v = std::make_shared<MatchedGeometryImpl>();
    v->child = *this;
    // The newline keeps space and id apart: id "title" in space "cards" becomes "cards\ntitle",
    // and the same id in another space is another key.
    v->key = space + "\n" + id;
    return View(v);
}

// Does not check the kind, so call it just for a `MatchedGeometry` node.
const std::string& matchedGeometryKey(const Node& n) { return static_cast<const MatchedGeometryImpl&>(n.view.impl()).key; }

const std::any* layoutValueOf(const Node& n, const std::string& key)
{
    // Down through the modifiers around the content (a background's or overlay's main view), not
    // into containers.
    for (const Node* x = &n; x && !x->children.empty();) {
        if (x->kind == NodeKind::LayoutValue) {
            auto& v = static_cast<const LayoutValueImpl&>(x->view.impl());
            if (v.key == key)
                return &v.value;
        }
        // A container's children are separate items of its own layout; a value set on one of them
        // must not be taken for the container's.
        switch (x->kind) {
        case NodeKind::HStack: case NodeKind::VStack: case NodeKind::ZStack: case NodeKind::Group:
        case NodeKind::CustomLayout: case NodeKind::LazyStack: case NodeKind::LazyGrid: case NodeKind::Grid:
        case NodeKind::GridRow: case NodeKind::Scroll: case NodeKind::ViewThatFits:
            return nullptr;
        default: break;
        }
        // A background's main view is child 1, the decoration being child 0; for an overlay and
        // the other wrappers it is child 0.
        x = x->children[x->kind == NodeKind::Background && x->children.size() > 1 ? 1 : 0].get();
    }
    return nullptr;
}

View View::characterLimit(size_t characters) const
{
    // Wrapped in an `optional` before it is stored, so code that reads the key has to ask for
    // `std::optional<size_t>`.
    return env(*this, "characterLimit", std::optional<size_t>(characters));
}
View View::tracking(double points) const { return env(*this, "tracking", points); }
View View::minimumScaleFactor(double scale) const { return env(*this, "minimumScale", scale); }
View View::textCase(TextCase c) const { return env(*this, "textCase", c); }
View View::truncationMode(Truncation t) const { return env(*this, "truncation", t); }
View View::lineSpacing(double points) const { return env(*this, "lineSpacing", points); }
View View::underline(bool on, std::optional<Color> color) const
{
    return env(*this, "underline", TextDecoration{on, color});
}
View View::strikethrough(bool on, std::optional<Color> color) const
{
    return env(*this, "strikethrough", TextDecoration{on, color});
}
View View::disabled(bool d) const
{
    auto v = std::make_shared<EnvImpl>();
    v->child = *this;
    v->key = "disabled";
    v->value = d;
    v->equals = environmentValueEquals<bool>();
    // Makes the flag add to the one above instead of replacing it, so `disabled(false)` can't
    // enable content that an outer view disabled.
    v->orWithAbove = true;
    return View(v);
}
View View::environment(const std::string& key, std::any value) const { return env(*this, key, std::move(value), nullptr); }
View View::environment(const std::string& key, std::any value, EnvironmentValueEquals equals) const
{
    return env(*this, key, std::move(value), equals);
}
// The callback can't be compared, so a rebuilt modifier of this kind is treated as a change. It
// must cope with an empty `any`, which it gets when nothing above set the key.
View View::transformEnvironment(const std::string& key, std::function<void(std::any&)> fn) const
{
    auto v = std::make_shared<EnvImpl>();
    v->child = *this;
    v->key = key;
    v->fn = std::move(fn);
    return View(v);
}

View View::opacity(double o) const { return effect(*this, [o](Effect& e) { e.opacity = o; }); }
View View::offset(double x, double y) const
{
    return effect(*this, [x, y](Effect& e) { e.transform = Transform3D::translation(x, y); });
}
View View::scaleEffect(double s) const { return scaleEffect(s, s); }
View View::scaleEffect(double sx, double sy) const
{
    return effect(*this, [sx, sy](Effect& e) { e.transform = Transform3D::scale(sx, sy); });
}
View View::scaleEffect(double s, UnitPoint anchor) const { return scaleEffect(s, s, anchor); }
View View::scaleEffect(double sx, double sy, UnitPoint anchor) const
{
    return effect(*this, [=](Effect& e) {
        e.transform = Transform3D::scale(sx, sy);
        e.anchor = anchor;
    });
}
View View::rotationEffect(double r) const
{
    return effect(*this, [r](Effect& e) { e.transform = Transform3D::rotation(r, 0, 0, 1); });
}
View View::rotation3DEffect(double r, double x, double y, double z, double perspective) const
{
    return effect(*this, [=](Effect& e) {
        // Seen from a distance of 1 / perspective points.
        e.transform = Transform3D::rotation(r, x, y, z).concat(Transform3D::perspective(1 / perspective));
    });
}
View View::clipShape(std::function<Path(Rect)> shape) const
{
    return effect(*this, [&](Effect& e) { e.clip = shape; });
}
View View::clipped() const { return effect(*this, [](Effect& e) { e.clipBounds = true; }); }
View View::cornerRadius(double r) const { return effect(*this, [r](Effect& e) { e.cornerRadius = r; }); }
View View::shadow(Color c, double radius, double x, double y) const
{
    return effect(*this, [=](Effect& e) { e.shadow = std::tuple{c, radius, Point{x, y}}; });
}
View View::blur(double radius) const { return effect(*this, [radius](Effect& e) { e.blur = radius; }); }
View View::brightness(double amount) const { return effect(*this, [amount](Effect& e) { e.brightness = amount; }); }
View View::saturation(double amount) const { return effect(*this, [amount](Effect& e) { e.saturation = amount; }); }
View View::blur(double radius, BlurEdges edges) const
{
    return effect(*this, [radius, edges](Effect& e) {
        e.blur = radius;
        e.blurExtendsEdges = edges == BlurEdges::Extend;
    });
}
View View::mask(View m) const
{
    // Built by hand because `effect` fills in just the `Effect`, while the mask view and its flag
    // are members of the wrapper around it.
    auto v = std::make_shared<EffectImpl>();
    v->child = *this;
    v->maskView = std::move(m);
    v->hasMask = true;
    return View(v);
}
View View::blendMode(BlendMode m) const { return effect(*this, [m](Effect& e) { e.blend = m; }); }
View View::compositingGroup() const { return effect(*this, [](Effect& e) { e.group = true; e.opacity = 1; }); }
View View::contentShape(std::function<Path(Rect)> shape) const
{
    return effect(*this, [&](Effect& e) {
        // An empty function gives a null shape, so `contentShapeOf` reports none for this node.
        e.contentShape = shape ? std::make_shared<const ContentShape>(shape) : nullptr;
        e.leavesLayer = true;
    });
}
View View::hidden(bool h) const
{
    return effect(*this, [h](Effect& e) {
        e.hidden = h;
        // `hidden(false)` asks nothing of the layer, so it needs none of its own; `hidden(true)`
        // has to set the layer's flag.
        e.leavesLayer = !h;
    });
}
View View::allowsHitTesting(bool on) const
{
    return effect(*this, [on](Effect& e) {
        e.noHitTesting = !on;
        // Concerns input alone, so the node can draw into its parent's layer.
        e.leavesLayer = true;
    });
}

} // namespace ovra
