/*
 * Gives views their default layout, the helpers that let several nodes draw into one layer, and
 * the basic views: text, shapes, symbols, images, canvases, spacers and containers that build or
 * choose content by size. The free functions fill in a ViewImpl and wrap it in a View; a Node
 * joins that view to its layer, children, environment and frame. Parents ask children for a size
 * through sizeFor, place then hands each child a rectangle, and render carries the outcome to the
 * layer. What must last between calls sits in the node's runtime slot, whose type each impl picks,
 * so a failed any_cast there means nothing has been stored yet.
 */
#include "ui/views/Node.h"
#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "platform/Log.h"
#include "ui/AsyncCanvas.h"
#include "ui/Canvas.h"
#include "ui/Image.h"
#include "ui/ShapeLayer.h"
#include "ui/SymbolImage.h"
#include "ui/TextLayer.h"
#include "ui/Window.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

namespace ovra {

// An infinite axis offers endless room. It differs from an unset one, which asks a text or an
// image for its natural size.
Proposal Proposal::infinity() { return {ovra::infinity, ovra::infinity}; }

// Width and height are taken apart from each other, so children of 40 by 10 and 20 by 30 give 40
// by 30, a size neither has. Without children the default Size comes back.
Size ViewImpl::measure(Node& node, Proposal p) const
{
    // One child: its size; several: the largest of each (a depth stack).
    Size s;
    for (auto& c : node.children) {
        Size cs = c->sizeFor(p);
        s.width = std::max(s.width, cs.width);
        s.height = std::max(s.height, cs.height);
    }
    return s;
}

// Each child is sized again with the final size as its proposal, then centred. One larger than the
// box gets a negative origin and overhangs evenly on both sides.
void ViewImpl::place(Node& node, Size size) const
{
    for (auto& c : node.children)
        c->place(alignIn(c->sizeFor(size), size, Alignment::center()));
}

// Only the first child counts. Its baseline is shifted by the y that place gives it: a child 20
// high in a box of 50 sits at 15, so a baseline of 14 becomes 29. The alignment here must stay the
// same as in place, or text would line up where it isn't drawn.
std::optional<double> ViewImpl::firstBaseline(Node& node, Size size) const
{
    if (node.children.empty())
        return std::nullopt;
    Node& c = *node.children[0];
    Size cs = c.sizeFor(size);
    auto b = c.view.impl().firstBaseline(c, cs);
    if (!b)
        return std::nullopt;
    return alignIn(cs, size, Alignment::center()).y + *b;
}

bool drawsIntoParentLayer(const Node& n)
{
    // The parent must have a layer to lend, and the two hosting kinds don't lend theirs even when
    // they have one.
    const Node* p = n.parent;
    if (!p || !p->layer || p->kind == NodeKind::IsolatedHost || p->kind == NodeKind::HostedLayer)
        return false;
    if (p->kind == NodeKind::Effect && p->children.size() != 1)
        return false; // the second child is a mask
    if ((p->kind == NodeKind::LazyStack || p->kind == NodeKind::LazyGrid) && hidesRowsAway(*p))
        return false;
    // A kind must be listed to qualify; the default refuses. Text, shapes, symbols, images and
    // canvases stay out because their render writes to n.layer as theirs alone, so adding one here
    // would let it overwrite its parent's layer.
    switch (n.kind) {
    case NodeKind::Id: case NodeKind::HStack: case NodeKind::VStack: case NodeKind::ZStack: case NodeKind::Group:
    case NodeKind::GeometryReader: case NodeKind::CustomLayout: case NodeKind::Padding: case NodeKind::Frame:
    case NodeKind::FixedSize: case NodeKind::LayoutPriority: case NodeKind::AlignmentGuide: case NodeKind::Overlay:
    case NodeKind::Background: case NodeKind::Environment: case NodeKind::Component: case NodeKind::Reaction:
    case NodeKind::Preference: case NodeKind::PreferenceReader: case NodeKind::Animation: case NodeKind::LazyStack:
    case NodeKind::LazyGrid: case NodeKind::Timeline: case NodeKind::ViewThatFits: case NodeKind::Accessibility:
    case NodeKind::CoordinateSpace: case NodeKind::Focus: case NodeKind::LayoutValue: case NodeKind::Grid:
    case NodeKind::GridRow: case NodeKind::GridCell: case NodeKind::Gesture: case NodeKind::Button: case NodeKind::Memo:
        break;
    case NodeKind::Effect:
        if (!effectLeavesLayerAlone(n))
            return false;
        break;
    default: return false;
    }
    return true;
}

// Finds the layers that stand for a node, in child order. A node that shares a layer answers with
// those of its children, gathered recursively, because its n.layer also serves others.
std::vector<LayerRef> ownLayersOf(const Node& n)
{
    if (!n.layer)
        return {};
    if (!n.sharedLayer)
        return {n.layer};
    std::vector<LayerRef> out;
    for (auto& c : n.children) {
        auto sub = ownLayersOf(*c);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

// Lays the layers found under n into the given layer in child order, starting at index, and leaves
// index just past the last one. Each node notes where its run began, its length and its two ends,
// so that a later call can step over the whole subtree. Only the ends are compared, so sharedPut
// must be false after a change in the middle of a run.
void putSharedLayers(Node& n, Layer& into, size_t& index)
{
    // Unchanged since they were put, from the same place, and still there (a layer fading out as
    // its node went may lie among them): they are where they were.
    const auto& subs = into.sublayers();
    // With start 2 and span 3 this compares places 2 and 4, then moves index to 5. The bound is
    // tested before subs is read, and an empty run is let through first because span - 1 would
    // wrap around.
    if (n.sharedPut && n.sharedStart == index && index + n.sharedSpan <= subs.size() &&
        (n.sharedSpan == 0 ||
         (subs[index].get() == n.sharedFirst && subs[index + n.sharedSpan - 1].get() == n.sharedLast))) {
        index += n.sharedSpan;
        return;
    }
    size_t start = index;
    for (auto& child : n.children) {
        Node& c = *child;
        // A sharing child has no layer to insert; its descendants' layers take the next places in
        // the same run, through the same index.
        if (c.sharedLayer) {
            putSharedLayers(c, into, index);
            continue;
        }
        // A mask lives on its owner, not among the sublayers.
        if (!c.layer || (c.layer->superlayer() && c.layer->superlayer() != &into) || into.mask() == c.layer)
            continue;
        // Reached for a layer that is free or already in this parent; one held by another
        // superlayer was passed over and takes no place. A layer that already stands at its index
        // is left alone, so an unchanged order causes no edits.
        if (index >= subs.size() || subs[index] != c.layer)
            into.insertSublayer(c.layer, index);
        ++index;
    }
    n.sharedStart = std::uint32_t(start);
    n.sharedSpan = std::uint32_t(index - start);
    // Compared by address on the next call. An empty run has no ends to remember.
    n.sharedFirst = n.sharedSpan ? subs[start].get() : nullptr;
    n.sharedLast = n.sharedSpan ? subs[index - 1].get() : nullptr;
    n.sharedPut = true;
}

// A node without a baseline counts as resting on its bottom edge, so one 24 high answers 24.
double firstBaselineOf(Node& n, Size size) { return n.baselineFor(size).value_or(size.height); }

// Sets the flag when a stale node's view goes from ignoring the proposed height to reading it,
// since an answer given under one height no longer holds for another. The opposite change, or the
// same impl again, leaves the flag as it was; nothing here clears it.
void checkHeightReading(Node& n, const ViewImpl* previous)
{
    if (n.layoutStale && previous && previous != &n.view.impl() && !previous->readsProposedHeight() &&
        n.view.impl().readsProposedHeight())
        n.answersDropped = true;
}

// The result is in the box's own coordinates. A child 30 wide in a box of 100 gets x 70 when
// trailing and 35 when centred. Nothing is clamped: a child 120 wide is centred at -10.
// FirstBaseline acts as Top, because no baseline is known here.
Rect alignIn(Size child, Size box, Alignment a)
{
    double x = a.horizontal == HAlign::Leading ? 0
               : a.horizontal == HAlign::Trailing ? box.width - child.width
                                                   : (box.width - child.width) / 2;
    double y = a.vertical == VAlign::Top || a.vertical == VAlign::FirstBaseline ? 0
               : a.vertical == VAlign::Bottom ? box.height - child.height
                                              : (box.height - child.height) / 2;
    return {x, y, child.width, child.height};
}

namespace {

struct EmptyImpl : ViewImpl {
    NodeKind kind() const override { return NodeKind::Empty; }
    Size measure(Node&, Proposal) const override { return {}; }
    bool readsProposedHeight() const override { return false; }
    LayerRef makeLayer() const override { return nullptr; } // draws nothing, holds nothing
};

// Names its child and otherwise stands aside. Size and placement come from the ViewImpl defaults
// for one child, while priority and the spacer answers are passed through, so a Spacer with an id
// still counts as a spacer.
struct IdImpl : ViewImpl {
    View child;
    std::string id;
    NodeKind kind() const override { return NodeKind::Id; }
    const std::string* explicitId() const override { return &id; }
    Views children(Node&) const override { return {child}; }
    // Points at the member itself, so it holds good only while this impl lives; children() hands
    // out a copy instead.
    HeldViews heldChildren() const override { return {&child, 1}; }
    bool readsProposedHeight() const override { return readsHeight([&] { return child.impl().readsProposedHeight(); }); }
    void rebuilt(Node& n, const ViewImpl* previous) const override { checkHeightReading(n, previous); }
    HeightReading readsHeight;
    // Asks the built child node, since priority takes a node; until that child exists the answer
    // is 0.
    double priority(const Node& n) const override
    {
        return n.children.empty() ? 0 : n.children[0]->view.impl().priority(*n.children[0]);
    }
    bool isSpacer() const override { return child.impl().isSpacer(); }
    std::optional<double> spacerMin() const override { return child.impl().spacerMin(); }
};

// A subtree kept while its key is equal: the node keeps the view it was built from.
struct MemoImpl : Wrap {
    EquatableValue key;
    NodeKind kind() const override { return NodeKind::Memo; }
    // The child's id shows through, so wrapping a view in equatable doesn't hide the id it was
    // given.
    const std::string* explicitId() const override { return child.impl().explicitId(); }
    bool keeps(const ViewImpl& built) const override
    {
        // The kind is checked before the static_cast, as a view of another type has no key to
        // read. This relies on no other impl reporting NodeKind::Memo.
        auto* b = built.kind() == NodeKind::Memo ? static_cast<const MemoImpl*>(&built) : nullptr;
        return b && b->key == key;
    }
};

// The value a key holds in an environment, when it holds one of type T.
template <class T>
const T* valueAt(const EnvironmentMap* env, const std::string& key)
{
    if (!env)
        return nullptr;
    // The cast needs the exact stored type: an int under the key isn't found as a double. A
    // missing map, a missing key and a wrong type all end in null. The pointer leads into the map
    // and must not outlive its entry.
    auto it = env->find(key);
    return it != env->end() ? std::any_cast<T>(&it->second) : nullptr;
}

// Returns a copy, which may outlive the map. The fallback is built by the caller even when a value
// is found, so textStyleIn fetches the costlier font and paint through valueAt.
template <class T>
T valueIn(const EnvironmentMap* env, const std::string& key, T fallback)
{
    const T* p = valueAt<T>(env, key);
    return p ? *p : fallback;
}

// The keys a text's style reads, made once: each style is read with eleven lookups, and the
// defaults (a font, a paint) are built only when no modifier set them.
struct TextStyleKeys {
    const std::string font = "font", foreground = "foreground", alignment = "multilineAlignment",
                      lineLimit = "lineLimit", tracking = "tracking", minimumScale = "minimumScale",
                      textCase = "textCase", truncation = "truncation", lineSpacing = "lineSpacing",
                      underline = "underline", strikethrough = "strikethrough";
};

// The map may be null; the defaults then apply throughout. Underline and strikethrough keep
// TextStyle's own defaults unless their keys are present.
TextStyle textStyleIn(const EnvironmentMap* env)
{
    static const TextStyleKeys keys;
    TextStyle style;
    const Font* font = valueAt<Font>(env, keys.font);
    style.font = font ? *font : Font::system(13);
    const Paint* fill = valueAt<Paint>(env, keys.foreground);
    style.fill = fill ? *fill : Paint(Color::black());
    style.alignment = valueIn<HAlign>(env, keys.alignment, HAlign::Leading);
    // The value must have been stored as an optional<int>; a plain int would be passed over and
    // leave the text without a limit.
    style.lineLimit = valueIn<std::optional<int>>(env, keys.lineLimit, std::nullopt);
    style.tracking = valueIn<double>(env, keys.tracking, 0);
    style.minimumScale = valueIn<double>(env, keys.minimumScale, 1);
    style.textCase = valueIn<TextCase>(env, keys.textCase, TextCase::AsWritten);
    style.truncation = valueIn<Truncation>(env, keys.truncation, Truncation::Tail);
    style.lineSpacing = valueIn<double>(env, keys.lineSpacing, 0);
    if (const TextDecoration* under = valueAt<TextDecoration>(env, keys.underline)) {
        style.underline = under->on;
        style.underlineColor = under->color;
    }
    if (const TextDecoration* strike = valueAt<TextDecoration>(env, keys.strikethrough)) {
        style.strikethrough = strike->on;
        style.strikethroughColor = strike->color;
    }
    return style;
}

TextStyle textStyleFrom(const Node& n) { return textStyleIn(n.environment.get()); }

// A text node's style as its environment gives it, kept while the environment stays (a layout
// measures a text several times, then renders it).
struct TextStyleMemo {
    // Held and not just compared: while the memo keeps the map alive, a new map can't turn up at
    // the same address and pass for the old one.
    std::shared_ptr<const EnvironmentMap> environment;
    TextStyle style;
    // The size unbounded in that style of the text of `naturalOf` (a row asks a text at several
    // widths, and each asks it unbounded first).
    std::shared_ptr<const ViewImpl> naturalOf;
    Size natural;
};

// Environments are compared by pointer, so an equal map at another address rebuilds the style. The
// returned reference lasts until the node's runtime is next assigned.
TextStyleMemo& textMemo(Node& n)
{
    auto* memo = std::any_cast<TextStyleMemo>(&n.runtime);
    if (!memo || memo->environment != n.environment) {
        // Clears naturalOf too, because the natural size was measured in the old style. The
        // assignment destroys what memo pointed to, so it has to be fetched again afterwards.
        n.runtime = TextStyleMemo{n.environment, textStyleFrom(n), nullptr, {}};
        memo = std::any_cast<TextStyleMemo>(&n.runtime);
    }
    return *memo;
}

const TextStyle& measuredStyle(Node& n) { return textMemo(n).style; }

struct TextImpl : ViewImpl {
    AttributedText text;
    NodeKind kind() const override { return NodeKind::Text; }
    LayerRef makeLayer() const override { return TextLayer::make(); }
    bool readsProposedHeight() const override { return false; } // it wraps to the width and takes its lines' height
    // Suppose the text measures 120.4 by 15.2 unbounded. With no width, or with 200 offered, the
    // answer is 121 by 16. Offered 80, it is measured again at that width; if the lines then take
    // 78.6 by 30.4, the answer is 79 by 31.
    Size measure(Node& n, Proposal p) const override
    {
        TextStyleMemo& memo = textMemo(n);
        // The natural size belongs to one view value. After a rebuild the pointer differs and the
        // new text is measured.
        if (memo.naturalOf != n.view.ptr()) {
            memo.natural = measureText(text, memo.style, {});
            memo.naturalOf = n.view.ptr();
        }
        // Given at least its one-line width, a text lies as it does unbounded.
        Size s = memo.natural;
        if (p.width && *p.width < s.width)
            s = measureText(text, memo.style, p.width);
        // Text that can't break far enough may measure wider than the offer and is held to it. An
        // offer of zero is left out, so there the measured width stands. Rounding comes after, so
        // an offer of 50.5 can still give 51.
        if (p.width && s.width > *p.width && *p.width > 0)
            s.width = *p.width;
        return {std::ceil(s.width), std::ceil(s.height)};
    }
    // True when the earlier view, in its earlier environment, had the same runs and the same style
    // as this one has now, which are the inputs measure uses besides the proposal.
    bool measuresLike(const ViewImpl& before, const EnvironmentMap& was, Node& now) const override
    {
        auto* b = dynamic_cast<const TextImpl*>(&before);
        // The same impl has the same text, so the runs are compared only for a different one.
        if (!b || !(b == this || b->text == text))
            return false;
        auto* memo = std::any_cast<TextStyleMemo>(&now.runtime);
        // The old style is copied out first: measuredStyle below may replace the runtime that memo
        // points into.
        TextStyle then = memo && memo->environment.get() == &was ? memo->style : textStyleIn(&was);
        return then == measuredStyle(now);
    }
    std::optional<double> firstBaseline(Node& n, Size size) const override
    {
        return measureFirstBaseline(text, measuredStyle(n), size.width);
    }
    void render(Node& n) const override
    {
        // The downcast holds because makeLayer gives this kind a TextLayer.
        auto* layer = static_cast<TextLayer*>(n.layer.get());
        const TextStyle& style = measuredStyle(n);
        if (!(layer->style() == style))
            layer->setStyle(style);
        layer->setAttributedText(text);
    }
};

// The runs of a text view with the modifiers that sit directly on it folded in (the innermost
// wins, as it does in the environment); nothing when the view is not a text.
std::optional<AttributedText> foldText(const ViewImpl& outer)
{
    // Gathers what the modifiers set. The walk goes from the outside in and each find overwrites
    // the last, so red inside blue ends up red. An attribute the run already has beats both.
    TextAttributes a;
    const ViewImpl* impl = &outer;
    while (impl) {
        if (auto* t = dynamic_cast<const TextImpl*>(impl)) {
            AttributedText out;
            for (const TextRun& r : t->text.runs()) {
                TextAttributes mine = r.attributes;
                if (!mine.fill) mine.fill = a.fill;
                if (!mine.font) mine.font = a.font;
                if (!mine.tracking) mine.tracking = a.tracking;
                // The switch and its colour move together, so a run with its own underline never
                // takes the colour of an outer one.
                if (!mine.underline) { mine.underline = a.underline; mine.underlineColor = a.underlineColor; }
                if (!mine.strikethrough) { mine.strikethrough = a.strikethrough; mine.strikethroughColor = a.strikethroughColor; }
                out.append(r.text, mine);
            }
            return out;
        }
        const std::string* key = nullptr;
        const std::any* value = nullptr;
        // Yields the wrapped view and points key and value at what the modifier sets. A null
        // result means the wrapper is of another sort, and the whole view then doesn't count as
        // text.
        const ViewImpl* inner = environmentModifier(*impl, &key, &value);
        if (!inner)
            return std::nullopt;
        // Keys other than the five tested here are stepped over and don't reach the runs. A value
        // of an unexpected type is passed over as well.
        if (*key == "foreground")
            if (auto* p = std::any_cast<Paint>(value)) a.fill = *p;
        if (*key == "font")
            if (auto* f = std::any_cast<Font>(value)) a.font = *f;
        if (*key == "tracking")
            if (auto* d = std::any_cast<double>(value)) a.tracking = *d;
        if (*key == "underline")
            if (auto* d = std::any_cast<TextDecoration>(value)) { a.underline = d->on; a.underlineColor = d->color; }
        if (*key == "strikethrough")
            if (auto* d = std::any_cast<TextDecoration>(value)) { a.strikethrough = d->on; a.strikethroughColor = d->color; }
        impl = inner;
    }
    return std::nullopt;
}

struct ShapeImpl : ViewImpl {
    std::function<Path(Rect)> shape; // none: a plain rectangle of colour
    Paint fill;
    std::optional<StrokeStyle> stroke;
    Paint strokePaint;
    bool inside = false; // the stroke inset by half its width, so it stays within the frame
    // Set by View::trim directly on a shape, and then preferred to a trim from the environment.
    // With neither, 0 to 1 draws the whole path.
    std::optional<std::pair<double, double>> trim;
    NodeKind kind() const override { return NodeKind::Shape; }
    LayerRef makeLayer() const override { return ShapeLayer::make(); }
    Size measure(Node&, Proposal p) const override { return p.replacingUnspecified(); }
    void render(Node& n) const override
    {
        auto* layer = static_cast<ShapeLayer*>(n.layer.get());
        Rect box{0, 0, n.frame.width, n.frame.height};
        // A stroke is centred on its path, so half of it would fall outside. A width of 4 in a box
        // of 100 by 100 moves the path to 2, 2 with a size of 96 by 96.
        if (inside && stroke)
            box = box.insetBy(stroke->width / 2, stroke->width / 2);
        layer->setPath(shape ? shape(box) : Path::rect(box));
        // Set inside the render's transaction, so a view animation trims smoothly.
        auto [from, to] = trim ? *trim : envOr<std::pair<double, double>>(n, "trim", {0.0, 1.0});
        layer->setStrokeStart(from);
        layer->setStrokeEnd(to);
        // A shape without a fill takes the foreground of its environment, or black. ColorView
        // depends on this when it replaces an empty paint.
        Paint f = fill.isNone() ? envOr<Paint>(n, "foreground", Paint(Color::black())) : fill;
        // With a stroke, an unset fill stays empty and the foreground goes to the outline instead,
        // provided no stroke paint was given.
        if (stroke) {
            layer->setFillColor(Color::clear());
            layer->setFillPaint(fill.isNone() ? Paint() : fill);
            layer->setStrokePaint(strokePaint.isNone() ? f : strokePaint);
            layer->setLineWidth(stroke->width);
            layer->setStrokeStyle(*stroke);
        } else {
            layer->setFillPaint(f);
        }
    }
};

struct SpacerImpl : ViewImpl {
    std::optional<double> minLength;
    std::optional<double> firstBaseline(Node&, Size) const override { return std::nullopt; }
    NodeKind kind() const override { return NodeKind::Spacer; }
    LayerRef makeLayer() const override { return nullptr; }
    bool isSpacer() const override { return true; }
    std::optional<double> spacerMin() const override { return minLength; }
    // Only the minimum matters, as measure reads neither the environment nor the node.
    bool measuresLike(const ViewImpl& before, const EnvironmentMap&, Node&) const override
    {
        auto* b = dynamic_cast<const SpacerImpl*>(&before);
        return b && b->minLength == minLength;
    }
    // Takes what is offered but never less than the minimum, on both axes. With a minimum of 8, an
    // offer of 20 gives 20, while an offer of 3 or none gives 8.
    Size measure(Node&, Proposal p) const override
    {
        double m = minLength.value_or(0);
        return {std::max(m, p.width.value_or(m)), std::max(m, p.height.value_or(m))};
    }
};

struct SymbolImpl : ViewImpl {
    std::string name;
    std::optional<double> size; // unset: the font's size
    // What the layer's image was drawn with.
    struct Drawn {
        std::string name;
        Color color;
        FontWeight weight;
        double size;
        // Compares every field, so whatever else render comes to depend on must be added to Drawn,
        // or a change in it won't be drawn.
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };
    NodeKind kind() const override { return NodeKind::Symbol; }
    double sizeIn(const Node& n) const { return size ? *size : envOr<Font>(n, "font", Font::system(13)).size; }
    bool readsProposedHeight() const override { return false; } // its font's size, whatever is offered
    bool measuresLike(const ViewImpl& before, const EnvironmentMap& was, Node& now) const override
    {
        auto* b = dynamic_cast<const SymbolImpl*>(&before);
        // Name and colour are left out because they don't alter the size. With a fixed size the
        // font doesn't count either; without one, a font going from 13 to 17 makes this false.
        return b && b->size == size && (size || valueIn<Font>(&was, "font", Font::system(13)).size == sizeIn(now));
    }
    Size measure(Node& n, Proposal) const override
    {
        double s = sizeIn(n);
        return {s, s};
    }
    void render(Node& n) const override
    {
        Color c = Color::black();
        Paint p = envOr<Paint>(n, "foreground", Paint(c));
        // The symbol is drawn in one colour, so any paint that isn't solid leaves it black.
        if (p.kind == Paint::Kind::Solid)
            c = p.color;
        Font f = envOr<Font>(n, "font", Font::system(13));
        double s = sizeIn(n);
        Drawn now{name, c, f.weight, s};
        // Drawing a symbol makes a new image, so it is skipped when name, colour, weight and size
        // all match the last one.
        auto* last = std::any_cast<Drawn>(&n.runtime);
        if (last && *last == now)
            return;
        n.runtime = std::move(now);
        n.layer->setContents(symbols::render(name, s, c, f.weight, 2));
    }
};

struct ImageImpl : ViewImpl {
    std::shared_ptr<const Image> image;
    ContentMode mode;
    NodeKind kind() const override { return NodeKind::Image; }
    Size measure(Node&, Proposal p) const override
    {
        Size natural = image ? image->size() : Size{};
        if (!p.width && !p.height)
            return natural;
        // An unset axis takes the image's own length. A 200 by 100 image offered only a width of
        // 100 gets a box of 100 by 100, and fitting then yields 100 by 50.
        Size box = p.replacingUnspecified(natural);
        // Filling takes the whole box offered and crops what overhangs, as fill does.
        bool boxed = p.width && p.height && std::isfinite(box.width) && std::isfinite(box.height);
        // AspectFill needs two finite lengths to fill; with an unset or infinite axis it is sized
        // as a fit.
        if (mode == ContentMode::Fill || (mode == ContentMode::AspectFill && boxed))
            return box;
        Rect r = placeContent(natural, {0, 0, box.width, box.height}, ContentMode::AspectFit);
        return r.size();
    }
    void render(Node& n) const override
    {
        // The layer compares by value: the same pixels keep its cached drawing.
        n.layer->setContents(image ? std::optional<Image>(*image) : std::nullopt);
        n.layer->setContentsGravity(mode);
    }
};

struct CanvasImpl : ViewImpl {
    std::function<void(Canvas&, Size)> draw;
    DrawReach reach = DrawReach::Measured;
    NodeKind kind() const override { return NodeKind::Canvas; }
    Size measure(Node&, Proposal p) const override { return p.replacingUnspecified(); }
    void render(Node& n) const override
    {
        // A callback can't be compared: only a new view value (a rebuild) draws again.
        auto* drawn = std::any_cast<const CanvasImpl*>(&n.runtime);
        if (drawn && *drawn == this)
            return;
        n.runtime = this;
        // Copied so that the layer's callback doesn't refer to this impl, which the layer may
        // outlive. The size is read from the canvas when it draws, not fixed here.
        auto d = draw;
        n.layer->setDraw([d](Canvas& c) { d(c, c.size()); }, reach);
    }
};

struct AnimatedCanvasImpl : ViewImpl {
    std::function<void(Canvas&, Size, double)> draw;
    CanvasDrawing drawing;
    NodeKind kind() const override { return NodeKind::Canvas; }
    // Shares NodeKind::Canvas with CanvasImpl but keeps another type in runtime, so the kind alone
    // doesn't tell the two apart.
    std::string_view typeName() const override { return "animated"; }
    Size measure(Node&, Proposal p) const override { return p.replacingUnspecified(); }
    // The host is given the bare node pointer, so this must be matched by disappeared before the
    // node goes away.
    void appeared(Node& n) const override { n.host.addFrameClient(&n); }
    void disappeared(Node& n) const override
    {
        n.host.removeFrameClient(&n);
        // Lets go of the node's AsyncCanvas; the next render makes a new one on the layer the node
        // has then.
        n.runtime.reset();
    }
    void render(Node& n) const override
    {
        auto* canvas = std::any_cast<std::shared_ptr<AsyncCanvas>>(&n.runtime);
        if (!canvas) {
            n.runtime = std::make_shared<AsyncCanvas>(n.layer);
            canvas = std::any_cast<std::shared_ptr<AsyncCanvas>>(&n.runtime);
        }
        (*canvas)->setDraw(draw);
        Window* window = n.host.window();
        // Worker drawing needs a window for its scale. Without one, or when the host draws off
        // screen, the frame is drawn before render returns.
        if (drawing == CanvasDrawing::Worker && window && !n.host.drawsOffScreen())
            (*canvas)->request(n.frame.size(), window->native().scale(), n.host.frameTime());
        else
            (*canvas)->drawNow(n.frame.size(), n.host.frameTime());
    }
};

// Stacks share their main axis by priority, then flexibility.
// A value per child of a stack, on the stack for the usual handful of children: stacks measure and

struct GeometryImpl : ViewImpl {
    std::function<View(Size)> content;
    NodeKind kind() const override { return NodeKind::GeometryReader; }
    // Before the first placement no size is known, so content is called with a default Size. Once
    // place has stored the real one, the rebuild calls it again.
    Views children(Node& n) const override
    {
        auto* s = std::any_cast<Size>(&n.runtime);
        return {content(s ? *s : Size{})};
    }
    Size measure(Node&, Proposal p) const override { return p.replacingUnspecified(); }
    void place(Node& n, Size size) const override
    {
        auto* s = std::any_cast<Size>(&n.runtime);
        // Only a changed size asks for a rebuild. Marking the node on every placement would make
        // each layout cause another.
        if (!s || !(*s == size)) {
            n.runtime = size;
            n.host.markDirty(n);
        }
        // Children sit at the top left rather than centred. In this pass they may still be the
        // ones built for the previous size.
        for (auto& c : n.children) {
            Size s = c->sizeFor(size);
            c->place({0, 0, s.width, s.height});
        }
    }
};

struct CustomLayoutImpl : ViewImpl {
    std::shared_ptr<Layout> layout;
    Views items;
    NodeKind kind() const override { return NodeKind::CustomLayout; }
    Views children(Node&) const override { return items; }
    HeldViews heldChildren() const override { return {items.data(), items.size()}; }
    // The handles carry bare pointers to nodes and to the placement list, so a layout must not
    // keep them past the call. With a null list, as in measure, their place does nothing.
    std::vector<LayoutSubview> subviews(Node& n, std::vector<Rect>* placements) const
    {
        std::vector<LayoutSubview> out;
        for (size_t i = 0; i < n.children.size(); ++i) {
            LayoutSubview s;
            s.node_ = n.children[i].get();
            s.placements_ = placements;
            s.index_ = i;
            out.push_back(s);
        }
        return out;
    }
    Size measure(Node& n, Proposal p) const override { return layout->sizeThatFits(p, subviews(n, nullptr)); }
    void place(Node& n, Size size) const override
    {
        // Sized beforehand because each subview writes to its own index. A child the layout
        // doesn't place keeps a default Rect.
        std::vector<Rect> placements(n.children.size());
        std::vector<bool> placed(n.children.size());
        auto subs = subviews(n, &placements);
        layout->placeSubviews({0, 0, size.width, size.height}, Proposal(size), subs);
        for (size_t i = 0; i < n.children.size(); ++i)
            n.children[i]->place(placements[i]);
    }
};

} // namespace

Size LayoutSubview::sizeThatFits(Proposal p) const { return node_->sizeFor(p); }
double LayoutSubview::firstBaseline(Size size) const { return firstBaselineOf(*node_, size); }
const std::any* LayoutSubview::layoutValue(const std::string& name) const { return layoutValueOf(*node_, name); }
double LayoutSubview::priority() const { return node_->view.impl().priority(*node_); }
void LayoutSubview::place(Point at, Alignment anchor, Proposal p) const
{
    // No list means the layout is only measuring, and children mustn't move then.
    if (!placements_)
        return;
    Size s = node_->sizeFor(p);
    // Aligning in a box of no size gives the offset of the anchor. A 40 by 20 child centred on
    // 100, 50 gets -20, -10 and so lands at 80, 40. Placing the same child twice keeps the later
    // rectangle.
    Rect r = alignIn(s, {0, 0}, anchor);
    (*placements_)[index_] = {at.x + r.x, at.y + r.y, s.width, s.height};
}

// Every empty view is the one value: modifiers hold a view before they are given their child, and an
// empty one is made many times per build.
static const std::shared_ptr<const ViewImpl>& emptyImpl()
{
    // Made on first use, so views built while other globals are being initialised find it ready.
    static const std::shared_ptr<const ViewImpl> empty = std::make_shared<EmptyImpl>();
    return empty;
}

// A default view thus has a real impl, and impl() can be called on it without a null check.
View::View() : impl_(emptyImpl()) {}

View View::id(std::string id) const
{
    auto v = std::make_shared<IdImpl>();
    v->child = *this;
    v->id = std::move(id);
    return View(v);
}

// The key must cover everything the child's content depends on: while it stays equal the old
// subtree is kept, even if this child differs.
View View::equatable(EquatableValue key) const
{
    auto v = std::make_shared<MemoImpl>();
    v->child = *this;
    v->key = std::move(key);
    return View(v);
}

View EmptyView() { return View(); }

View Text(std::string text) { return Text(AttributedText(std::move(text))); }

View Text(AttributedText text)
{
    auto v = std::make_shared<TextImpl>();
    v->text = std::move(text);
    return View(v);
}

// Modifiers on each side are folded into its runs first, so both halves keep their own look once
// they are a single Text. If just one side is text it is returned alone, and if neither is, the
// result is empty.
View operator+(const View& a, const View& b)
{
    auto left = foldText(a.impl());
    auto right = foldText(b.impl());
    if (!left || !right) {
        static Log log("ui.views");
        log.error("only texts join with +; keeping the text side");
        return left ? Text(*left) : right ? Text(*right) : EmptyView();
    }
    return Text(*left + *right);
}

View ShapeView(std::function<Path(Rect)> shape, Paint fill, std::optional<StrokeStyle> stroke, Paint strokePaint)
{
    auto v = std::make_shared<ShapeImpl>();
    v->shape = std::move(shape);
    v->fill = std::move(fill);
    v->stroke = std::move(stroke);
    v->strokePaint = std::move(strokePaint);
    return View(v);
}

namespace {
struct MaterialImpl : ViewImpl {
    Material material;
    std::function<Path(Rect)> shape;
    NodeKind kind() const override { return NodeKind::Material; }
    LayerRef makeLayer() const override { return ShapeLayer::make(); }
    Size measure(Node&, Proposal p) const override { return p.replacingUnspecified(); }
    void render(Node& n) const override
    {
        auto* layer = static_cast<ShapeLayer*>(n.layer.get());
        Rect box{0, 0, n.frame.width, n.frame.height};
        layer->setPath(shape ? shape(box) : Path::rect(box));
        // The path takes no colour of its own; it only bounds where the backdrop shows.
        layer->setFillColor(Color::clear());
        layer->setBackdrop(material);
    }
};
} // namespace

View MaterialView(Material material, std::function<Path(Rect)> shape)
{
    auto v = std::make_shared<MaterialImpl>();
    v->material = material;
    v->shape = std::move(shape);
    return View(v);
}

View StrokeBorder(std::function<Path(Rect)> shape, Paint paint, StrokeStyle style)
{
    auto v = std::make_shared<ShapeImpl>();
    v->shape = std::move(shape);
    v->stroke = std::move(style);
    v->strokePaint = std::move(paint);
    // Makes render inset the path, so the whole stroke lies within the frame.
    v->inside = true;
    return View(v);
}

View View::trim(double from, double to) const
{
    if (impl().kind() == NodeKind::Shape) {
        // Works on a copy, since other views may share the impl.
        auto v = std::make_shared<ShapeImpl>(static_cast<const ShapeImpl&>(impl()));
        v->trim = std::pair{from, to};
        return View(v);
    }
    using Trim = std::pair<double, double>;
    // Reaches the shapes further down through the environment. The stored type must be exactly the
    // pair ShapeImpl::render asks for, or the lookup falls back to the whole path.
    return environment("trim", Trim{from, to}, environmentValueEquals<Trim>());
}

// An empty paint becomes clear here; passed on as it is, it would be filled with the foreground,
// which is what Rectangle does.
View ColorView(Paint paint) { return ShapeView({}, paint.isNone() ? Paint(Color::clear()) : paint); }
View Rectangle(Paint paint) { return ShapeView({}, std::move(paint)); }
View RoundedRectangle(double radius, Paint paint)
{
    return ShapeView([radius](Rect r) { return Path::roundedRect(r, radius); }, std::move(paint));
}
View Capsule(Paint paint)
{
    return ShapeView([](Rect r) { return Path::capsule(r); }, std::move(paint));
}
View Circle(Paint paint)
{
    return ShapeView(
        [](Rect r) {
            // The shorter side is the diameter and the rest is split evenly: a box of 100 by 60
            // gives a circle of 60 at x 20, y 0.
            double d = std::min(r.width, r.height);
            return Path::ellipse({r.x + (r.width - d) / 2, r.y + (r.height - d) / 2, d, d});
        },
        std::move(paint));
}

View Spacer(std::optional<double> minLength)
{
    auto v = std::make_shared<SpacerImpl>();
    v->minLength = minLength;
    return View(v);
}

View Divider()
{
    // Only the height is pinned to 1; the frame sets no limit on the width.
    return Rectangle(Color::black().opacity(0.12)).frame(Frame{.minH = 1, .maxH = 1});
}

View SymbolView(std::string name, std::optional<double> size)
{
    auto v = std::make_shared<SymbolImpl>();
    v->name = std::move(name);
    v->size = size;
    return View(v);
}

View ImageView(std::shared_ptr<const Image> image, ContentMode mode)
{
    auto v = std::make_shared<ImageImpl>();
    v->image = std::move(image);
    v->mode = mode;
    return View(v);
}

View CanvasView(std::function<void(Canvas&, Size)> draw)
{
    auto v = std::make_shared<CanvasImpl>();
    v->draw = std::move(draw);
    return View(v);
}

View CanvasView(std::function<void(Canvas&, Size)> draw, DrawReach reach)
{
    auto v = std::make_shared<CanvasImpl>();
    v->draw = std::move(draw);
    v->reach = reach;
    return View(v);
}

View AnimatedCanvasView(std::function<void(Canvas&, Size, double)> draw, CanvasDrawing drawing)
{
    auto v = std::make_shared<AnimatedCanvasImpl>();
    v->draw = std::move(draw);
    v->drawing = drawing;
    return View(v);
}

namespace {
struct ViewThatFitsImpl : ViewImpl {
    Views candidates;
    std::optional<Axis> axis; // none: both
    NodeKind kind() const override { return NodeKind::ViewThatFits; }
    // The index chosen by the last placement, or 0 before there has been one.
    static size_t shown(const Node& n) { auto* i = std::any_cast<size_t>(&n.runtime); return i ? *i : 0; }
    // Every candidate keeps its node; only the one that fits is visible.
    Views children(Node& n) const override
    {
        // Each candidate gets the same hidden wrapper with a different flag, so the number and
        // order of children don't depend on which is shown.
        Views out;
        for (size_t i = 0; i < candidates.size(); ++i)
            out.push_back(candidates[i].hidden(i != shown(n)));
        return out;
    }
    size_t choose(Node& n, Proposal p) const
    {
        // The last candidate is never tested, because it is the fallback. With ideal widths of
        // 300, 200 and 120 and an offer of 150, the first two fail and index 2 is returned.
        // Writing i + 1 keeps an empty list from wrapping around.
        for (size_t i = 0; i + 1 < n.children.size(); ++i) {
            Size ideal = n.children[i]->sizeFor({});
            // An axis that isn't being judged, or has no offer, always fits. The small margin
            // keeps rounding from rejecting a candidate that fits exactly.
            bool w = axis == Axis::Vertical || !p.width || ideal.width <= *p.width + 1e-6;
            bool h = axis == Axis::Horizontal || !p.height || ideal.height <= *p.height + 1e-6;
            if (w && h)
                return i;
        }
        return n.children.empty() ? 0 : n.children.size() - 1;
    }
    // Doesn't store its choice: a parent may try several proposals, and only the size given in
    // place decides what is shown.
    Size measure(Node& n, Proposal p) const override
    {
        if (n.children.empty())
            return {};
        return n.children[choose(n, p)]->sizeFor(p);
    }
    void place(Node& n, Size size) const override
    {
        if (n.children.empty())
            return;
        // Chosen anew, as the final size may differ from the proposals measured. The others get an
        // empty rectangle.
        size_t pick = choose(n, size);
        for (size_t i = 0; i < n.children.size(); ++i) {
            auto& c = n.children[i];
            c->place(i == pick ? alignIn(c->sizeFor(size), size, {}) : Rect{});
        }
        // Marked only when the choice changes, or every layout would ask for another rebuild.
        if (pick != shown(n)) {
            n.runtime = pick;
            n.host.markDirty(n); // rebuilt in this update with the new one shown
        }
    }
};
} // namespace

View ViewThatFits(Views candidates)
{
    auto v = std::make_shared<ViewThatFitsImpl>();
    v->candidates = std::move(candidates);
    return View(v);
}

View ViewThatFits(Axis axis, Views candidates)
{
    auto v = std::make_shared<ViewThatFitsImpl>();
    v->candidates = std::move(candidates);
    v->axis = axis;
    return View(v);
}

View ForEach(std::vector<std::pair<std::string, View>> rows)
{
    Views views;
    // Each row is wrapped with its id, so it carries that name into the group instead of just a
    // position. Repeated ids aren't checked here.
    for (auto& [id, v] : rows)
        views.push_back(v.id(id));
    return Group(std::move(views));
}

View GeometryReader(std::function<View(Size)> content)
{
    auto v = std::make_shared<GeometryImpl>();
    v->content = std::move(content);
    return View(v);
}

View CustomLayout(std::shared_ptr<Layout> layout, Views children)
{
    auto v = std::make_shared<CustomLayoutImpl>();
    // Must not be null, as measure and place call it without a test. Views copied from this one
    // share the same layout object.
    v->layout = std::move(layout);
    v->items = std::move(children);
    return View(v);
}

} // namespace ovra
