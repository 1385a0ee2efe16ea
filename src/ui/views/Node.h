#pragma once

// The retained side of views (for the toolkit's own files).

#include "platform/Lifetime.h"
#include "ui/Layer.h"
#include "ui/views/State.h"
#include "ui/views/View.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace ovra {

class ViewHost;

struct PreferenceValue {
    std::string key;
    std::any value;
    bool isFrame = false; // a Rect translated into each reader's coordinates
    // The node a frame measured in a coordinate space is of: measured again each time it is given.
    const Node* measuredAt = nullptr;
};

// What a view is, for matching it with the node of the last build.
enum class NodeKind {
    Empty, Id, Text, Shape, Spacer, Symbol, Image, Canvas, HStack, VStack, ZStack, Group, GeometryReader,
    CustomLayout, Padding, Frame, FixedSize, LayoutPriority, AlignmentGuide, Overlay, Background, Environment,
    Effect, Component, Reaction, Preference, PreferenceReader, Animation, Transition, Scroll, ScrollContent,
    LazyStack, LazyGrid, Timeline, Gesture, Button, TextField, TextEditor, TextInputArea, IsolatedHost,
    SecureField, Spinner, Material, HostedLayer, ViewThatFits, Accessibility, CoordinateSpace, Focus, LayoutValue, Grid, GridRow, GridCell, MatchedGeometry,
    Memo,
};

// The name of a kind, as node keys spell it.
const char* nodeKindName(NodeKind kind);

inline bool sameAlignment(Alignment a, Alignment b) { return a.horizontal == b.horizontal && a.vertical == b.vertical; }

struct ViewImpl {
    virtual ~ViewImpl() = default;
    // Views of the same kind (and type name) at the same place share a node.
    virtual NodeKind kind() const = 0;
    // Tells apart views of one kind that must not share a node (components of different types).
    virtual std::string_view typeName() const { return {}; }
    // An explicit id among siblings.
    virtual const std::string* explicitId() const { return nullptr; }
    // The child views (a component evaluates its body here).
    virtual Views children(Node&) const { return {}; }
    // The child views as the view value holds them (a modifier's content, a stack's items), read
    // in place instead of copied by `children`; none (no data) when they are worked out. A view
    // that overrides `children` overrides this too.
    struct HeldViews {
        const View* data = nullptr;
        std::size_t size = 0;
    };
    virtual HeldViews heldChildren() const { return {}; }
    // The environment children see: changed by `transformEnvironment` when this says so, else the parent's.
    virtual bool transformsEnvironment() const { return false; }
    virtual void transformEnvironment(EnvironmentMap&) const {}
    // Whether this view changes the environment as `before` did (the same values, set alike): a
    // node rebuilt with it under the environment it had keeps the one it made, so the views kept
    // inside it see no change.
    virtual bool transformsEnvironmentLike(const ViewImpl& /*before*/) const { return false; }
    virtual Size measure(Node& node, Proposal p) const;
    // False when `measure` never reads the proposed height: proposals that differ only there are
    // answered as one.
    virtual bool readsProposedHeight() const { return true; }
    // Places the children inside `size` (node coordinates).
    virtual void place(Node& node, Size size) const;
    // Brings the node's layer up to date.
    virtual void render(Node&) const {}
    virtual double priority(const Node&) const { return 0; }
    virtual bool isSpacer() const { return false; }
    virtual std::optional<double> spacerMin() const { return {}; }
    virtual void preferences(Node&, std::vector<PreferenceValue>&) const {}
    // Called once when the node is made and when it goes.
    virtual void appeared(Node&) const {}
    virtual void disappeared(Node&) const {}
    // After each rebuild with this view (onChange and similar).
    virtual void rebuilt(Node&, const ViewImpl* previous) const { (void)previous; }
    // The animation this view gives a rebuild that replaces `previous` (a per-value animation whose
    // value changed), asked before the children are rebuilt: the ones that come or go in that
    // rebuild take it too.
    virtual std::optional<ViewAnimation> changeAnimation(const ViewImpl& /*previous*/) const { return {}; }
    // Input; true when handled.
    virtual bool handlesPointer() const { return false; }
    virtual bool acceptsFocus() const { return false; }
    virtual LayerRef makeLayer() const { return Layer::make(); }
    virtual double alignmentGuide(const Node&, int /*0 h, 1 v*/, Size) const { return -1; }
    // The first text baseline from the top at a size; none without text inside. By default the
    // first child's, where the default placement puts it.
    virtual std::optional<double> firstBaseline(Node&, Size) const;
    // Whether a child of this key that comes or goes takes its transition (a lazy list's rows
    // that only scroll in or out of view do not).
    virtual bool animatesChild(const Node&, const std::string& /*key*/) const { return true; }
    // Whether this view measures as `before` did, with the environment it had, given children
    // that answer as before (its own parameters are the same).
    virtual bool measuresLike(const ViewImpl& /*before*/, const EnvironmentMap& /*was*/, Node&) const
    {
        return false;
    }
    // Whether a node built from `built` shows this view as it is (a memo of an equal key): the node
    // keeps `built`, and its subtree is left untouched.
    virtual bool keeps(const ViewImpl& /*built*/) const { return false; }
};

