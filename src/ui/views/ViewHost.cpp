#include "ui/views/ViewHost.h"
#include "ui/views/AccessibilityExport.h"

#include "ui/views/Parts.h"

#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <new>
#include <utility>

namespace ovra {

// Where a transition moves a view of frame `f` (root points) to leave through `edge` of a root of `size`.
static Point moveOffset(Edge edge, Rect f, Size size)
{
    return {contains(edge, Edge::Leading) ? -f.maxX() : contains(edge, Edge::Trailing) ? size.width - f.x : 0,
            contains(edge, Edge::Top) ? -f.maxY() : contains(edge, Edge::Bottom) ? size.height - f.y : 0};
}

// ---- Node ----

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
// While set, a layout pass places every node (a lazy stack asked for another pass).
bool placeEveryNode = false;
}

namespace {

// Proposals worked out along different paths (a share of the space left, a size placed) may differ
// in the last bits; they ask the same.
bool sameSide(std::optional<double> a, std::optional<double> b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    double x = *a, y = *b, scale = std::abs(x);
    scale = scale > 1.0 ? scale : 1.0; // not std::max, which compiles to a branch in the scan
    return std::abs(x - y) <= 1e-9 * scale || x == y;
}

bool sameProposal(const Proposal& a, const Proposal& b) { return sameSide(a.width, b.width) && sameSide(a.height, b.height); }

// Stacks read their children's priorities and spacer minimums.
bool readsTraits(const Node& n)
{
    return n.parent && (n.parent->kind == NodeKind::HStack || n.parent->kind == NodeKind::VStack);
}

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

bool readsProposedHeight(Node& n) { return heightReaderOf(n).view.impl().readsProposedHeight(); }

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
    if (laidOut && r == frame && !placeEveryNode && placesEveryLayout == 0)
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

// ---- Host ----

ViewHost::ViewHost(std::function<View()> root, Size size) : rootFn_(std::move(root)), size_(size)
{
    layer_ = Layer::make();
    layer_->setFrame({0, 0, size.width, size.height});
    input_ = makeInputState();
}

ViewHost::~ViewHost()
{
    accessibility_.reset();
    life_.end();
    frameObserver_.disconnect();
    overlays_.clear();
    if (root_)
        nodeGoing(*root_);
    root_.reset();
    input_.reset();
}

void ViewHost::attach(Window& window)
{
    window_ = &window;
    Rect f = window.native().frame();
    setSize({f.width, f.height});
    window.root()->addSublayer(layer_);
    window.setEventHandler([this](const WindowEvent& e) { handle(e); });
    accessibility_ = AccessibilityExport::forWindow(*this, window);
    if (!frameClients_.empty() && !frameObserver_.connected())
        frameObserver_ = window.clock().addObserver([this](double t) { frame(t); });
    update();
}

void ViewHost::setSize(Size size)
{
    if (size == size_)
        return;
    size_ = size;
    layer_->setFrame({0, 0, size.width, size.height});
    if (root_)
        root_->invalidateLayout();
    scheduleUpdate();
}

void ViewHost::setRoot(std::function<View()> root)
{
    rootFn_ = std::move(root);
    rootDirty_ = true;
    if (auto a = currentViewAnimation())
        pendingAnimation_ = a;
    scheduleUpdate();
}

double ViewHost::now() const { return mediaTime(); }

void ViewHost::scheduleUpdate()
{
    if (scheduled_ || updating_)
        return;
    scheduled_ = true;
    MainLoop::main().post(life_.guard([this] {
        if (scheduled_)
            update();
    }));
}

void ViewHost::markDirty(Node& node)
{
    node.dirty = true;
    if (auto a = currentViewAnimation())
        node.animation = a;
    dirty_.insert(&node);
    scheduleUpdate();
}

void ViewHost::nodeGoing(Node& node)
{
    for (auto& c : node.children)
        nodeGoing(*c);
    node.view.impl().disappeared(node);
    if (node.dirty)
        dirty_.erase(&node);
    if (node.layoutStale) {
        stale_.erase(&node);
        node.layoutStale = false;
    }
    if (node.frameClient)
        removeFrameClient(&node);
    if (node.watchesFocus)
        removeFocusWatcher(&node);
    if (const std::string* k = matchedKeyOf(node))
        if (auto it = matched_.find(*k); it != matched_.end() && it->second.node == &node)
            it->second.node = nullptr;
    // Enclosing hosts route input to this host's nodes and may hold them too.
    for (ViewHost* h = this; h; h = h->enclosingHost_) {
        if (h->focused_ == &node)
            h->focused_ = nullptr;
        inputNodeGoing(h->input_.get(), node);
    }
}

void ViewHost::detach()
{
    if (!window_)
        return;
    window_->setEventHandler({});
    accessibility_.reset();
    layer_->removeFromSuperlayer();
    frameObserver_.disconnect();
    window_ = nullptr;
    update();
}

Window* ViewHost::window() const
{
    for (const ViewHost* h = this; h; h = h->enclosingHost_)
        if (h->window_)
            return h->window_;
    return nullptr;
}

bool ViewHost::drawsOffScreen() const
{
    for (const ViewHost* h = this; h; h = h->enclosingHost_)
        if (h->offScreen_)
            return true;
    return false;
}

void ViewHost::addFocusWatcher(Node* node)
{
    node->watchesFocus = true;
    focusWatchers_.insert(node);
}

void ViewHost::removeFocusWatcher(Node* node)
{
    node->watchesFocus = false;
    focusWatchers_.erase(node);
}

void ViewHost::addFrameClient(Node* node)
{
    node->frameClient = true;
    frameClients_.insert(node);
    if (Window* w = window(); w && !frameObserver_.connected())
        frameObserver_ = w->clock().addObserver([this](double t) { frame(t); });
}

void ViewHost::removeFrameClient(Node* node)
{
    node->frameClient = false;
    frameClients_.erase(node);
}

void ViewHost::frame(double t)
{
    for (Node* n : std::vector<Node*>(frameClients_.begin(), frameClients_.end()))
        markDirty(*n);
    if (frameClients_.empty())
        frameObserver_.disconnect();
    frameTime_ = t;
    update();
    frameTime_.reset();
}

double ViewHost::frameTime() const
{
    for (const ViewHost* h = this; h; h = h->enclosingHost_)
        if (h->frameTime_)
            return *h->frameTime_;
    return now();
}

namespace {

// A child's key ("#index:kind[:type]", or "id:" and its explicit id), spelled into a buffer of its
// own: a child matched with a kept node needs no string of it.
// A kind's name with its length, looked up once (keys are spelled for every child of every build).
std::string_view kindName(NodeKind kind)
{
    static const auto names = [] {
        std::array<std::string_view, size_t(NodeKind::Memo) + 1> out;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = nodeKindName(NodeKind(i));
        return out;
    }();
    return size_t(kind) < names.size() ? names[size_t(kind)] : std::string_view(nodeKindName(kind));
}

class ChildKey {
public:
    ChildKey(const View& v, size_t index)
    {
        const ViewImpl& impl = v.impl();
        if (const std::string* id = impl.explicitId()) {
            if (!append("id:") || !append(*id))
                spilled_ = "id:" + *id;
            return;
        }
        std::string_view kind = kindName(impl.kind());
        std::string_view type = impl.typeName();
        constexpr size_t digits = 20;
        size_t most = 2 + digits + kind.size() + (type.empty() ? 0 : 1 + type.size());
        char* out = buffer_;
        if (most > sizeof buffer_) {
            spilled_.resize(most);
            out = spilled_.data();
        }
        char* p = out;
        *p++ = '#';
        p = std::to_chars(p, p + digits, index).ptr;
        *p++ = ':';
        p = std::copy(kind.begin(), kind.end(), p);
        if (!type.empty()) {
            *p++ = ':';
            p = std::copy(type.begin(), type.end(), p);
        }
        if (out == buffer_)
            size_ = size_t(p - out);
        else
            spilled_.resize(size_t(p - out));
    }
    ChildKey(const ChildKey&) = delete;

