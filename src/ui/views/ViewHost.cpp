/*
 * Keeps a tree of nodes in step with the views a root function returns, lays it out and renders it
 * into one layer. Changes mark nodes dirty and post a single update; update() then rebuilds, lays
 * out, renders, collects preferences and tells its listeners, in that order. Window events run an
 * update first, so gestures meet the current layout. Hosts can nest: window, frame time and
 * off-screen state are looked up outwards through the enclosing hosts, and overlays are hosts of
 * their own inside this host's layer.
 */
#include "ui/views/ViewHost.h"
#include "ui/views/Alert.h"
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

// ---- Host ----

ViewHost::ViewHost(std::function<View()> root, Size size) : rootFn_(std::move(root)), size_(size)
{
    layer_ = Layer::make();
    layer_->setFrame({0, 0, size.width, size.height});
    input_ = makeInputState();
}

// Ending life_ early turns closures still waiting in the main loop into no-ops. Overlay hosts go
// before root_ and input_, because their nodes clear themselves from this host's focus and input
// state as they go; input_ outlasts root_ for the same reason.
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
    // Nodes that became frame clients while there was no window had no clock to connect to, so it
    // is done here. This also covers clients left registered by detach().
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
    // The views are built later, outside the animated change, so its animation is kept until that
    // update.
    if (auto a = currentViewAnimation())
        pendingAnimation_ = a;
    scheduleUpdate();
}

double ViewHost::now() const { return mediaTime(); }

void ViewHost::scheduleUpdate()
{
    // While an update runs nothing is posted: update() looks for leftover dirty nodes at its end
    // and schedules again itself.
    if (scheduled_ || updating_)
        return;
    scheduled_ = true;
    MainLoop::main().post(life_.guard([this] {
        // A direct call to update() in the meantime has cleared the flag, and the posted one then
        // has nothing to do.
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

// Takes a subtree out of what points at it, children first, and must run before the nodes are
// freed. The flags on a node mirror its membership of the host's sets, so a flag cleared without
// its set would leave a dangling pointer behind.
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
    // The entry stays with a null node, so that a successor built in the same update can still
    // find it; update() erases it afterwards. If a successor has already taken the entry, it is
    // left alone.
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
    // removeFrameClient leaves the clock connected, so the first frame that finds no clients drops
    // it here.
    if (frameClients_.empty())
        frameObserver_.disconnect();
    // Set for this update only, so that frameTime() gives the nodes of this host and of hosts
    // nested in it one common time.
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
            rebuild(*root_, pendingAnimation_, nullptr);
            root_->view.impl().appeared(*root_);
        } else {
            const ViewImpl* prev = &root_->view.impl();
            // Holds the old description alive: assigning the new view may drop its last owner,
            // while prev is still passed to rebuild and rebuilt.
            auto keep = root_->view.ptr();
            root_->view = v;
            rebuild(*root_, pendingAnimation_, prev);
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
        // The list is a copy, since rebuilding changes dirty_. With a parent at depth 2 and its
        // child at depth 5 both dirty, the parent goes first; if that destroys the child,
        // nodeGoing has removed it from dirty_, so membership is tested before the pointer is
        // used. At most eight passes run, and nodes still dirty then wait for the next update.
        std::vector<Node*> list(dirty_.begin(), dirty_.end());
        std::sort(list.begin(), list.end(), [](Node* a, Node* b) { return a->depth < b->depth; });
        for (Node* n : list) {
            if (!dirty_.count(n))
                continue;
            rebuild(*n, {}, &n->view.impl());
            changed = true;
        }
        relayout_ = false;
        if (root_) {
            settleLayout();
            layoutRoot();
        }
        placingEveryNode_ = false;
        // Answers dropped while placing (a lazy stack's row that measured anew) are checked in
        // another pass, which places only what they move.
        if (dirty_.empty() && !relayout_ && stale_.empty())
            break;
        placingEveryNode_ = relayout_;
    }
    placingEveryNode_ = false;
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
    // The size is reported from the main loop, so the callback may resize or update this host
    // without being inside the update. Updates that finish before the post runs share one report.
    if (changed && contentSizeChanged_ && !fittingPosted_) {
        fittingPosted_ = true;
        MainLoop::main().post(life_.guard([this] {
            fittingPosted_ = false;
            Size s = fittingSize();
            if (reportedFitting_ && *reportedFitting_ == s)
                return;
            reportedFitting_ = s;
            // Calling a copy lets the callback replace or clear contentSizeChanged_ while it runs.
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
    // The size at this moment is the baseline: installed at 200 by 100, the callback first runs
    // when an update brings another size, say 200 by 120, and not again while that stays.
    reportedFitting_ = contentSizeChanged_ ? std::optional<Size>(fittingSize()) : std::nullopt;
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
    // The set is a copy, so focusMoved may change the hosts' own sets while the loop below runs,
    // and a watcher reached through both nodes is told once.
    for (Node* n : {before, node})
        if (n && &n->host != this && !n->life.ended())
            watchers.insert(n->host.focusWatchers_.begin(), n->host.focusWatchers_.end());
    for (Node* w : watchers)
        focusMoved(*w);
}

// Searches this host's tree depth first. Children are pushed first to last and popped last first,
// so of two siblings sharing an id the later one is found.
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
    // The overlay is measured in two steps: a first update at this host's size builds its tree,
    // and the size that tree wants then becomes the overlay's own before the second update.
    auto host = std::make_unique<ViewHost>([view] { return view.fixedSize(); }, size_);
    host->setEnclosing(this, nullptr);
    host->update();
    Size s = host->root() ? host->root()->sizeFor(Proposal(size_)) : Size{};
    // Keep it on screen.
    at.x = std::max(0.0, std::min(at.x, size_.width - s.width));
    // In a host 600 high, an overlay 200 high asked for at 500 moves up to 400. One taller than
    // the host gets a negative limit, which the outer max turns into 0, so its top stays visible.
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
        // An empty tag matches every overlay here, and so also when showOverlay is given one;
        // overlayHost, moveOverlay and hasOverlay compare it literally.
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
            // The position is the layer's centre, so half the size is added: an overlay of 40 by
            // 20 at (100, 50) goes to (120, 60). The point is not clamped as in showOverlay.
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
    // Clicks beside the card do nothing, so an alert without a button could not be dismissed by
    // one.
    if (alert.buttons.empty())
        alert.buttons.push_back({"OK", ButtonRole::Default, {}});
    // The first button is the default one and sits at the trailing end, the others before it.
    Views buttons;
    // Walking backwards puts the first button last: Save, Cancel becomes Cancel, Save, and the
    // spacer pushes both to the trailing side.
    for (auto it = alert.buttons.rbegin(); it != alert.buttons.rend(); ++it) {
        ViewHost* self = this;
        auto action = it->action;
        buttons.push_back(Button(it->title, [self, action] {
            // Hiding the alert destroys this closure: only copies are used after it.
            auto run = action;
            // Hidden before the action runs, since the action may present another alert, which
            // hiding afterwards would remove.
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
    // The width limit leaves 20 points free on each side of a narrow host: one 1000 wide allows a
    // card of 440, one 300 wide a card of 260.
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