// Whether a node showing `built` needs no rebuild to show `view`: the same view, or a memo of an
// equal key.
inline bool showsAsIs(const View& built, const View& view)
{
    return built.ptr() == view.ptr() || view.impl().keeps(built.impl());
}

// A node's lifetime for callbacks that hold it by pointer, made when one first asks for it (most
// nodes hand out none, and each lifetime is an allocation).
class NodeLifetime {
public:
    template <typename F>
    auto guard(F fn) const
    {
        return get().guard(std::move(fn));
    }
    Lifetime::Token token() const { return get().token(); }
    bool ended() const { return ended_; }
    void end()
    {
        ended_ = true;
        if (life_)
            life_->end();
    }
    const Lifetime& get() const
    {
        if (!life_) {
            life_.emplace();
            if (ended_)
                life_->end();
        }
        return *life_;
    }

private:
    mutable std::optional<Lifetime> life_;
    bool ended_ = false;
};

class Node {
public:
    Node(ViewHost& host, Node* parent, View view, std::string key);
    ~Node();
    Node(const Node&) = delete;
    // Nodes come and go by the thousand in a build: their memory is kept for the next ones.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

    ViewHost& host;
    Node* parent;
    View view;
    std::string key;
    NodeKind kind;
    std::string typeName;
    // Kept before `children`, so a child going can still tell its ancestors.
    int rendersEveryUpdate = 0; // nodes in the subtree whose render reads more than the node (hosts, hosted layers)
    int placesEveryLayout = 0; // nodes in the subtree whose placement reads more than sizes (lazy stacks: the scroll offset)
    int preferenceNodes = 0; // preference views and their readers in the subtree
    bool renderPending = true; // the subtree changed (built, moved or resized) since its last render
    bool preferencesPending = true; // likewise since its preferences were last collected
    bool preferencesQuiet = false; // the subtree gave no preference values and reads none
    // What the subtree gave, kept while unchanged (frames measured in a space are measured again).
    std::vector<PreferenceValue> preferencesGiven;
    bool laidOut = false; // placed since its sizes were last dropped
    std::vector<std::unique_ptr<Node>> children;
    std::vector<std::shared_ptr<StateSlot>> slots;
    size_t slotCursor = 0;
    std::vector<std::pair<std::shared_ptr<Observable>, Subscription>> observations;
    std::shared_ptr<const EnvironmentMap> environment;
    // The parent's environment when it was last built, for a node that changes it (one that
    // doesn't has it as its own).
    std::shared_ptr<const EnvironmentMap> inherited;
    const std::shared_ptr<const EnvironmentMap>& builtUnder() const { return inherited ? inherited : environment; }
    LayerRef layer;
    bool sharedLayer = false; // `layer` is the parent's: a plain node draws into its layer
    // Where the node's coordinates start in its layer's: the origin for a layer of its own, the
    // frame's origin in the parent's for one that draws into its parent's layer.
    Point layerOrigin;
    // The parent's `layerOrigin` at the node's last render (its layer's frame is offset by it).
    Point renderedUnder;
    // For a node drawing into its parent's layer: where the layers of its own subtree were put
    // among the sublayers at its owner's last render, kept while the subtree has not rendered since.
    std::uint32_t sharedStart = 0, sharedSpan = 0;
    const Layer* sharedFirst = nullptr; // the first of them and the last, to see they are still there
    const Layer* sharedLast = nullptr;
    bool sharedPut = false;
    // `layerOrigin` of the parent: a child's layer frame is its frame offset by it.
    static Point originUnder(const Node& n) { return n.parent && n.parent->sharedLayer ? n.parent->layerOrigin : Point{}; }
    Rect frame; // in the parent's coordinates
    // What the subtree can take the pointer over, from the layers' model values: in the node's own
    // coordinates, and (set with the parent's) in the parent's. Hit testing skips a subtree whose
    // extent misses the point; unbounded ones (isolated hosts, perspective) are always walked. A
    // render marks them stale; the next hit test works out the stale ones, so frames without
    // events pay nothing for them.
    Rect hitExtent;
    Rect hitExtentInParent;
    bool hitExtentBounded = false;
    bool hitExtentInParentSet = false;
    bool hitExtentStale = true;
    bool dirty = false;
    bool fresh = true; // not rendered yet
    bool quietInsertion = false; // its parent said it comes without its transition
    std::optional<ViewAnimation> animation; // for the next render of this subtree
    int depth = 0;
    // Sizes answered, by proposal; and what else a parent read: first baselines and alignment
    // guides, by size.
    std::vector<std::pair<Proposal, Size>> cache;
    std::vector<std::pair<Size, std::optional<double>>> baselines;
    std::vector<std::tuple<int, Size, double>> guides; // custom ones (most views have none)
    std::uint8_t guideAxes = 0; // the axes a guide was asked on (bit 0 h, bit 1 v)
    // What a stack reads off a child besides its sizes, as last seen.
    struct Traits {
        double priority = 0;
        bool spacer = false;
        std::optional<double> spacerMin;
        friend bool operator==(const Traits&, const Traits&) = default;
    };
    std::optional<Traits> traits;
    // After a rebuild or a change of content: the answers given before, to check before the next
    // layout (the ancestors keep theirs when they all still hold).
    struct Checks {
        std::vector<std::pair<Proposal, Size>> sizes;
        std::vector<std::pair<Size, std::optional<double>>> baselines;
        std::vector<std::tuple<int, Size, double>> guides;
        std::uint8_t guideAxes = 0;
    };
    Checks checks;
    // Why the answers are checked: its content changed, or a child's answers or the children did
    // (both measured again); it was rebuilt (measured again unless it measures as before).
    enum : std::uint8_t { StaleContent = 1, StaleChildren = 2, StaleRebuilt = 4 };
    std::uint8_t staleWhy = 0;
    std::shared_ptr<const ViewImpl> measuredView; // the view the answers came from, while rebuilt
    std::shared_ptr<const EnvironmentMap> measuredEnvironment;
    bool layoutStale = false;
    bool placedBefore = false; // laid out when its answers were put aside
    bool answersDropped = false; // an answer left the cache since the last check (a parent may rely on it)
    bool heightIgnored = false; // answered a proposed height by width alone for want of a child that reads it
    std::uint64_t walkedPass = 0; // the layout check that last walked through (ViewHost::settleLayout)
    std::any runtime; // per kind
    NodeLifetime life; // for callbacks that hold this node by pointer
    // Among the host's frame clients / focus watchers (so a node going looks only where it is).
    bool frameClient = false;
    bool watchesFocus = false;