    std::string_view text() const { return spilled_.empty() ? std::string_view(buffer_, size_) : spilled_; }

private:
    bool append(std::string_view part)
    {
        if (size_ + part.size() > sizeof buffer_)
            return false;
        std::copy(part.begin(), part.end(), buffer_ + size_);
        size_ += part.size();
        return true;
    }

    char buffer_[64];
    size_t size_ = 0;
    std::string spilled_; // a key longer than the buffer
};

} // namespace

static std::string childKey(const View& v, size_t index) { return std::string(ChildKey(v, index).text()); }

void ViewHost::rebuild(Node& node, const std::optional<ViewAnimation>& animation)
{
    ++counters_.nodesBuilt;
    node.changedSinceRender();
    if (std::exchange(node.dirty, false))
        dirty_.erase(&node);
    if (animation && !node.animation)
        node.animation = animation;
    if (!node.layoutStale && !node.measuredEnvironment)
        node.measuredEnvironment = node.environment;
    // Environment: the parent's, changed by this view.
    auto parentEnv = node.parent ? node.parent->environment : std::make_shared<const EnvironmentMap>();
    if (!node.view.impl().transformsEnvironment()) {
        node.environment = std::move(parentEnv);
    } else {
        auto env = std::make_shared<EnvironmentMap>(*parentEnv);
        node.view.impl().transformEnvironment(*env);
        node.environment = std::move(env);
    }
    reconcile(node);
    // A node made in this update was never asked anything: its parent, rebuilt too, asks afresh.
    if (node.laidOut || node.layoutStale || !node.cache.empty() || !node.baselines.empty() || node.guideAxes)
        node.checkAnswers(Node::StaleRebuilt);
    else {
        node.measuredEnvironment.reset();
        node.staleWhy = 0;
    }
}

void ViewHost::reconcile(Node& node)
{
    // Child views the view holds are read in place; others are worked out into `made`.
    std::optional<Views> made;
    ViewImpl::HeldViews views = node.view.impl().heldChildren();
    if (!views.data) {
        made = node.view.impl().children(node);
        views = {made->data(), made->size()};
    }
    std::vector<std::unique_ptr<Node>> old = std::move(node.children);
    node.children.clear();
    node.children.reserve(views.size);
    bool sameChildren = views.size == old.size();
    // The old children before `taken` have all been matched: the search starts past them, so
    // children kept in order are each found at once.
    size_t taken = 0;
    for (size_t i = 0; i < views.size; ++i) {
        const View& view = views.data[i];
        ChildKey key(view, i);
        std::string_view k = key.text();
        while (taken < old.size() && !old[taken])
            ++taken;
        auto it = std::find_if(old.begin() + std::ptrdiff_t(taken), old.end(), [&](const auto& n) { return n && n->key == k; });
        if (it != old.end() && (*it)->matches(view.impl())) {
            sameChildren = sameChildren && it == old.begin() + std::ptrdiff_t(i);
            std::unique_ptr<Node> child = std::move(*it);
            // The same view, or a memo of an equal key (which keeps the view it was built from).
            bool same = !child->dirty && child->environment && node.environment == child->parent->environment &&
                        showsAsIs(child->view, view);
            if (!same) {
                const ViewImpl* previousImpl = &child->view.impl();
                auto keepAlive = child->view.ptr();
                child->view = view;
                if (!child->layoutStale && !child->measuredView)
                    child->measuredView = keepAlive;
                rebuild(*child, node.animation);
                child->view.impl().rebuilt(*child, previousImpl);
            }
            node.children.push_back(std::move(child));
        } else {
            sameChildren = false;
            auto child = std::make_unique<Node>(*this, &node, view, std::string(k));
            child->quietInsertion = !node.view.impl().animatesChild(node, child->key);
            rebuild(*child, node.animation);
            child->view.impl().appeared(*child);
            node.children.push_back(std::move(child));
        }
    }
    if (!sameChildren)
        node.staleWhy |= Node::StaleChildren; // taken up when the rebuild marks it
    // What is left goes (with its removal transition inside an animated change).
    for (auto& gone : old) {
        if (!gone)
            continue;
        nodeGoing(*gone);
        // A node drawing into this one's layer takes away the layers of its own beneath it.
        std::vector<LayerRef> layers = ownLayersOf(*gone);
        LayerRef layer = layers.size() == 1 ? layers[0] : nullptr;
        // A row's transition sits just inside its id.
        Node* moving = gone.get();
        while ((moving->kind == NodeKind::Id || moving->kind == NodeKind::Memo) && moving->children.size() == 1)
            moving = moving->children[0].get();
        const Transition* t = node.view.impl().animatesChild(node, gone->key) ? transitionOf(*moving) : nullptr;
        auto anim = node.animation ? node.animation : currentViewAnimation();
        if (layer && t && anim) {
            Transaction::Scope scope;
            Transaction::setAnimationDuration(anim->duration);
            if (anim->spring)
                Transaction::setSpring(anim->spring);
            Transaction::setCompletion([layers] {
                for (auto& l : layers)
                    l->removeFromSuperlayer();
            });
            const auto& s = t->removal;
            LayerRef target = moving->layer ? moving->layer : layer;
            target->setOpacity(s.opacity);
            Point off = s.offset;
            if (s.moveEdge) {
                Rect f = gone->frameInRoot();
                off = off + moveOffset(*s.moveEdge, f, size_);
            }
            target->setTransform(Transform3D::scale(s.scale, s.scale).concat(Transform3D::translation(off.x, off.y)));
        } else {
            for (auto& l : layers)
                l->removeFromSuperlayer();
        }
    }
}

Node& ViewHost::insertChild(Node& node, size_t index, View view)
{
    index = std::min(index, node.children.size());
    std::string key = childKey(view, index);
    auto child = std::make_unique<Node>(*this, &node, std::move(view), std::move(key));
    child->quietInsertion = !node.view.impl().animatesChild(node, child->key);
    rebuild(*child, node.animation);
    child->view.impl().appeared(*child);
    node.staleWhy |= Node::StaleChildren;
    Node& made = *child;
    node.children.insert(node.children.begin() + std::ptrdiff_t(index), std::move(child));
    return made;
}

bool ViewHost::update()
{
    scheduled_ = false;
    if (updating_)
        return false;
    updating_ = true;
    ++counters_.updates;
    bool changed = false;
    if (!root_ || rootDirty_) {
        View v = rootFn_ ? rootFn_() : View();
        if (!root_ || !root_->matches(v.impl())) {
            if (root_) {
                nodeGoing(*root_);
                layer_->removeAllSublayers();
            }
            root_ = std::make_unique<Node>(*this, nullptr, v, childKey(v, 0));
            rebuild(*root_, pendingAnimation_);
            root_->view.impl().appeared(*root_);
        } else {
            const ViewImpl* prev = &root_->view.impl();
            auto keep = root_->view.ptr();
            root_->view = v;
            rebuild(*root_, pendingAnimation_);
            root_->view.impl().rebuilt(*root_, prev);
        }
        rootDirty_ = false;
        pendingAnimation_.reset();
        changed = true;
    }
    // Nothing rebuilt, resized or asking for layout since the last one (an event nothing took, a
    // frame without clients) lies as it lay: scrolling marks its view dirty.
    bool laidOut = root_ && root_->laidOut && dirty_.empty() && stale_.empty() && !relayout_;
    // Dirty nodes, outermost first (rebuilding one rebuilds its subtree); layout can ask for more
    // (geometry readers, lazy stacks), so it runs until nothing is left.
    for (int guard = 0; guard < 8 && !laidOut; ++guard) {
        std::vector<Node*> list(dirty_.begin(), dirty_.end());
        std::sort(list.begin(), list.end(), [](Node* a, Node* b) { return a->depth < b->depth; });
        for (Node* n : list) {
            if (!dirty_.count(n))
                continue;
            rebuild(*n, {});
            changed = true;
        }
        relayout_ = false;
        if (root_) {
            settleLayout();
            layoutRoot();
        }
        placeEveryNode = false;
        // Answers dropped while placing (a lazy stack's row that measured anew) are checked in
        // another pass, which places only what they move.
        if (dirty_.empty() && !relayout_ && stale_.empty())
            break;
        placeEveryNode = relayout_;
    }
    placeEveryNode = false;
    if (root_) {
        rendered_ = false;
        render(*root_, false);
        if (root_->layer && root_->layer->superlayer() != layer_.get())
            layer_->addSublayer(root_->layer);
        // Values change only with what renders (frames in a named space read the layers).
        std::vector<PreferenceValue> prefs;
        if (rendered_ || root_->preferencesPending)
            collectPreferences(*root_, prefs);
    }
    updating_ = false;
    if (!dirty_.empty())
        scheduleUpdate();
    if (changed && contentSizeChanged_ && !fittingPosted_) {
        fittingPosted_ = true;
        MainLoop::main().post(life_.guard([this] {
            fittingPosted_ = false;
            Size s = fittingSize();
            if (reportedFitting_ && *reportedFitting_ == s)
                return;
            reportedFitting_ = s;
            if (auto fn = contentSizeChanged_)
                fn(s);
        }));
    }
    // A matched view that went and had no successor in this update leaves nothing to match.
    std::erase_if(matched_, [](const auto& entry) { return entry.second.node == nullptr; });
    laidOut_.send();
    return changed;
}

Size ViewHost::fittingSize()
{
    if (!root_ || rootDirty_ || !dirty_.empty())
        update();
    settleLayout();
    return root_ ? root_->sizeFor(Proposal::unspecified()) : Size{};
}

void ViewHost::setContentSizeChanged(std::function<void(Size)> changed)
{
    contentSizeChanged_ = std::move(changed);
    reportedFitting_ = contentSizeChanged_ ? std::optional<Size>(fittingSize()) : std::nullopt;
}

bool ViewHost::DeeperFirst::operator()(const Node* a, const Node* b) const
{
    return a->depth != b->depth ? a->depth > b->depth : a < b;
}

namespace {

// Layouts that read more of a child than its answers: a grid its rows' cells and settings, a
// custom layout its subviews' layout values.
bool readsPastAnswers(const Node& n)
{
    return n.kind == NodeKind::Grid || n.kind == NodeKind::GridRow || n.kind == NodeKind::CustomLayout;
}

// Whether the guides a node gave are still what it gives: the custom ones at the same sizes, and
// none where there was none.
bool guidesHold(const Node& n, const std::vector<std::tuple<int, Size, double>>& given, std::uint8_t axes)
{
    for (int axis = 0; axis < 2; ++axis) {
        if (!(axes & (1 << axis)))
            continue;
        bool custom = std::any_of(given.begin(), given.end(), [&](const auto& g) { return std::get<0>(g) == axis; });
        if (!custom && n.view.impl().alignmentGuide(n, axis, n.frame.size()) >= 0)
            return false;
    }
    for (auto& [axis, at, g] : given)
        if (n.view.impl().alignmentGuide(n, axis, at) != g)
            return false;
    return true;
}

// Kinds whose sizes follow from their children's answers and the proposal alone.
bool sizedByChildrenAlone(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Empty: case NodeKind::Id: case NodeKind::ZStack: case NodeKind::Group: case NodeKind::Component:
    case NodeKind::Reaction: case NodeKind::Preference: case NodeKind::PreferenceReader: case NodeKind::Animation:
    case NodeKind::Transition: case NodeKind::Gesture: case NodeKind::Button: case NodeKind::ScrollContent:
    case NodeKind::Accessibility: case NodeKind::Focus: case NodeKind::CoordinateSpace: case NodeKind::Environment:
    case NodeKind::Effect: case NodeKind::Overlay: case NodeKind::Background: case NodeKind::LayoutPriority:
    case NodeKind::AlignmentGuide: case NodeKind::MatchedGeometry: case NodeKind::LayoutValue: case NodeKind::GridCell:
    case NodeKind::Timeline: case NodeKind::Shape: case NodeKind::Canvas: case NodeKind::Material: case NodeKind::Memo:
        return true;
    default:
        return false;
    }
}

// Kinds that place their children from their sizes alone, whatever their view's parameters.
bool placedByChildrenAlone(NodeKind kind)
{
    return sizedByChildrenAlone(kind) && kind != NodeKind::ZStack && kind != NodeKind::Overlay &&
           kind != NodeKind::Background;
}

// Whether a rebuilt node's sizes (and where it puts its children) are what they were without
// measuring it again: its children answer as before and it measures and places as the view it
// replaced did.
struct Follows {
    bool sizes = false, places = false;
};
Follows follows(Node& n)
{
    if (n.staleWhy & (Node::StaleContent | Node::StaleChildren))
        return {};
    if (!(n.staleWhy & Node::StaleRebuilt) || (sizedByChildrenAlone(n.kind) && (n.children.empty() || placedByChildrenAlone(n.kind))))
        return {true, true};
    static const EnvironmentMap none;
    bool alike = n.measuredView && n.view.impl().measuresLike(*n.measuredView, n.measuredEnvironment ? *n.measuredEnvironment : none, n);
    return {alike || sizedByChildrenAlone(n.kind), alike};
}

// Asks a node again what it answered before its change; true when every answer still holds.
bool answersHold(Node& n, bool follow)
{
    Node::Checks was = std::move(n.checks);
    n.checks = {};
    n.staleWhy = 0;
    n.measuredView.reset();
    n.measuredEnvironment.reset();
    std::optional<Node::Traits> before = n.traits;
    if (readsTraits(n))
        n.traits = n.traitsNow();
    if (std::exchange(n.answersDropped, false) || (before && n.traits && !(*before == *n.traits)))
        return false;
    // One that measures as its only child and answered heights by width alone may read them now
    // that what is below it does: what its parent made of those answers no longer holds.
    if (n.heightIgnored && readsProposedHeight(n)) {
        n.heightIgnored = false;
        return false;
    }
    if (follow && n.cache.empty()) {
        n.cache.swap(was.sizes);
    } else if (follow) {
        for (auto& e : was.sizes)
            if (std::none_of(n.cache.begin(), n.cache.end(), [&](const auto& c) { return sameProposal(c.first, e.first); }))
                n.cache.push_back(e);
    } else {
        for (auto& [p, s] : was.sizes)
            if (!(n.sizeFor(p) == s))
                return false;
    }
    for (auto& [at, b] : was.baselines)
        if (n.baselineFor(at) != b)
            return false;
    return guidesHold(n, was.guides, was.guideAxes);
}

enum class Answers {
    Changed,
    Held, // measured again, with the same answers
    Followed, // the same without measuring: the view measures and places as the one before did
};

// Asks a node again what it answered before its change.
Answers checkedAnswers(Node& n)
{
    Follows f = follows(n);
    bool held = answersHold(n, f.sizes);
    return !held ? Answers::Changed : f.places ? Answers::Followed : Answers::Held;
}

} // namespace

