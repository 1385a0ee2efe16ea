#include "ui/views/Node.h"

#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace ovra {

const char* nodeKindName(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Empty: return "empty";
    case NodeKind::Id: return "id";
    case NodeKind::Text: return "text";
    case NodeKind::Shape: return "shape";
    case NodeKind::Spacer: return "spacer";
    case NodeKind::Symbol: return "symbol";
    case NodeKind::Image: return "image";
    case NodeKind::Canvas: return "canvas";
    case NodeKind::HStack: return "hstack";
    case NodeKind::VStack: return "vstack";
    case NodeKind::ZStack: return "zstack";
    case NodeKind::Group: return "group";
    case NodeKind::GeometryReader: return "geometry";
    case NodeKind::CustomLayout: return "layout";
    case NodeKind::Padding: return "padding";
    case NodeKind::Frame: return "frame";
    case NodeKind::FixedSize: return "fixedSize";
    case NodeKind::LayoutPriority: return "priority";
    case NodeKind::AlignmentGuide: return "guide";
    case NodeKind::Overlay: return "overlay";
    case NodeKind::Background: return "background";
    case NodeKind::Environment: return "env";
    case NodeKind::Effect: return "effect";
    case NodeKind::Component: return "component";
    case NodeKind::Reaction: return "reaction";
    case NodeKind::Preference: return "preference";
    case NodeKind::PreferenceReader: return "prefReader";
    case NodeKind::Animation: return "animation";
    case NodeKind::Transition: return "transition";
    case NodeKind::Scroll: return "scroll";
    case NodeKind::ScrollContent: return "scrollContent";
    case NodeKind::LazyStack: return "lazyStack";
    case NodeKind::LazyGrid: return "lazyGrid";
    case NodeKind::Timeline: return "timeline";
    case NodeKind::Gesture: return "gesture";
    case NodeKind::Button: return "button";
    case NodeKind::TextField: return "textField";
    case NodeKind::TextEditor: return "textEditor";
    case NodeKind::TextInputArea: return "textInputArea";
    case NodeKind::IsolatedHost: return "isolatedHost";
    case NodeKind::SecureField: return "secureField";
    case NodeKind::CoordinateSpace: return "coordinateSpace";
    case NodeKind::Spinner: return "spinner";
    case NodeKind::Accessibility: return "accessibility";
    case NodeKind::Material: return "material";
    case NodeKind::HostedLayer: return "layer";
    case NodeKind::ViewThatFits: return "viewthatfits";
    case NodeKind::Focus: return "focus";
    case NodeKind::LayoutValue: return "layoutValue";
    case NodeKind::Grid: return "grid";
    case NodeKind::GridRow: return "gridRow";
    case NodeKind::GridCell: return "gridCell";
    case NodeKind::MatchedGeometry: return "matchedGeometry";
    case NodeKind::Memo: return "memo";
    }
    return "?";
}

Node::Node(ViewHost& h, Node* p, View v, std::string k)
    : host(h), parent(p), view(std::move(v)), key(std::move(k))
{
    kind = view.impl().kind();
    typeName.assign(view.impl().typeName());
    depth = parent ? parent->depth + 1 : 0;
    bool renders = kind == NodeKind::IsolatedHost || kind == NodeKind::HostedLayer;
    bool places = kind == NodeKind::LazyStack || kind == NodeKind::LazyGrid;
    bool prefers = kind == NodeKind::Preference || kind == NodeKind::PreferenceReader;
    for (Node* n = this; n && (renders || places || prefers); n = n->parent) {
        n->rendersEveryUpdate += renders;
        n->placesEveryLayout += places;
        n->preferenceNodes += prefers;
    }
}

Node::~Node()
{
    life.end();
    if (link_)
        link_->node = nullptr;
    bool renders = kind == NodeKind::IsolatedHost || kind == NodeKind::HostedLayer;
    bool places = kind == NodeKind::LazyStack || kind == NodeKind::LazyGrid;
    bool prefers = kind == NodeKind::Preference || kind == NodeKind::PreferenceReader;
    for (Node* n = parent; n && (renders || places || prefers); n = n->parent) {
        n->rendersEveryUpdate -= renders;
        n->placesEveryLayout -= places;
        n->preferenceNodes -= prefers;
    }
}

namespace {

// The memory of nodes that went, for the next ones: a tree is built and torn down node by node.
// Plain data, so a thread reaches its own list without a guard.
struct FreeNodes {
    struct Block {
        Block* next;
    };
    Block* first = nullptr;
    size_t count = 0;
};
thread_local FreeNodes freeNodes;
constexpr size_t keptNodes = 4096;

// Gives the kept memory back when the thread ends.
struct FreeNodesRelease {
    ~FreeNodesRelease()
    {
        while (freeNodes.first)
            ::operator delete(std::exchange(freeNodes.first, freeNodes.first->next));
        freeNodes.count = 0;
    }
};

} // namespace

void* Node::operator new(std::size_t size)
{
    FreeNodes& kept = freeNodes;
    if (size != sizeof(Node) || !kept.first)
        return ::operator new(size);
    --kept.count;
    return std::exchange(kept.first, kept.first->next);
}

void Node::operator delete(void* p, std::size_t size)
{
    FreeNodes& kept = freeNodes;
    if (size != sizeof(Node) || kept.count >= keptNodes) {
        ::operator delete(p);
        return;
    }
    if (kept.count == 0) {
        thread_local FreeNodesRelease release;
        (void)release;
    }
    kept.first = new (p) FreeNodes::Block{kept.first};
    ++kept.count;
}

