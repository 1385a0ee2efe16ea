#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "platform/Color.h"

#include <QtCore/qnamespace.h>

#include <cmath>

namespace ovra {

namespace {

struct GestureImpl : ViewImpl {
    View child;
    std::shared_ptr<GestureSpec> spec;
    NodeKind kindName = NodeKind::Gesture;
    NodeKind kind() const override { return kindName; }
    Views children(Node&) const override { return {child}; }
    double priority(const Node& n) const override
    {
        return n.children.empty() ? 0 : n.children[0]->view.impl().priority(*n.children[0]);
    }
    bool handlesPointer() const override { return true; }
};

} // namespace

struct InputState {
    Node* pressed = nullptr;
    Point downAt;
    double downTime = 0;
    bool dragging = false;
    bool longFired = false;
    Timer longTimer;
    Timer helpTimer;
    Node* lastTapNode = nullptr;
    double lastTapTime = -10;
    Point lastTapAt;
    int taps = 0;
    Node* hovered = nullptr;
    Node* helpNode = nullptr;
    std::vector<std::pair<double, Point>> samples; // recent drag positions
};

void InputStateDrop::operator()(InputState* s) const { delete s; }
InputStatePtr makeInputState() { return InputStatePtr(new InputState); }
void inputNodeGoing(InputState* s, Node& n)
{
    if (s->pressed == &n) {
        s->pressed = nullptr;
        s->longTimer = {};
    }
    if (s->lastTapNode == &n)
        s->lastTapNode = nullptr;
    if (s->hovered == &n)
        s->hovered = nullptr;
    if (s->helpNode == &n)
        s->helpNode = nullptr;
}

const GestureSpec* gesturesOf(const Node& node)
{
    if (!node.view.impl().handlesPointer())
        return nullptr;
    return static_cast<const GestureImpl&>(node.view.impl()).spec.get();
}

View withGestures(View child, std::shared_ptr<GestureSpec> spec, NodeKind kind)
{
    auto v = std::make_shared<GestureImpl>();
    v->child = std::move(child);
    v->spec = std::move(spec);
    v->kindName = kind;
    return View(v);
}

static Node* nearest(Node* n, const std::function<bool(const GestureSpec&)>& wants)
{
    for (; n; n = n->parent)
        if (auto* g = gesturesOf(*n))
            if (wants(*g))
                return n;
    return nullptr;
}

static DragValue dragValue(InputState& s, Point at)
{
    DragValue d;
    d.startLocation = s.downAt;
    d.location = at;
    d.translation = at - s.downAt;
    if (s.samples.size() >= 2) {
        auto& [t0, p0] = s.samples.front();
        auto& [t1, p1] = s.samples.back();
        double dt = t1 - t0;
        if (dt > 0)
            d.velocity = (p1 - p0) * (1 / dt);
    }
    // Where a flick would come to rest with a gentle deceleration.
    d.predictedEndTranslation = d.translation + d.velocity * 0.25;
    return d;
}

static void showMenu(ViewHost& host, const std::vector<MenuItem>& items, Point at)
{
    Views rows;
    for (auto& item : items) {
        auto spec = std::make_shared<GestureSpec>();
        auto action = item.action;
        ViewHost* h = &host;
        spec->tap = [h, action] {
            h->hideOverlay("menu");
            if (action)
                action();
        };
        rows.push_back(withGestures(Text(item.title)
                                        .foreground(item.destructive ? Paint(Color::rgb(0.85, 0.2, 0.2)) : Paint(Color::black()))
                                        .padding(EdgeInsets{4, 10, 4, 10})
                                        .frame(Frame::maxWidth(infinity).align(Alignment::leading())),
                                    spec));
    }
    host.showOverlay(VStack(Spacing(0), HAlign::Leading, rows)
                         .padding(4)
                         .background(RoundedRectangle(8, Color::white(0.98)))
                         .shadow(Color::black().opacity(0.25), 8, 0, 2),
                     at, "menu");
}

void gesturePointer(ViewHost& host, InputState& s, const WindowEvent& e)
{
    using T = WindowEvent::Type;
    double now = host.now();
    Node* hit = host.hitTest(e.position);
    auto local = [](Node* n, Point p) {
        Rect f = n->frameInRoot();
        return Point{p.x - f.x, p.y - f.y};
    };
    switch (e.type) {
    case T::PointerDown: {
        if (host.hasOverlay("menu") && !hit) {
            host.hideOverlay("menu");
            return;
        }
        host.hideOverlay("help");
        s.helpTimer = {};
        if (e.button == 2) {
            if (Node* m = nearest(hit, [](const GestureSpec& g) { return !g.menu.empty(); }))
                showMenu(host, gesturesOf(*m)->menu, e.position);
            return;
        }
        // Keys go from the innermost view under the click up, when something there takes focus.
        host.focus(nearest(hit, [](const GestureSpec& g) { return g.focusable; }) ? hit : nullptr);
        s.pressed = hit;
        s.downAt = e.position;
        s.downTime = now;
        s.dragging = false;
        s.longFired = false;
        s.samples = {{now, e.position}};
        bool sameSpot = std::hypot(e.position.x - s.lastTapAt.x, e.position.y - s.lastTapAt.y) < 6;
        s.taps = (hit && hit == s.lastTapNode && now - s.lastTapTime < 0.4 && sameSpot) ? s.taps + 1 : 1;
        if (Node* p = nearest(hit, [](const GestureSpec& g) { return bool(g.press); }))
            gesturesOf(*p)->press(local(p, e.position), s.taps, (e.modifiers & Qt::ShiftModifier) != 0);
        if (Node* lp = nearest(hit, [](const GestureSpec& g) { return bool(g.longPress); })) {
            std::shared_ptr<bool> alive = lp->alive;
            double d = gesturesOf(*lp)->longPressDuration;
            InputState* sp = &s;
            s.longTimer = MainLoop::main().after(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(d)),
                                                 [sp, lp, alive] {
                                                     if (!*alive || sp->dragging)
                                                         return;
                                                     sp->longFired = true;
                                                     gesturesOf(*lp)->longPress();
                                                 });
        }
        return;
    }
    case T::PointerMove: {
        if (s.pressed) {
            s.samples.push_back({now, e.position});
            while (s.samples.size() > 2 && now - s.samples.front().first > 0.05)
                s.samples.erase(s.samples.begin());
            Node* d = nearest(s.pressed, [](const GestureSpec& g) { return bool(g.dragChanged); });
            double dist = std::hypot(e.position.x - s.downAt.x, e.position.y - s.downAt.y);
            if (d && (s.dragging || dist >= gesturesOf(*d)->dragMinimum)) {
                s.dragging = true;
                s.longTimer = {};
                gesturesOf(*d)->dragChanged(dragValue(s, e.position));
            } else if (dist >= 10) {
                s.longTimer = {};
            }
            if (Node* p = nearest(s.pressed, [](const GestureSpec& g) { return bool(g.pressMoved); }))
                gesturesOf(*p)->pressMoved(local(p, e.position));
            return;
        }
        Node* h = nearest(hit, [](const GestureSpec& g) { return bool(g.hover); });
        if (h != s.hovered) {
            if (s.hovered)
                gesturesOf(*s.hovered)->hover(false);
            s.hovered = h;
            if (h)
                gesturesOf(*h)->hover(true);
        }
        Node* tip = nearest(hit, [](const GestureSpec& g) { return !g.help.empty(); });
        if (tip != s.helpNode) {
            s.helpNode = tip;
            host.hideOverlay("help");
            s.helpTimer = {};
            if (tip) {
                std::string text = gesturesOf(*tip)->help;
                ViewHost* hp = &host;
                Point at = e.position + Point{8, 18};
                s.helpTimer = MainLoop::main().after(std::chrono::milliseconds(800), [hp, text, at] {
                    hp->showOverlay(Text(text)
                                        .font(Font::system(12))
                                        .padding(EdgeInsets{3, 6, 3, 6})
                                        .background(RoundedRectangle(4, Color::white(0.96)))
                                        .shadow(Color::black().opacity(0.2), 3, 0, 1),
                                    at, "help");
                });
            }
        }
        return;
    }
    case T::PointerExit:
        if (s.hovered)
            if (auto* g = gesturesOf(*s.hovered); g && g->hover)
                g->hover(false);
        s.hovered = nullptr;
        s.helpNode = nullptr;
        s.helpTimer = {};
        host.hideOverlay("help");
        return;
    case T::PointerUp: {
        Node* pressed = s.pressed;
        s.pressed = nullptr;
        s.longTimer = {};
        if (!pressed)
            return;
        if (s.dragging) {
            s.samples.push_back({now, e.position});
            if (Node* d = nearest(pressed, [](const GestureSpec& g) { return bool(g.dragChanged); }))
                if (gesturesOf(*d)->dragEnded)
                    gesturesOf(*d)->dragEnded(dragValue(s, e.position));
            s.dragging = false;
            return;
        }
        if (s.longFired)
            return;
        // A tap counts where it started and ended on the same view.
        Node* t = nearest(pressed, [](const GestureSpec& g) { return bool(g.tap); });
        if (!t)
            return;
        bool inside = false;
        for (Node* up = hit; up && !inside; up = up->parent)
            inside = up == t;
        if (!inside)
            return;
        s.lastTapNode = pressed;
        s.lastTapTime = now;
        s.lastTapAt = e.position;
        // A double-tap handler nearer than a single-tap one takes the second tap.
        Node* n = pressed;
        for (; n; n = n->parent)
            if (auto* g = gesturesOf(*n); g && g->tap && g->tapCount == s.taps)
                break;
        if (n)
            gesturesOf(*n)->tap();
        else if (s.taps == 1 || gesturesOf(*t)->tapCount == 1)
            if (gesturesOf(*t)->tapCount == 1)
                gesturesOf(*t)->tap();
        return;
    }
    case T::Scroll:
        if (Node* sc = nearest(hit, [](const GestureSpec& g) { return bool(g.scroll); }))
            gesturesOf(*sc)->scroll(e.scrollDelta);
        return;
    default:
        return;
    }
}

