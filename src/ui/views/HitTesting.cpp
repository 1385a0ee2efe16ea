#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "ui/LayerState.h"
#include "ui/Window.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// Whether a transform is the identity: most are the one a layer is made with, matched byte for byte
// before the elements are compared (the same answer, with less work for the common case).
bool isIdentity(const Transform3D& t)
{
    static const Transform3D identity;
    return std::memcmp(&t, &identity, sizeof t) == 0 || t.isIdentity();
}

// Whether a layer's model only sits somewhere (no transform, no component of one).
bool onlyPlaced(const LayerState& s)
{
    return s.scaleX == 1 && s.scaleY == 1 && s.rotationX == 0 && s.rotationY == 0 && s.rotationZ == 0 &&
           s.translationX == 0 && s.translationY == 0 && isIdentity(s.transform);
}

const ViewHost& outermost(const ViewHost& h)
{
    const ViewHost* o = &h;
    while (o->enclosingHost())
        o = o->enclosingHost();
    return *o;
}

// The layers from `from` up to (not including) `top`, innermost first.
std::vector<const Layer*> layersUpTo(const Layer* from, const Layer* top)
{
    std::vector<const Layer*> out;
    for (const Layer* l = from; l && l != top; l = l->superlayer())
        out.push_back(l);
    return out;
}

// As Layer::toSuperlayer, from the model values (where things are going, not where they are).
Transform3D modelToSuperlayer(const Layer& l)
{
    const LayerState& s = l.model();
    double ax = s.bounds.x + s.bounds.width * s.anchorPoint.x;
    double ay = s.bounds.y + s.bounds.height * s.anchorPoint.y;
    Transform3D m = Transform3D::translation(-ax, -ay).concat(s.effectiveTransform()).translated(s.position.x, s.position.y);
    if (const Layer* parent = l.superlayer()) {
        const LayerState& p = parent->model();
        if (!p.sublayerTransform.isIdentity()) {
            double px = p.bounds.x + p.bounds.width * p.anchorPoint.x;
            double py = p.bounds.y + p.bounds.height * p.anchorPoint.y;
            m = m.concat(Transform3D::translation(-px, -py).concat(p.sublayerTransform).translated(px, py));
        }
    }
    return m;
}

// A rect in a layer's coordinates as its superlayer has it, from the model: the bounding box of the
// mapped rect. A layer that only sits somewhere takes the same arithmetic without the matrices.
Rect modelBoxInSuperlayer(const Layer& l, const Rect& r)
{
    const LayerState& s = l.model();
    bool plain = onlyPlaced(s);
    const Transform3D* above = l.superlayer() ? &l.superlayer()->model().sublayerTransform : nullptr;
    if (!plain || (above && !isIdentity(*above)))
        return modelToSuperlayer(l).mapRect(r);
    double dx = s.position.x - (s.bounds.x + s.bounds.width * s.anchorPoint.x);
    double dy = s.position.y - (s.bounds.y + s.bounds.height * s.anchorPoint.y);
    double x0 = r.minX() + dx, x1 = r.maxX() + dx, y0 = r.minY() + dy, y1 = r.maxY() + dy;
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) - std::min(x0, x1), std::max(y0, y1) - std::min(y0, y1)};
}

std::optional<Point> windowToLayer(const ViewHost& host, const Layer* layer, Point p, double t)
{
    auto chain = layersUpTo(layer, outermost(host).layer().get());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto q = (*it)->toSuperlayer(t).unmap(p);
        if (!q)
            return std::nullopt;
        p = *q;
    }
    return p;
}

// The node that names `space` for `n` (nothing for the window).
const Node* spaceNode(const Node& n, const CoordinateSpace& space)
{
    switch (space.kind) {
    case CoordinateSpace::Kind::Local: return &n;
    case CoordinateSpace::Kind::Global: return nullptr;
    case CoordinateSpace::Kind::Named:
        for (const Node* x = &n; x; x = enclosingNode(*x))
            if (const std::string* name = coordinateSpaceNameOf(*x); name && *name == space.name)
                return x;
        return nullptr;
    }
    return nullptr;
}

Rect bounds(const Node& n) { return {0, 0, n.frame.width, n.frame.height}; }

// Extents are widened by this much before a subtree is skipped (rounding in transformed corners).
constexpr double extentSlack = 0.01;

bool skipsByExtent = true;

bool blocksHits(const Node& n) { return effectHidesHits(n) || envOr<bool>(n, "disabled", false); }

// Whether a layer is among its node's parent's sublayers (a mask is not).
bool attached(const Node& c, const Node& parent) { return c.layer && c.layer->superlayer() == parent.layer.get(); }