const std::shared_ptr<NodeLink>& Node::link()
{
    if (!link_) {
        link_ = std::make_shared<NodeLink>();
        link_->node = this;
    }
    return link_;
}

void Node::changedSinceRender()
{
    // Marked with its parent already (a node just made under one being built): nothing to walk.
    if (renderPending && preferencesPending && (!parent || (parent->renderPending && parent->preferencesPending)))
        return;
    for (Node* n = this; n && !(n->renderPending && n->preferencesPending && n != this); n = n->parent) {
        n->renderPending = true;
        n->preferencesPending = true;
    }
}

namespace {

// Kinds that measure as their only child does (the default measure), so they read the proposed
// height only when it does. A component's body and a button's styled label are known on the node
// only, so their views can't say.
bool measuresAsOnlyChild(const Node& n)
{
    switch (n.kind) {
    case NodeKind::Component: case NodeKind::Button: case NodeKind::Gesture: case NodeKind::Accessibility:
    case NodeKind::Animation: case NodeKind::Transition: case NodeKind::Preference: case NodeKind::PreferenceReader:
    case NodeKind::Reaction:
        return n.children.size() == 1;
    default:
        return false;
    }
}

// The node whose view says whether `n` reads the proposed height: its own, or the first below it
// through the kinds that measure as their only child.
Node& heightReaderOf(Node& n)
{
    Node* x = &n;
    while (measuresAsOnlyChild(*x))
        x = x->children[0].get();
    return *x;
}

} // namespace

bool readsProposedHeight(Node& n) { return heightReaderOf(n).view.impl().readsProposedHeight(); }

namespace {

// Answers kept per node; one more drops the oldest (the parent may still rely on it, so the next
// check counts it as changed).
constexpr size_t keptAnswers = 64;

template <class Entries>
void keepAnswer(Node& n, Entries& entries)
{
    if (entries.size() >= keptAnswers) {
        entries.erase(entries.begin());
        n.answersDropped = true;
    }
}

} // namespace

Size Node::sizeFor(Proposal p)
{
    if (p.height) {
        Node& reader = heightReaderOf(*this);
        if (!reader.view.impl().readsProposedHeight()) {
            p.height.reset();
            // Each node down to the reader answered this height by width alone (see answersHold).
            for (Node* x = this; x != &reader; x = x->children[0].get())
                x->heightIgnored = true;
        }
    }
    for (auto& [q, s] : cache)
        if (sameProposal(q, p))
            return s;
    ++host.counters_.nodesMeasured;
    if (!traits && readsTraits(*this))
        traits = traitsNow();
    Size s = view.impl().measure(*this, p);
    keepAnswer(*this, cache);
    if (cache.empty())
        cache.reserve(8); // stacks ask a child at several widths: one allocation for them
    cache.emplace_back(p, s);
    return s;
}

std::optional<double> Node::baselineFor(Size size)
{
    for (auto& [at, b] : baselines)
        if (at == size)
            return b;
    auto b = view.impl().firstBaseline(*this, size);
    keepAnswer(*this, baselines);
    baselines.emplace_back(size, b);
    return b;
}

double Node::guideFor(int axis, Size size)
{
    for (auto& [a, at, g] : guides)
        if (a == axis && at == size)
            return g;
    guideAxes |= std::uint8_t(1 << axis);
    double g = view.impl().alignmentGuide(*this, axis, size);
    if (g >= 0) {
        keepAnswer(*this, guides);
        guides.emplace_back(axis, size, g);
    }
    return g;
}

Node::Traits Node::traitsNow() const
{
    const ViewImpl& v = view.impl();
    return {v.priority(*this), v.isSpacer(), v.spacerMin()};
}

void Node::place(Rect r)
{
    // Placed at the same frame with the same sizes, the subtree lies as it did.
    if (laidOut && r == frame && !host.placingEveryNode_ && placesEveryLayout == 0)
        return;
    if (!(r == frame))
        changedSinceRender();
    frame = r;
    view.impl().place(*this, r.size());
    laidOut = true;
}

void Node::checkAnswers(std::uint8_t why)
{
    if (!layoutStale)
        placedBefore = laidOut;
    laidOut = false;
    staleWhy |= why;
    // Answers given since an earlier change are checked as well: a parent may have used them.
    auto keep = [](auto& from, auto& into, auto same) {
        if (into.empty()) {
            into.swap(from);
            return;
        }
        for (auto& e : from)
            if (std::none_of(into.begin(), into.end(), [&](const auto& c) { return same(c, e); }))
                into.push_back(e);
        from.clear();
    };
    keep(cache, checks.sizes, [](const auto& a, const auto& b) { return sameProposal(a.first, b.first); });
    keep(baselines, checks.baselines, [](const auto& a, const auto& b) { return a.first == b.first; });
    keep(guides, checks.guides, [](const auto& a, const auto& b) { return a == b; });
    checks.guideAxes |= guideAxes;
    guideAxes = 0;
    if (!layoutStale) {
        layoutStale = true;
        host.stale_.insert(this);
    }
}

const std::any* Node::env(const std::string& k) const
{
    if (!environment)
        return nullptr;
    auto it = environment->find(k);
    return it == environment->end() ? nullptr : &it->second;
}

Rect Node::frameInRoot() const
{
    Rect r = frame;
    for (Node* p = parent; p; p = p->parent) {
        r.x += p->frame.x;
        r.y += p->frame.y;
        if (p->kind == NodeKind::Scroll)
            if (auto* off = std::any_cast<std::shared_ptr<ScrollController>>(&p->runtime)) {
                r.x -= (*off)->offset_.x;
                r.y -= (*off)->offset_.y;
            }
    }
    return r;
}

} // namespace ovra