void gestureKey(ViewHost& host, const WindowEvent& e)
{
    if (e.type != WindowEvent::Type::KeyDown)
        return;
    if (e.key == Qt::Key_Escape && host.hasOverlay("menu")) {
        host.hideOverlay("menu");
        return;
    }
    KeyPress k{e.key, e.text, e.modifiers};
    for (Node* n = host.focused(); n; n = n->parent)
        if (auto* g = gesturesOf(*n); g && g->key && g->key(k))
            return;
}

static std::shared_ptr<GestureSpec> spec() { return std::make_shared<GestureSpec>(); }

View View::onTapGesture(std::function<void()> fn, int count) const
{
    auto s = spec();
    s->tap = std::move(fn);
    s->tapCount = count;
    return withGestures(*this, s);
}
View View::onLongPressGesture(std::function<void()> fn, double minimumDuration) const
{
    auto s = spec();
    s->longPress = std::move(fn);
    s->longPressDuration = minimumDuration;
    return withGestures(*this, s);
}
View View::onDrag(std::function<void(const DragValue&)> changed, std::function<void(const DragValue&)> ended,
                  double minimumDistance) const
{
    auto s = spec();
    s->dragChanged = std::move(changed);
    s->dragEnded = std::move(ended);
    s->dragMinimum = minimumDistance;
    return withGestures(*this, s);
}
View View::onHover(std::function<void(bool)> fn) const
{
    auto s = spec();
    s->hover = std::move(fn);
    return withGestures(*this, s);
}
View View::onScrollWheel(std::function<void(Point)> fn) const
{
    auto s = spec();
    s->scroll = std::move(fn);
    return withGestures(*this, s);
}
View View::focusable(bool on) const
{
    auto s = spec();
    s->focusable = on;
    return withGestures(*this, s);
}
View View::onKeyPress(std::function<bool(const KeyPress&)> fn) const
{
    auto s = spec();
    s->key = std::move(fn);
    return withGestures(*this, s);
}
View View::contextMenu(std::vector<MenuItem> items) const
{
    auto s = spec();
    s->menu = std::move(items);
    return withGestures(*this, s);
}
View View::help(std::string text) const
{
    auto s = spec();
    s->help = std::move(text);
    return withGestures(*this, s);
}

View Button(std::string title, std::function<void()> action)
{
    return Button(Text(std::move(title)).padding(EdgeInsets{6, 14, 6, 14}), std::move(action));
}

View Button(View label, std::function<void()> action)
{
    auto s = spec();
    s->tap = std::move(action);
    s->focusable = true;
    s->key = [a = s->tap](const KeyPress& k) {
        if (k.key == Qt::Key_Space || k.key == Qt::Key_Return || k.key == Qt::Key_Enter) {
            a();
            return true;
        }
        return false;
    };
    return withGestures(std::move(label), s, NodeKind::Button);
}

} // namespace ovra