void ViewHost::settleLayout()
{
    // Deepest first, so a node is asked again once everything below it answers anew. A node whose
    // answers hold keeps its ancestors' sizes: they are only placed again, down to it. One whose
    // answers changed has its parent asked in turn.
    if (stale_.empty())
        return;
    ++layoutPass_;
    while (!stale_.empty()) {
        Node& n = **stale_.begin();
        stale_.erase(stale_.begin());
        n.layoutStale = false;
        Answers answers = checkedAnswers(n);
        // Placed as before when it measures and places as before and nothing below it moves.
        n.laidOut = n.placedBefore && answers == Answers::Followed &&
                    std::all_of(n.children.begin(), n.children.end(), [](const auto& c) { return c->laidOut; });
        Node* p = n.parent;
        if (!n.laidOut)
            for (Node* y = p; y && y->laidOut; y = y->parent)
                y->laidOut = false;
        if (!p)
            continue;
        if (answers == Answers::Changed || readsPastAnswers(*p)) {
            p->checkAnswers(Node::StaleChildren);
            continue;
        }
        for (Node* y = p; y && y->walkedPass != layoutPass_; y = y->parent) {
            y->walkedPass = layoutPass_;
            if (y->layoutStale)
                break; // asked at its depth
            // Baselines and guides are read through the subtree, and priorities through the
            // modifiers: an ancestor that gave them is asked again.
            if (!y->baselines.empty() || (y->traits && readsTraits(*y) && !(*y->traits == y->traitsNow()))) {
                y->checkAnswers(0);
                break;
            }
            if (y->guideAxes && y->parent && !guidesHold(*y, y->guides, y->guideAxes)) {
                y->guides.clear();
                y->parent->checkAnswers(Node::StaleChildren);
                break;
            }
            if (y->parent && readsPastAnswers(*y->parent)) {
                y->parent->checkAnswers(Node::StaleChildren);
                break;
            }
        }
    }
}