// A rect in a child layer's coordinates as its superlayer has it, from the model; nothing when a
// perspective makes the bounding box unsafe. `plainAbove`: the superlayer has no sublayer transform.
std::optional<Rect> modelRectToSuperlayer(const Layer& l, const Rect& r, bool plainAbove)
{
    const LayerState& s = l.model();
    if (plainAbove && onlyPlaced(s)) {
        // Most layers only sit somewhere: an offset.
        double dx = s.position.x - s.bounds.x - s.bounds.width * s.anchorPoint.x;
        double dy = s.position.y - s.bounds.y - s.bounds.height * s.anchorPoint.y;
        return r.offsetBy(dx, dy);
    }
    Transform3D m = modelToSuperlayer(l);
    if (!m.isAffine2D())
        return std::nullopt;
    return m.mapRect(r);
}

} // namespace

void setHitTestSkipsByExtent(bool on) { skipsByExtent = on; }

namespace {

// Works out the node's hit extent and its children's in its coordinates, from its layers as they
// are now (its subtree rendered).
void noteHitExtents(Node& n)
{
    Rect box = bounds(n);
    bool bounded = n.kind != NodeKind::IsolatedHost; // the hosted tree lies anywhere
    // The children's layers are attached to this node's: its sublayer transform is read once, for
    // the first child with a layer of its own.
    signed char plainAbove = -1;
    if (auto* shape = contentShapeOf(n))
        box = box.united(shape->at(bounds(n)).boundingRect());
    for (auto& child : n.children) {
        Node& c = *child;
        c.hitExtentInParentSet = false;
        if (!c.sharedLayer && !attached(c, n))
            continue;
        std::optional<Rect> r;
        if (c.hitExtentBounded && !c.sharedLayer && plainAbove < 0)
            plainAbove = !n.layer || isIdentity(n.layer->model().sublayerTransform);
        if (c.hitExtentBounded) {
            if (c.sharedLayer)
                r = c.hitExtent.offsetBy(c.frame.x, c.frame.y);
            else if ((r = modelRectToSuperlayer(*c.layer, c.hitExtent, plainAbove == 1)))
                r = r->offsetBy(-n.layerOrigin.x, -n.layerOrigin.y); // from the layer's coordinates
        }
        if (!r) {
            bounded = false;
            continue;
        }
        c.hitExtentInParent = *r;
        c.hitExtentInParentSet = true;
        // Most children lie within what is taken already.
        if (box.isEmpty() || !(r->x >= box.x && r->y >= box.y && r->maxX() <= box.maxX() && r->maxY() <= box.maxY()))
            box = box.united(*r);
    }
    // A scroll view takes nothing outside its bounds, whatever its content's size.
    n.hitExtent = n.kind == NodeKind::Scroll ? bounds(n) : box;
    n.hitExtentBounded = bounded || n.kind == NodeKind::Scroll;
}

// Whether a layer of the subtree of a node drawing into its parent's layer animates: the layer it
// draws into may animate elsewhere (another row of a list) while the node's own layers hold still.
bool sharedSubtreeAnimating(const Node& n)
{
    if (!n.layer->subtreeAnimating())
        return false;
    for (auto& child : n.children) {
        const Node& c = *child;
        if (c.sharedLayer ? sharedSubtreeAnimating(c) : c.layer && c.layer->subtreeAnimating())
            return true;
    }
    return false;
}

// Brings the extents of the subtrees rendered since the last hit test up to date, deepest first
// (a render marks every node it passes through, so an unmarked subtree is as it was).
void updateHitExtents(Node& n)
{
    if (!n.hitExtentStale)
        return;
    for (auto& c : n.children)
        updateHitExtents(*c);
    noteHitExtents(n);
    n.hitExtentStale = false;
}

} // namespace

Node* enclosingNode(const Node& n) { return n.parent ? n.parent : n.host.enclosingNode(); }

std::optional<Point> windowToNode(const Node& n, Point window)
{
    if (!n.layer)
        return std::nullopt;
    auto p = windowToLayer(n.host, n.layer.get(), window, n.host.now());
    if (p)
        *p = *p - n.layerOrigin;
    return p;
}

std::optional<Point> windowToSpace(const Node& n, const CoordinateSpace& space, Point window)
{
    const Node* s = spaceNode(n, space);
    return s ? windowToNode(*s, window) : std::optional<Point>(window);
}

