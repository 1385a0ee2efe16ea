#pragma once

// Shared pieces of the view implementations (for the toolkit's own files).

#include "ui/views/ContentShape.h"
#include "ui/views/Edge.h"
#include "ui/views/Node.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <any>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

Rect alignIn(Size child, Size box, Alignment a);
// A node's first text baseline from its top at a size, or its height when it has no text.
double firstBaselineOf(Node& n, Size size);
// The value `layoutValue(key, …)` set on a node or the modifiers around its content.
const std::any* layoutValueOf(const Node& n, const std::string& key);

// Whether a view's measure reads the proposed height, worked out once per view: it follows from the
// view's own parameters and its child views, which a view value never changes, and each measure asks.
class HeightReading {
public:
    template <class F>
    bool operator()(F workOut) const
    {
        if (known_ < 0)
            known_ = workOut() ? 1 : 0;
        return known_ == 1;
    }

private:
    mutable signed char known_ = -1;
};
// After a rebuild: a node whose view now reads the proposed height kept its answers by width alone,
// which say nothing of what it answers now to its parent's proposals, so the parent asks again.
void checkHeightReading(Node& n, const ViewImpl* previous);

// A view around one child that lays out, aligns and ranks as that child: the base of modifiers and
// of the memo.
struct Wrap : ViewImpl {
    View child;
    Views children(Node&) const override { return {child}; }
    HeldViews heldChildren() const override { return {&child, 1}; }
    double priority(const Node& n) const override
    {
        return n.children.empty() ? 0 : n.children[0]->view.impl().priority(*n.children[0]);
    }
    bool isSpacer() const override { return child.impl().isSpacer(); }
    std::optional<double> spacerMin() const override { return child.impl().spacerMin(); }
    double alignmentGuide(const Node& n, int axis, Size s) const override
    {
        return n.children.empty() ? -1 : n.children[0]->view.impl().alignmentGuide(*n.children[0], axis, s);
    }
    // A modifier measures its child with the height it is offered (less its own insets): it reads
    // the height when the child does.
    bool readsProposedHeight() const override { return readsHeight([&] { return child.impl().readsProposedHeight(); }); }
    void rebuilt(Node& n, const ViewImpl* previous) const override { checkHeightReading(n, previous); }
    HeightReading readsHeight;
};

// Pointer and key handlers a view declares.
struct GestureSpec {
    std::function<void()> tap;
    int tapCount = 1;
    std::function<void()> longPress;
    double longPressDuration = 0.5;
    std::function<void(const DragValue&)> dragChanged, dragEnded;
    double dragMinimum = 4;
    std::function<void(bool)> hover;
    std::function<void(Point)> scroll;
    std::function<bool(const KeyPress&)> key;
    bool focusable = false;
    std::vector<MenuItem> menu;
    // A secondary click or a Control-click, at a point in the view.
    std::function<void(Point local)> secondaryClick;
    std::string help;
    // Text input (fields and editors).
    std::function<void(const std::string& preedit, const std::string& commit)> inputMethod;
    std::function<void(Point local, int clicks, bool extend)> press;
    std::function<void(Point local)> pressMoved;
    std::function<void(std::optional<Point>)> continuousHover;
    CoordinateSpace hoverSpace;
    std::function<void(bool)> pressing;
    std::optional<CursorShape> cursor;
    std::shared_ptr<const LongPressDragGesture> longPressDrag;
    std::optional<std::string> dragPayload;
    std::shared_ptr<const View> dragPreview;
    std::function<bool(const std::vector<std::string>&, Point)> drop;
    std::function<void(bool)> dropTargeted;
    // A keyboard shortcut for the button inside: a key with its modifier bits.
    std::optional<std::pair<int, unsigned>> shortcut;
};

// A view with gestures: the node of a gesture, a button or a control.
struct GestureImpl : ViewImpl {
    View child;
    std::shared_ptr<GestureSpec> spec;
    NodeKind kindName = NodeKind::Gesture;
    NodeKind kind() const override { return kindName; }
    Views children(Node&) const override { return {child}; }
    HeldViews heldChildren() const override { return {&child, 1}; }
    double priority(const Node& n) const override
    {
        return n.children.empty() ? 0 : n.children[0]->view.impl().priority(*n.children[0]);
    }
    bool handlesPointer() const override { return true; }
};

// An underline or strikethrough as the environment carries it.
struct TextDecoration {
    bool on = false;
    std::optional<Color> color;
    bool operator==(const TextDecoration&) const = default;
};
// The child of an environment modifier with a fixed value, with its key and value; nothing for
// any other view.
const ViewImpl* environmentModifier(const ViewImpl& impl, const std::string** key, const std::any** value);

// Proposals worked out along different paths (a share of the space left, a size placed) may differ
// in the last bits; they ask the same.
inline bool sameSide(std::optional<double> a, std::optional<double> b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    double x = *a, y = *b, scale = std::abs(x);
    scale = scale > 1.0 ? scale : 1.0; // not std::max, which compiles to a branch in the scan
    return std::abs(x - y) <= 1e-9 * scale || x == y;
}