void ViewHost::layoutRoot()
{
    // The root takes the size it wants within the window, centred.
    Size s = root_->sizeFor(Proposal(size_));
    root_->place(alignIn(s, size_, {}));
}

static void applyAnimation(const ViewAnimation& a)
{
    Transaction::setAnimationDuration(a.duration);
    Transaction::setDelay(a.delay);
    switch (a.curve) {
    case ViewAnimation::Curve::Linear: Transaction::setTimingFunction(TimingFunction::linear()); break;
    case ViewAnimation::Curve::EaseIn: Transaction::setTimingFunction(TimingFunction::easeIn()); break;
    case ViewAnimation::Curve::EaseOut: Transaction::setTimingFunction(TimingFunction::easeOut()); break;
    case ViewAnimation::Curve::EaseInOut: Transaction::setTimingFunction(TimingFunction::easeInEaseOut()); break;
    case ViewAnimation::Curve::Spring: Transaction::setSpring(a.spring); break;
    case ViewAnimation::Curve::Custom: Transaction::setTimingFunction(a.custom); break;
    }
}

void ViewHost::render(Node& node, bool inherited)
{
    // Nothing in the subtree was built, moved or resized since it last rendered (and the layer it
    // draws into, when it is its parent's, is still that).
    if (!node.renderPending && node.rendersEveryUpdate == 0 && !node.animation &&
        !(node.sharedLayer && node.layer != node.parent->layer))
        return;
    rendered_ = true;
    std::optional<ViewAnimation> anim;
    if (node.animation) {
        anim = std::move(node.animation);
        node.animation.reset();
    }
    bool open = anim.has_value();
    if (open) {
        Transaction::begin();
        applyAnimation(*anim);
    }
    bool fresh = !node.layer;
    // A plain node filling its parent draws into the parent's layer. When that changes, the
    // children's layers leave the one they were in, to be put into the new one below.
    bool shares = drawsIntoParentLayer(node);
    if (!fresh && (shares ? node.layer != node.parent->layer : node.sharedLayer)) {
        for (auto& c : node.children)
            for (const LayerRef& l : ownLayersOf(*c))
                l->removeFromSuperlayer();
        if (!node.sharedLayer)
            node.layer->removeFromSuperlayer();
        node.layer.reset();
    }
    if (shares) {
        node.layer = node.parent->layer;
        node.sharedLayer = true;
    } else {
        if (!node.layer) {
            // A new layer takes its frame at once; outside an animated change nothing animates
            // anyway, so no quiet transaction is opened for it.
            std::optional<Transaction::Scope> quiet;
            if (Transaction::currentAction()) {
                quiet.emplace();
                Transaction::setDisableActions(true);
            }
            node.layer = node.view.impl().makeLayer(); // none for views that draw and hold nothing
            if (node.layer)
                node.layer->setFrame(node.frame);
            node.sharedLayer = false;
        } else if (!(node.layer->frame() == node.frame)) {
            node.layer->setFrame(node.frame);
        }
    }
    node.view.impl().render(node);
    if (const std::string* key = matchedKeyOf(node)) {
        Rect now = node.frameInRoot();
        auto it = matched_.find(*key);
        // Another view of this id was here before: inside an animated change, this one starts
        // where that one was (scaled and moved about its centre) and settles into its own frame.
        if (it != matched_.end() && it->second.node != &node && (open || inherited) && now.width > 0 && now.height > 0) {
            Rect was = it->second.frame;
            Transform3D start = Transform3D::scale(was.width / now.width, was.height / now.height)
                                    .concat(Transform3D::translation(was.midX() - now.midX(), was.midY() - now.midY()));
            {
                Transaction::Scope quiet;
                Transaction::setDisableActions(true);
                node.layer->setTransform(start);
            }
            node.layer->setTransform(Transform3D{});
        }
        matched_[*key] = {now, &node};
    }
    // Sublayers follow the children, in order (the layer's owner puts those of the nodes that draw
    // into it).
    size_t index = 0;
    for (auto& c : node.children) {
        render(*c, inherited || open);
        if (node.sharedLayer)
            continue;
        if (c->sharedLayer) {
            putSharedLayers(*c, *node.layer, index);
            continue;
        }
        if (!c->layer)
            continue;
        if (!c->layer || c->layer->superlayer() == nullptr ? false : c->layer->superlayer() != node.layer.get()) {
            // A mask lives on its owner, not among the sublayers.
            continue;
        }
        if (c->layer && node.layer->mask() == c->layer)
            continue;
        const auto& subs = node.layer->sublayers();
        if (index >= subs.size() || subs[index] != c->layer)
            node.layer->insertSublayer(c->layer, index);
        ++index;
    }
    if (!node.sharedLayer)
        noteHitExtents(node); // else once its owner has put the layers in
    // Only a transition asks whether it comes quietly: the walk up the new nodes is long in a
    // first build, where every ancestor is new.
    auto quiet = [&] {
        for (const Node* n = &node; n && n->fresh; n = n->parent)
            if (n->quietInsertion)
                return true;
        return false;
    };
    if (fresh && node.fresh) {
        if (const Transition* t = transitionOf(node); t && !quiet()) {
            auto a = anim ? anim : currentViewAnimation();
            if (a) {
                const auto& s = t->insertion;
                Point off = s.offset;
                if (s.moveEdge) {
                    Rect f = node.frameInRoot();
                    off = off + moveOffset(*s.moveEdge, f, size_);
                }
                Transform3D start = Transform3D::scale(s.scale, s.scale).concat(Transform3D::translation(off.x, off.y));
                node.layer->addAnimation(Animation::basic("opacity", s.opacity, 1.0, a->duration,
                                                          TimingFunction::easeInEaseOut()).delay(a->delay).fill(FillMode::Backwards),
                                         "transition.opacity");
                node.layer->addAnimation(Animation::basic("transform", start, Transform3D{}, a->duration,
                                                          TimingFunction::easeInEaseOut()).delay(a->delay).fill(FillMode::Backwards),
                                         "transition.transform");
            }
        }
    }
    node.fresh = false;
    node.renderPending = false;
    if (open)
        Transaction::commit();
}