Rect frameInSpace(const Node& n, const CoordinateSpace& space)
{
    const Node* s = spaceNode(n, space);
    const Layer* top = s && s->layer ? s->layer.get() : outermost(n.host).layer().get();
    if (!n.layer)
        return n.frameInRoot();
    Rect r = bounds(n).offsetBy(n.layerOrigin.x, n.layerOrigin.y);
    for (const Layer* l = n.layer.get(); l && l != top; l = l->superlayer())
        r = modelBoxInSuperlayer(*l, r);
    if (s && s->layer.get() == top)
        r = r.offsetBy(-s->layerOrigin.x, -s->layerOrigin.y);
    return r;
}

Rect childRectToParent(const Node& child, Rect r)
{
    if (!child.layer || !child.parent || child.layer->superlayer() != child.parent->layer.get())
        return r.offsetBy(child.frame.x, child.frame.y);
    Point o = child.parent->layerOrigin;
    return modelBoxInSuperlayer(*child.layer, r).offsetBy(-o.x, -o.y);
}

bool takesPointerAt(const Node& n, Point p)
{
    // Down the chain of views that fill this one (effects, gestures, components), the first content
    // shape decides, seen through the transforms on the way; else the bounds.
    const Node* x = &n;
    for (;;) {
        if (x != &n && blocksHits(*x))
            return false;
        if (auto* shape = contentShapeOf(*x))
            return shape->contains(bounds(*x), p);
        if (x->children.size() != 1)
            break;
        const Node& c = *x->children[0];
        if (!(c.frame == bounds(*x)) || !c.layer)
            break;
        if (!c.sharedLayer) {
            if (c.layer->superlayer() != x->layer.get())
                break;
            auto q = c.layer->toSuperlayer(n.host.now()).unmap(p + x->layerOrigin);
            if (!q)
                return false;
            p = *q;
        }
        x = &c;
    }
    return bounds(*x).contains(p);
}

Node* ViewHost::hitTest(Point p)
{
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        Point local{p.x - it->at.x, p.y - it->at.y};
        if (Node* n = it->host->hitTest(local))
            return n;
        if (it->tag == "alert")
            return nullptr; // modal: nothing beneath takes the pointer
    }
    if (!root_ || !root_->layer)
        return nullptr;
    updateHitExtents(*root_);
    double t = now();
    auto local = root_->layer->toSuperlayer(t).unmap(p);
    return local ? hitTest(*root_, *local, t) : nullptr;
}

Node* ViewHost::hitTest(Node& node, Point p, double t)
{
    if (blocksHits(node))
        return nullptr;
    if (auto* shape = contentShapeOf(node))
        if (!shape->contains(bounds(node), p))
            return nullptr;
    if (node.kind == NodeKind::Scroll && !bounds(node).contains(p))
        return nullptr;
    if (ViewHost* inner = isolatedHostOf(node); inner && isolatedTakesPointerAt(node, p))
        if (auto q = inner->layer()->toSuperlayer(t).unmap(p))
            if (Node* n = inner->hitTest(*q))
                return n;
    // Children's extents hold while nothing here or beneath them animates (they come from the model).
    bool steady = skipsByExtent && !node.layer->hasAnimations();
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
        Node& c = **it;
        if (c.sharedLayer) {
            // In this node's coordinates, drawn into its layer.
            if (steady && c.hitExtentInParentSet && !c.hitExtentInParent.insetBy(-extentSlack, -extentSlack).contains(p) &&
                !sharedSubtreeAnimating(c))
                continue;
            if (Node* n = hitTest(c, {p.x - c.frame.x, p.y - c.frame.y}, t))
                return n;
            continue;
        }
        // A mask is drawn on its owner, not among its sublayers, and takes no input.
        if (!attached(c, node))
            continue;
        if (steady && c.hitExtentInParentSet && !c.hitExtentInParent.insetBy(-extentSlack, -extentSlack).contains(p) &&
            !c.layer->subtreeAnimating())
            continue;
        if (auto q = c.layer->toSuperlayer(t).unmap(p + node.layerOrigin))
            if (Node* n = hitTest(c, *q, t))
                return n;
    }
    if (gesturesOf(node) && takesPointerAt(node, p))
        return &node;
    return nullptr;
}

void ViewHost::setEnclosing(ViewHost* host, Node* node)
{
    enclosingHost_ = host;
    enclosingNode_ = node;
}

void ViewHost::setCursor(CursorShape shape)
{
    if (enclosingHost_) {
        enclosingHost_->setCursor(shape);
        return;
    }
    if (cursor_ == shape)
        return;
    cursor_ = shape;
    if (window_)
        window_->native().setCursor(shape);
}

} // namespace ovra
