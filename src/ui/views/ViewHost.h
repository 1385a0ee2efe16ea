#pragma once

#include "platform/Lifetime.h"
#include "platform/Signal.h"
#include "ui/CursorShape.h"
#include "ui/Layer.h"
#include "ui/WindowBackend.h"
#include "ui/views/Forward.h"
#include "ui/views/ViewAnimation.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace ovra {

class Window;
struct Alert;
class EnvironmentMap;
class AccessibilityExport;
class FrameClock;
struct InputState;

// The pointer and key state a host keeps between events; its type is known only to the input code.
struct InputStateDrop {
    void operator()(InputState* state) const;
};
using InputStatePtr = std::unique_ptr<InputState, InputStateDrop>;

// Keeps the nodes and layers of a view tree: rebuilds what changed, lays out, renders into layers,
// routes input. Changes are applied on the main loop (coalesced) or at once with `update()`.
class ViewHost {
public:
    explicit ViewHost(std::function<View()> root, Size size = {800, 600});
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    // Shows the tree in a window (its root layer), sized to it; events come from it.
    void attach(Window& window);
    // Takes the tree out of its window (hosted layers hear of it); events no longer come.
    void detach();
    // The window the tree is shown in: its own, else its enclosing host's (nothing off screen).
    Window* window() const;
    // Inside a render to an image (`renderImage`, `writePng`), here or in an enclosing host.
    bool drawsOffScreen() const;
    void setSize(Size size);
    Size size() const { return size_; }
    // Replaces the root (rebuilt on the next update).
    void setRoot(std::function<View()> root);

    // The size the tree wants when nothing is proposed (its ideal size), after an update. Popups
    // size their window to it.
    Size fittingSize();
    // Called on the main loop when the fitting size changed, at most once per turn of the loop with
    // the size at that time (several updates in one turn report once). Not called for the size
    // at the time it is set.
    void setContentSizeChanged(std::function<void(Size fitting)> changed);

    // Rebuilds dirty nodes, lays out and renders. Returns whether anything changed.
    bool update();
    // Called after every update has laid the tree out and rendered it (frames are final; what the
    // hook changes is applied by the next update).
    Subscription afterLayout(std::function<void()> fn);
    // Delivers a frame to every-frame timelines at a media time (what they see as the frame's date),
    // then updates.
    void frame(double mediaTime);
    bool needsUpdate() const { return scheduled_ || rootDirty_; }

    const LayerRef& layer() const { return layer_; }
    // Renders the current tree off screen (after an update).
    class Image renderImage(double scale = 1, std::optional<double> mediaTime = {});
    bool writePng(const std::string& path, double scale = 1, std::optional<double> mediaTime = {});

    // Input (window points).
    void handle(const WindowEvent& event);
    // Input method: the composing text (shown underlined at the caret) and committed text.
    void inputMethod(const std::string& preedit, const std::string& commit);
    Node* focused() const { return focused_; }
    void focus(Node* node);
    // Whether the focus is in a view that takes typed text (a field or an editor), not in a button
    // a click focused.
    bool focusTakesText() const;
    // The frontmost node under a point (in this host's coordinates) that handles pointer input,
    // following content shapes, transforms, scroll offsets, isolated hosts inside and overlays.
    Node* hitTest(Point p);
    // The pointer's shape the views under it ask for.
    CursorShape cursor() const { return cursor_; }
    void setCursor(CursorShape shape);

    // A host drawn inside another (an isolated subtree, an overlay) belongs to it: the outer host
    // routes the events, and its nodes take part in hit testing, focus, keys and coordinate spaces.
    void setEnclosing(ViewHost* host, Node* node);
    ViewHost* enclosingHost() const { return enclosingHost_; }
    Node* enclosingNode() const { return enclosingNode_; }
    // Frame of the node with explicit id `id` in root coordinates.
    std::optional<Rect> frameOf(const std::string& id);
    Node* findById(const std::string& id);
    Node* root() const { return root_.get(); }
    // One node as the walk sees it: its kind's name, its frame in root (window) points and, for a
    // scroll view, its controller and content size.
    struct NodeInfo {
        const char* kind = "";
        Rect frame;  // in the root points of the node's own host
        int depth = 0;
        std::shared_ptr<ScrollController> scroll;
        Size contentSize;
        const char* parentKind = nullptr;  // none for the root of the walk
        bool hostRoot = false;  // the root node of its host (the walked host's or a hosted tree's)
        LayerRef layer;
        LayerRef hosted;  // an isolated host's: the layer that holds its hosted tree
    };
    enum class Walk { Own, IntoHostedTrees };
    // Every node of the tree (after an update), parents before children, in child order; with
    // `IntoHostedTrees` an isolated host's hosted tree follows it as its children do. Reads only.
    void walk(const std::function<void(const NodeInfo&)>& visit, Walk scope = Walk::Own) const;
    // The node that `hitTest` finds at a point, as the walk describes it (its parent's kind
    // included); none when nothing there takes the pointer.
    std::optional<NodeInfo> hitInfo(Point p);
    // What assistive tools see: the labelled views, texts, images, buttons and fields of the tree
    // (after an update), in reading order.
    std::vector<AccessibilityElement> accessibilityTree();