static bool sameValue(const std::any& a, const std::any& b)
{
    if (a.type() != b.type())
        return false;
    if (auto x = std::any_cast<Rect>(&a))
        return *x == *std::any_cast<Rect>(&b);
    if (auto x = std::any_cast<double>(&a))
        return *x == *std::any_cast<double>(&b);
    if (auto x = std::any_cast<int>(&a))
        return *x == *std::any_cast<int>(&b);
    if (auto x = std::any_cast<bool>(&a))
        return *x == *std::any_cast<bool>(&b);
    if (auto x = std::any_cast<std::string>(&a))
        return *x == *std::any_cast<std::string>(&b);
    if (auto x = std::any_cast<Size>(&a))
        return *x == *std::any_cast<Size>(&b);
    return false;
}

bool ViewHost::collectPreferences(Node& node, std::vector<PreferenceValue>& out)
{
    // A subtree without preference views gives nothing; an unchanged one that gave nothing last
    // time gives nothing now (and a reader inside it would see what it saw).
    if ((!node.preferencesPending && node.preferencesQuiet) || node.preferenceNodes == 0)
        return false;
    if (!node.preferencesPending && !node.preferencesGiven.empty()) {
        size_t from = out.size();
        out.insert(out.end(), node.preferencesGiven.begin(), node.preferencesGiven.end());
        // A frame in a named space moves with what lies between (a scroll, an ancestor placed
        // anew) while the subtree holds still: only its node is asked again, not the subtree.
        for (size_t i = from; i < out.size(); ++i)
            if (out[i].measuredAt)
                out[i].value = measuredFrameOf(*out[i].measuredAt);
        return false;
    }
    // The subtree's values are appended in place, each frame moved into each parent's
    // coordinates on the way up, so a value passes through no copies.
    size_t start = out.size();
    bool readsMeasured = false;
    for (auto& c : node.children) {
        size_t from = out.size();
        readsMeasured = collectPreferences(*c, out) || readsMeasured;
        for (size_t i = from; i < out.size(); ++i)
            if (out[i].isFrame)
                if (auto* r = std::any_cast<Rect>(&out[i].value))
                    *r = childRectToParent(*c, *r);
    }
    node.view.impl().preferences(node, out);
    const std::function<void(const std::vector<std::any>&)>* reader = nullptr;
    if (readsPreference(node, {}, &reader)) {
        const std::string& key = preferenceKeyOf(node);
        std::vector<std::any> values;
        for (size_t i = start; i < out.size(); ++i)
            if (out[i].key == key) {
                values.push_back(out[i].value);
                readsMeasured = readsMeasured || out[i].measuredAt;
            }
        auto* last = std::any_cast<std::vector<std::any>>(&node.runtime);
        bool changed = !last || last->size() != values.size();
        for (size_t i = 0; !changed && i < values.size(); ++i)
            changed = !sameValue((*last)[i], values[i]);
        if (changed) {
            node.runtime = values;
            auto fn = *reader;
            MainLoop::main().post([fn, values] { fn(values); });
        }
    }
    node.preferencesQuiet = out.size() == start;
    node.preferencesPending = false;
    // A reader that read a measured frame reads it again each time: its subtree is walked.
    node.preferencesGiven.clear();
    if (!readsMeasured)
        node.preferencesGiven.assign(out.begin() + std::ptrdiff_t(start), out.end());
    return readsMeasured;
}