    // What state slots, observers and timers hold the node by: made when first asked (most nodes
    // never are), cleared when the node goes.
    const std::shared_ptr<NodeLink>& link();

    Size sizeFor(Proposal p);
    // The first text baseline at a size (none without text) and the alignment guide on an axis
    // (0 h, 1 v; negative: none), remembered like sizes.
    std::optional<double> baselineFor(Size s);
    double guideFor(int axis, Size s);
    Traits traitsNow() const;
    void place(Rect r);
    // The node's sizes may have changed (new content): they are measured again before the next
    // layout, and its ancestors' only when an answer the parent had differs.
    void invalidateLayout() { checkAnswers(StaleContent); }
    void checkAnswers(std::uint8_t why);
    // Marks the subtree for the next render and preference pass, up to the root.
    void changedSinceRender();
    const std::any* env(const std::string& key) const;
    Rect frameInRoot() const;
    // Whether `view` would be built on this node (same kind and type name).
    bool matches(const ViewImpl& view) const { return kind == view.kind() && typeName == view.typeName(); }

private:
    std::shared_ptr<NodeLink> link_;
};

template <class T>
T envOr(const Node& n, const std::string& key, T fallback)
{
    const std::any* v = n.env(key);
    if (v && v->has_value())
        if (auto p = std::any_cast<T>(v))
            return *p;
    return fallback;
}

} // namespace ovra