inline bool sameProposal(const Proposal& a, const Proposal& b) { return sameSide(a.width, b.width) && sameSide(a.height, b.height); }

// Stacks read their children's priorities and spacer minimums.
inline bool readsTraits(const Node& n)
{
    return n.parent && (n.parent->kind == NodeKind::HStack || n.parent->kind == NodeKind::VStack);
}

// Whether the view that measures `n` reads the proposed height (through the kinds that measure as
// their only child).
bool readsProposedHeight(Node& n);

// A child's key among its siblings ("#index:kind[:type]", or "id:" and its explicit id).
std::string childKey(const View& v, size_t index);
// Where a transition moves a view of frame `f` (root points) to leave through `edge` of a root of `size`.
Point moveOffset(Edge edge, Rect f, Size size);

// Modifiers, as the host reads them off a node.
const Transition* transitionOf(const Node& n);
bool readsPreference(const Node& n, const std::string& key,
                     const std::function<void(const std::vector<std::any>&)>** reader);
const std::string& preferenceKeyOf(const Node& n);
// Where a node's frame preference in a coordinate space lies now.
Rect measuredFrameOf(const Node& n);
bool effectHidesHits(const Node& n);
// Whether an effect node sets nothing on a layer (content shapes, hit testing, not hidden).
bool effectLeavesLayerAlone(const Node& n);
const ContentShape* contentShapeOf(const Node& n);
const std::string* coordinateSpaceNameOf(const Node& n);
// The key of a matched-geometry node ("space\nid").
const std::string& matchedGeometryKey(const Node& n);
// The key of a matched-geometry node, else none; inline, as every node going or rendered is asked.
inline const std::string* matchedKeyOf(const Node& n)
{
    return n.kind == NodeKind::MatchedGeometry ? &matchedGeometryKey(n) : nullptr;
}
// The tree an isolated host node shows, when it has made one.
ViewHost* isolatedHostOf(const Node& n);
// Whether the isolated host's owner lets its content take the pointer at p (host points).
bool isolatedTakesPointerAt(const Node& n, Point p);

// Buttons: whether a node is one, telling it that it is pressed, and the frontmost enabled one of
// a role in a host (and the hosts inside it).
bool isButton(const Node& n);
void setButtonPressed(Node& n, bool pressed);
Node* findRoleButton(ViewHost& host, ButtonRole role);
// The shown, enabled button under a keyboard shortcut for the key and modifiers, if any.
Node* findShortcutButton(ViewHost& host, int key, unsigned modifiers);

// Geometry across transforms and hosts. "Window" points are the outermost host's.
// The node around this one, across an enclosing host.
Node* enclosingNode(const Node& n);
// A window point in a node's own coordinates, as on screen now (nothing when edge-on).
std::optional<Point> windowToNode(const Node& n, Point window);
// A window point in a coordinate space seen from a node.
std::optional<Point> windowToSpace(const Node& n, const CoordinateSpace& space, Point window);
// A node's bounds in a coordinate space, from the model (the bounding box of the transformed bounds).
Rect frameInSpace(const Node& n, const CoordinateSpace& space);
// A rect in a child's coordinates as its parent sees it (model transforms, scroll offsets).
Rect childRectToParent(const Node& child, Rect r);
// Whether a point (node coordinates) is in the area a gesture node takes input over.
bool takesPointerAt(const Node& n, Point local);
// Whether a node draws into its parent's layer instead of one of its own: nothing of it needs a
// layer (no contents, effects, transitions or hosted layers) and it fills its parent.
bool drawsIntoParentLayer(const Node& n);
// Whether a lazy stack hides the layers of its rows out of sight: then each row keeps a layer of
// its own, so hiding it leaves its whole subtree out of the frame.
bool hidesRowsAway(const Node& lazy);
// The layers a node's subtree puts into the layer it draws into: its own, or its children's.
std::vector<LayerRef> ownLayersOf(const Node& n);
// Puts the layers of a node that draws into `into` there in order, from `index` on (moved on past
// them).
void putSharedLayers(Node& n, Layer& into, size_t& index);
// Off, hit testing walks every subtree (what the skipping walk is checked against).
void setHitTestSkipsByExtent(bool on);

// Pointer and key routing, with the state it keeps between events.
struct InputState;
InputStatePtr makeInputState();
void inputNodeGoing(InputState* s, Node& n);
void gesturePointer(ViewHost& host, InputState& state, const WindowEvent& e);
void gestureKey(ViewHost& host, const WindowEvent& e);

// Focus bindings: told when the focus moves, so they can follow it.
void focusMoved(Node& watcher);
// Tab (Shift+Tab backwards): the focus goes to the next focusable view in reading order, wrapping
// round; false when nothing takes focus.
bool moveFocus(ViewHost& host, bool backwards);

// The gestures of a node, when it has any.
const GestureSpec* gesturesOf(const Node& node);
// A view with gestures around a child (or on its own, for controls).
View withGestures(View child, std::shared_ptr<GestureSpec> spec, NodeKind kind = NodeKind::Gesture);

} // namespace ovra