// Canvases that draw on workers draw this frame on the calling thread, at the render's time.
void ViewHost::updateOffScreen(double t)
{
    offScreen_ = true;
    std::optional<double> before = frameTime_;
    frameTime_ = t;
    for (Node* n : frameClients_)
        if (n->kind == NodeKind::Canvas)
            markDirty(*n);
    update();
    frameTime_ = before;
    offScreen_ = false;
}

Image ViewHost::renderImage(double scale, std::optional<double> t)
{
    double at = t ? *t : mediaTime();
    updateOffScreen(at);
    return Compositor::renderTree(layer_, size_, scale, at);
}

bool ViewHost::writePng(const std::string& path, double scale, std::optional<double> t)
{
    double at = t ? *t : mediaTime();
    updateOffScreen(at);
    return Compositor::writePng(layer_, size_, scale, at, path);
}

// ---- Input ----

void ViewHost::handle(const WindowEvent& e)
{
    if (e.type == WindowEvent::Type::Exposed)
        return;
    update();
    if (e.type == WindowEvent::Type::KeyDown || e.type == WindowEvent::Type::KeyUp)
        gestureKey(*this, e);
    else
        gesturePointer(*this, *input_, e);
}

Subscription ViewHost::afterLayout(std::function<void()> fn) { return laidOut_.connect(std::move(fn)); }