    // For nodes.
    void markDirty(Node& node);
    void nodeGoing(Node& node);
    void scheduleUpdate();
    // Lays out again within this update, placing every node (a scroll view that moved to a row).
    // A node whose size changed while it was placed only invalidates its layout: that is
    // checked again within the update too.
    void setNeedsLayout() { relayout_ = true; }
    // Builds a child for `view` at `index` among the node's children now, while the node is placed
    // (a lazy stack building each row it needs once the rows before it are measured).
    Node& insertChild(Node& node, size_t index, View view);
    void addFrameClient(Node* node);
    void addFocusWatcher(Node* node);
    void removeFocusWatcher(Node* node);
    void removeFrameClient(Node* node);
    // A transient overlay (menus, tooltips) drawn above the tree at a root point.
    void showOverlay(View view, Point at, std::string tag);
    void hideOverlay(const std::string& tag = {});
    bool hasOverlay(const std::string& tag) const;
    ViewHost* overlayHost(const std::string& tag) const;
    void moveOverlay(const std::string& tag, Point at);
    // Shows a modal alert above everything in this host (see `Alert`); a second one replaces it.
    void presentAlert(Alert alert);
    bool hasAlert() const { return hasOverlay("alert"); }
    double now() const;
    // The media time of the frame being delivered, else now.
    double frameTime() const;

    struct Counters {
        std::uint64_t updates = 0, nodesBuilt = 0, nodesMeasured = 0;
    };
    const Counters& counters() const { return counters_; }
    // The pointer and key state between events, for the input code.
    InputState& inputState() const { return *input_; }

private:
    // `previous` is the view the node showed before (none for a new node).
    void rebuild(Node& node, const std::optional<ViewAnimation>& animation, const ViewImpl* previous);
    void reconcile(Node& node);
    void render(Node& node, bool force);
    void layoutRoot();
    // Checks the answers of the nodes whose sizes may have changed (before a layout pass).
    void settleLayout();
    void updateOffScreen(double t);
    // True when a reader in the subtree read a frame measured in a space (the subtree keeps nothing).
    bool collectPreferences(Node& node, std::vector<struct PreferenceValue>& out);
    Node* hitTest(Node& node, Point p, double t);

    std::function<View()> rootFn_;
    Size size_;
    std::unique_ptr<Node> root_;
    // What the root inherits: one environment for every build, so views kept there stay kept.
    std::shared_ptr<const EnvironmentMap> rootEnvironment_;
    LayerRef layer_;
    bool rendered_ = false; // a node rendered in this update
    std::set<Node*> dirty_;
    // Nodes whose answers are to be checked, deepest first.
    struct DeeperFirst {
        bool operator()(const Node* a, const Node* b) const;
    };
    std::set<Node*, DeeperFirst> stale_;
    std::uint64_t layoutPass_ = 0;
    bool placingEveryNode_ = false; // this layout pass places every node (a lazy stack asked for another)
    std::optional<ViewAnimation> pendingAnimation_;
    bool rootDirty_ = true;
    bool scheduled_ = false;
    bool updating_ = false;
    bool relayout_ = false;
    Lifetime life_;
    Window* window_ = nullptr;
    Subscription frameObserver_;
    std::set<Node*> frameClients_;
    std::set<Node*> focusWatchers_;
    Signal<> laidOut_;
    Node* focused_ = nullptr;
    ViewHost* enclosingHost_ = nullptr;
    Node* enclosingNode_ = nullptr;
    CursorShape cursor_ = CursorShape::Arrow;
    std::optional<double> frameTime_;
    bool offScreen_ = false;
    std::function<void(Size)> contentSizeChanged_;
    std::optional<Size> reportedFitting_;
    bool fittingPosted_ = false;
    struct Overlay {
        std::string tag;
        std::unique_ptr<ViewHost> host;
        Point at;
    };
    std::vector<Overlay> overlays_;
    // The tree shown to assistive tools while attached to a Qt window.
    std::unique_ptr<AccessibilityExport> accessibility_;
    // Where the last view of a matched-geometry id was, in root points, for the next one.
    struct MatchedFrame {
        Rect frame;
        Node* node = nullptr; // none once it went
    };
    std::map<std::string, MatchedFrame> matched_;
    Counters counters_;
    // Nodes measure themselves and count it; the input state reads the host's nodes.
    friend class Node;
    friend struct InputState;
    InputStatePtr input_; // reset last in the destructor: going nodes still clear it
};

} // namespace ovra