void ViewHost::focus(Node* node)
{
    if (focused_ == node)
        return;
    Node* before = focused_;
    focused_ = node;
    // A node of a host inside this one is focused in its own host as well (views ask their host).
    if (before && &before->host != this && before->host.focused() == before)
        before->host.focus(nullptr);
    if (node && &node->host != this)
        node->host.focus(node);
    // The focused view and the control around it redraw (caret, focus look).
    for (Node* n : {before, node})
        if (n) {
            n->host.markDirty(*n);
            if (n->parent)
                n->host.markDirty(*n->parent);
        }
    // Focus bindings of this host and of the hosts the two nodes live in follow.
    std::set<Node*> watchers = focusWatchers_;
    for (Node* n : {before, node})
        if (n && &n->host != this && !n->life.ended())
            watchers.insert(n->host.focusWatchers_.begin(), n->host.focusWatchers_.end());
    for (Node* w : watchers)
        focusMoved(*w);
}

Node* ViewHost::findById(const std::string& id)
{
    if (!root_)
        return nullptr;
    std::vector<Node*> stack{root_.get()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->key == "id:" + id)
            return n;
        for (auto& c : n->children)
            stack.push_back(c.get());
    }
    return nullptr;
}

std::optional<Rect> ViewHost::frameOf(const std::string& id)
{
    Node* n = findById(id);
    if (!n)
        return {};
    return n->frameInRoot();
}

void ViewHost::inputMethod(const std::string& preedit, const std::string& commit)
{
    if (!focused_)
        return;
    if (auto* g = gesturesOf(*focused_))
        if (g->inputMethod)
            g->inputMethod(preedit, commit);
}

void ViewHost::showOverlay(View view, Point at, std::string tag)
{
    hideOverlay(tag);
    auto host = std::make_unique<ViewHost>([view] { return view.fixedSize(); }, size_);
    host->setEnclosing(this, nullptr);
    host->update();
    Size s = host->root() ? host->root()->sizeFor(Proposal(size_)) : Size{};
    // Keep it on screen.
    at.x = std::max(0.0, std::min(at.x, size_.width - s.width));
    at.y = std::max(0.0, std::min(at.y, size_.height - s.height));
    host->setSize(s);
    host->update();
    host->layer()->setFrame({at.x, at.y, s.width, s.height});
    // An alert stays above whatever else shows.
    auto alert = std::find_if(overlays_.begin(), overlays_.end(), [](const Overlay& o) { return o.tag == "alert"; });
    if (alert != overlays_.end() && tag != "alert") {
        const auto& subs = layer_->sublayers();
        size_t index = size_t(std::find(subs.begin(), subs.end(), alert->host->layer()) - subs.begin());
        layer_->insertSublayer(host->layer(), index);
        overlays_.insert(alert, {std::move(tag), std::move(host), at});
        return;
    }
    layer_->addSublayer(host->layer());
    overlays_.push_back({std::move(tag), std::move(host), at});
}

void ViewHost::hideOverlay(const std::string& tag)
{
    for (auto it = overlays_.begin(); it != overlays_.end();) {
        if (tag.empty() || it->tag == tag) {
            it->host->layer()->removeFromSuperlayer();
            it = overlays_.erase(it);
        } else {
            ++it;
        }
    }
}

ViewHost* ViewHost::overlayHost(const std::string& tag) const
{
    for (const Overlay& o : overlays_)
        if (o.tag == tag)
            return o.host.get();
    return nullptr;
}

void ViewHost::moveOverlay(const std::string& tag, Point at)
{
    for (Overlay& o : overlays_)
        if (o.tag == tag) {
            o.at = at;
            Transaction::Scope quiet;
            Transaction::setDisableActions(true);
            o.host->layer()->setPosition({at.x + o.host->size().width / 2, at.y + o.host->size().height / 2});
        }
}

// The look of an alert's buttons: one line each, the default one filled with the accent.
static View alertButton(const ButtonConfiguration& c)
{
    bool primary = c.role == ButtonRole::Default;
    Color fill = primary ? Color::hex(0x2f6fe4) : Color::white(0.9);
    return c.label.lineLimit(1)
        .font(Font::system(13, primary ? FontWeight::Semibold : FontWeight::Regular))
        .foreground(primary ? Color::white() : Color::black())
        .padding(EdgeInsets{5, 14, 5, 14})
        .frame(Frame::minWidth(72))
        .background(RoundedRectangle(7, fill))
        .fixedSize()
        .contentShape(Path::rect)
        .brightness(c.pressed ? -0.08 : 0)
        .opacity(c.enabled ? 1 : 0.5);
}

void ViewHost::presentAlert(Alert alert)
{
    if (alert.buttons.empty())
        alert.buttons.push_back({"OK", ButtonRole::Default, {}});
    // The first button is the default one and sits at the trailing end, the others before it.
    Views buttons;
    for (auto it = alert.buttons.rbegin(); it != alert.buttons.rend(); ++it) {
        ViewHost* self = this;
        auto action = it->action;
        buttons.push_back(Button(it->title, [self, action] {
            // Hiding the alert destroys this closure: only copies are used after it.
            auto run = action;
            self->hideOverlay("alert");
            if (run)
                run();
        }, it->role));
    }
    Size size = size_;
    Views lines{Text(alert.title).font(Font::system(15, FontWeight::Bold))};
    if (!alert.message.empty())
        lines.push_back(Text(alert.message).font(Font::system(13)).foreground(Color::black().opacity(0.75)));
    lines.push_back(HStack(Spacing(8), {Spacer(), HStack(Spacing(8), std::move(buttons)).buttonStyle(alertButton)})
                        .padding(Edge::Top, 8));
    View card = VStack(Spacing(10), HAlign::Leading, std::move(lines))
                    .foreground(Color::black())
                    .padding(20)
                    .frame(Frame::maxWidth(std::min(440.0, size.width - 40)))
                    .background(RoundedRectangle(12, Color::white(0.98)))
                    .shadow(Color::black().opacity(0.3), 24, 0, 10);
    // The dimming takes every click that misses the card.
    hideOverlay("alert");
    showOverlay(ZStack({ColorView(Color::black().opacity(0.25)), card}).frame(size.width, size.height).onTapGesture([] {}),
                {0, 0}, "alert");
}

bool ViewHost::hasOverlay(const std::string& tag) const
{
    return std::any_of(overlays_.begin(), overlays_.end(), [&](const Overlay& o) { return o.tag == tag; });
}

} // namespace ovra
