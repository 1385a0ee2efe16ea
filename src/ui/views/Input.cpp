/*
 * Turns window pointer and key events into calls on the gesture functions that views carry.
 * `gesturePointer` hit-tests each event, then searches outward from the hit view with `nearest`
 * for a node whose `GestureSpec` wants it; a press is remembered in `InputState`, and later moves
 * and the release go to handlers found from the pressed view, wherever the pointer is. Long
 * presses run on main-loop timers that share this state. `gestureKey` offers a key to overlays and
 * running drags first, then the focused view, shortcuts and default buttons. The `View` modifiers
 * at the end build the specs these searches read.
 */
#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "platform/Color.h"

#include <QtCore/qnamespace.h>

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {
// A second press on the same view counts as a double tap within this time and distance.
constexpr double doubleTapSeconds = 0.4;
constexpr double doubleTapPoints = 6;
// Moving the held pointer this far cancels a long press that hasn't fired.
constexpr double longPressSlopPoints = 10;
// A drag's velocity is measured over its most recent positions.
constexpr double velocitySeconds = 0.05;
// How long a flick coasts (at its release velocity) in the predicted end of a drag.
constexpr double flickCoastSeconds = 0.25;
// How long the pointer rests on a view before its help tip shows, and where the tip sits.
constexpr auto helpDelay = std::chrono::milliseconds(800);
constexpr Point helpOffset{8, 18};
// WindowEvent::button of the secondary (context-menu) button.
constexpr int secondaryButton = 2;
} // namespace

// What has to last from one event to the next. The node pointers are not owning: `inputNodeGoing`
// clears each of them when its node goes, so a new pointer field needs a branch there too.
struct InputState {
    Node* pressed = nullptr;
    Point downAt;
    double downTime = 0;
    // Set by a drag gesture or by carrying a view; from then on a release is no tap and a plain
    // long press no longer fires.
    bool dragging = false;
    // Set by either kind of long press, so that the release that follows isn't also taken as a
    // tap.
    bool longFired = false;
    Timer longTimer;
    Timer helpTimer;
    Node* lastTapNode = nullptr;
    double lastTapTime = -10;
    Point lastTapAt;
    // Presses in the current run, counted at the press and compared with a handler's `tapCount` at
    // the release.
    int taps = 0;
    std::vector<Node*> hovered; // every view under the pointer that follows hover, innermost first
    Node* helpNode = nullptr;
    Node* pressing = nullptr; // the control told it is pressed
    // The last state the control was told, which lets `setPressing` drop repeats.
    bool pressingInside = false;
    std::vector<std::pair<double, Point>> samples; // recent drag positions
    // A long press that becomes a drag: the view, the wait for the press, the drag phase.
    Node* composed = nullptr;
    Timer composedTimer;
    // True once the minimum duration has passed and the gesture is in its drag phase.
    bool composedActive = false;
    // Stays empty when the lifted view is released without having moved, and `ended` then receives
    // no value.
    std::optional<DragValue> composedLast;
    // In-window drag and drop: the dragged view, where it was grabbed, the destination under it.
    Node* dragSource = nullptr;
    bool carrying = false;
    // The grabbed point in the view's own coordinates; the picture's origin is the pointer less
    // this.
    Point grabOffset;
    Node* dropTarget = nullptr;
};

// How far the pointer moves before a draggable view is picked up.
constexpr double dragStartDistance = 4;

void InputStateDrop::operator()(InputState* s) const { delete s; }
InputStatePtr makeInputState() { return InputStatePtr(new InputState); }
// Has to run while the node's view is still there, because the gesture is read from it. Apart from
// an active long-press drag, handlers aren't told: the state just forgets the node.
void inputNodeGoing(InputState* s, Node& n)
{
    if (s->pressed == &n) {
        s->pressed = nullptr;
        s->longTimer = {};
    }
    if (s->lastTapNode == &n)
        s->lastTapNode = nullptr;
    if (!s->hovered.empty())
        std::erase(s->hovered, &n);
    if (s->pressing == &n)
        s->pressing = nullptr;
    if (s->helpNode == &n)
        s->helpNode = nullptr;
    if (s->dragSource == &n)
        s->dragSource = nullptr; // the carried picture stays until the release
    if (s->dropTarget == &n)
        s->dropTarget = nullptr;
    if (s->composed == &n) {
        // The view goes in the drag phase: its owner hears of the end, later on the main loop.
        auto g = gesturesOf(n)->longPressDrag;
        // The closure holds its own copies of the gesture and the last value, so it can run after
        // the node and this state have changed.
        if (s->composedActive && g->ended)
            MainLoop::main().post([g, last = s->composedLast] { g->ended(last, true); });
        s->composed = nullptr;
        s->composedTimer = {};
        s->composedActive = false;
    }
}

// The `handlesPointer` test is what makes the cast valid. The result belongs to the node's view
// and is null for a view without gestures, so callers check it unless the node came from a search
// that has done so.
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

// Starts with `n` itself and goes outward, across the edge of a hosted tree into the one around
// it. A null start gives null, so a miss from the hit test can be passed straight in.
static Node* nearest(Node* n, const std::function<bool(const GestureSpec&)>& wants)
{
    for (; n; n = enclosingNode(*n))
        if (auto* g = gesturesOf(*n))
            if (wants(*g))
                return n;
    return nullptr;
}

// A node counts as within itself. A null on either side gives false.
static bool within(Node* n, const Node* ancestor)
{
    for (; n; n = enclosingNode(*n))
        if (n == ancestor)
            return true;
    return false;
}

// A control is told when it is pressed, and when the held pointer leaves it or comes back.
static void setPressing(InputState& s, bool inside)
{
    if (!s.pressing || s.pressingInside == inside)
        return;
    // Recorded before the calls out, so a handler that leads back here with the same state is not
    // told twice.
    s.pressingInside = inside;
    Node& n = *s.pressing;
    // A view whose life has ended gets no release call, though the state above is already updated.
    if (!inside && n.life.ended())
        return;
    setButtonPressed(n, inside);
    if (auto* g = gesturesOf(n); g && g->pressing)
        g->pressing(inside);
}

static void endPressing(InputState& s)
{
    // The release is told while `pressing` still names the control. It also leaves
    // `pressingInside` false, without which the next control's press would be dropped as a repeat.
    setPressing(s, false);
    s.pressing = nullptr;
}

// A press that began on a control holds while the pointer stays in the control's laid-out frame,
// so a button that shrinks while pressed still takes a release near its edge.
static bool overPressed(Node* pressed, Node* hit, Point window)
{
    // With no control the answer is false; with the pointer over the control or something inside
    // it, true. The frame matters only when the hit lies elsewhere.
    if (!pressed || within(hit, pressed))
        return pressed != nullptr;
    auto p = windowToNode(*pressed, window);
    return p && Rect{0, 0, pressed->frame.width, pressed->frame.height}.contains(*p);
}

static void updateHover(ViewHost& host, InputState& s, Node* hit, Point at)
{
    std::vector<Node*> now;
    for (Node* n = hit; n; n = enclosingNode(*n))
        if (auto* g = gesturesOf(*n); g && (g->hover || g->continuousHover))
            now.push_back(n);
    // The new list is stored before any handler runs. If the pointer goes from views A and B to B
    // and C, A hears false and C hears true, while B hears nothing from `hover` and only a new
    // position from `continuousHover`.
    std::vector<Node*> before = std::move(s.hovered);
    s.hovered = now;
    for (Node* n : before)
        if (std::find(now.begin(), now.end(), n) == now.end()) {
            auto* g = gesturesOf(*n);
            if (g->hover)
                g->hover(false);
            if (g->continuousHover)
                g->continuousHover(std::nullopt);
        }
    for (auto it = now.rbegin(); it != now.rend(); ++it) { // outermost first
        Node* n = *it;
        auto* g = gesturesOf(*n);
        if (g->hover && std::find(before.begin(), before.end(), n) == before.end())
            g->hover(true);
        if (g->continuousHover)
            if (auto p = windowToSpace(*n, g->hoverSpace, at))
                g->continuousHover(*p);
    }
    // With no view asking for a cursor, the arrow comes back; a null hit on leaving the window
    // ends here too.
    Node* c = nearest(hit, [](const GestureSpec& g) { return g.cursor.has_value(); });
    host.setCursor(c ? *gesturesOf(*c)->cursor : CursorShape::Arrow);
}

// Positions are in window coordinates. Velocity is the distance between the oldest and newest
// samples over their time: 20 points in 0.04 s is 500 points a second, which adds 500 * 0.25 = 125
// points to the predicted translation. With fewer than two samples, or no time between them, the
// velocity keeps its default.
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
    d.predictedEndTranslation = d.translation + d.velocity * flickCoastSeconds;
    return d;
}

// Builds the menu out of ordinary views: each item is a text with a tap gesture of its own, so
// choosing one goes through the same press and release handling as any button.
static void showMenu(ViewHost& host, const std::vector<MenuItem>& items, Point at)
{
    Views rows;
    for (auto& item : items) {
        auto spec = std::make_shared<GestureSpec>();
        auto action = item.action;
        ViewHost* h = &host;
        spec->tap = [h, action] {
            // Hiding the menu destroys this closure: only copies are used after it.
            auto run = action;
            h->hideOverlay("menu");
            if (run)
                run();
        };
        // The frame stretches inside the gesture, so the whole width of the line takes the tap and
        // not just the words.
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

// A drag value of the long-press drag, in its space.
static DragValue composedValue(InputState& s, Point window)
{
    // Takes the velocity from the window samples, then converts both ends to the gesture's space
    // and derives the translation again from them. A point that can't be converted stays in window
    // coordinates.
    DragValue d = dragValue(s, window);
    const auto& g = *gesturesOf(*s.composed)->longPressDrag;
    d.startLocation = windowToSpace(*s.composed, g.space, s.downAt).value_or(s.downAt);
    d.location = windowToSpace(*s.composed, g.space, window).value_or(window);
    d.translation = d.location - d.startLocation;
    d.predictedEndTranslation = d.translation + d.velocity * 0.25;
    return d;
}

// Clears the state before calling `ended`, so the handler finds no drag in progress. A press still
// waiting for its minimum duration ends silently, and with nothing composed this only resets.
static void endComposed(InputState& s, bool cancelled)
{
    Node* n = s.composed;
    bool active = s.composedActive;
    auto last = s.composedLast;
    s.composed = nullptr;
    s.composedTimer = {};
    s.composedActive = false;
    s.composedLast.reset();
    if (n && active)
        if (auto& g = gesturesOf(*n)->longPressDrag; g->ended)
            g->ended(last, cancelled);
}

// Moves the drop target to the destination under a window point, telling both.
static void retarget(ViewHost& host, InputState& s, Point at)
{
    Node* hit = host.hitTest(at);
    Node* target = nearest(hit, [](const GestureSpec& g) { return bool(g.drop); });
    // Destinations hear only of changes, the old one before the new, so at most one is marked as
    // targeted at a time.
    if (target == s.dropTarget)
        return;
    if (s.dropTarget)
        if (auto& f = gesturesOf(*s.dropTarget)->dropTargeted)
            f(false);
    s.dropTarget = target;
    if (target)
        if (auto& f = gesturesOf(*target)->dropTargeted)
            f(true);
}

// Without `dropAt` the drag is cancelled: the destination is told that it is no longer targeted,
// but receives nothing.
static void endCarrying(ViewHost& host, InputState& s, std::optional<Point> dropAt)
{
    host.hideOverlay("drag");
    Node* target = s.dropTarget;
    // Read before the fields are cleared below. If the dragged view has gone in the meantime there
    // is no payload, and so no drop.
    std::optional<std::string> payload = s.dragSource ? gesturesOf(*s.dragSource)->dragPayload : std::nullopt;
    s.carrying = false;
    s.dragSource = nullptr;
    s.dropTarget = nullptr;
    if (!target)
        return;
    const GestureSpec& g = *gesturesOf(*target);
    if (g.dropTargeted)
        g.dropTargeted(false);
    if (dropAt && payload && g.drop)
        g.drop({*payload}, windowToNode(*target, *dropAt).value_or(Point{}));
}

// Starts carrying the dragged view: its picture follows the pointer, above everything but alerts.
static void startCarrying(ViewHost& host, InputState& s, Point at)
{
    // Needs `dragSource` set. For a view at (100, 50) grabbed at (110, 58) the offset is (10, 8),
    // so with the pointer at (130, 70) the picture sits at (120, 62).
    Node& n = *s.dragSource;
    const GestureSpec& g = *gesturesOf(n);
    auto origin = windowToNode(n, s.downAt).value_or(Point{});
    s.grabOffset = origin;
    s.carrying = true;
    s.dragging = true;
    s.longTimer = {};
    endPressing(s);
    // Without a preview of its own, the view inside the gesture is shown again at its current
    // size, slightly see-through.
    View picture = g.dragPreview ? *g.dragPreview
                                 : static_cast<const GestureImpl&>(n.view.impl()).child.frame(n.frame.width, n.frame.height).opacity(0.8);
    // The picture lies right under the pointer; if it took hits, `retarget` would find it instead
    // of the destination beneath.
    host.showOverlay(picture.allowsHitTesting(false), at - s.grabOffset, "drag");
    retarget(host, s, at);
}

// Runs one event through the state. A held press captures the pointer: until the release, moves go
// to handlers around `pressed`, and hover and help are left alone.
void gesturePointer(ViewHost& host, InputState& s, const WindowEvent& e)
{
    using T = WindowEvent::Type;
    double now = host.now();
    Node* hit = host.hitTest(e.position);
    auto local = [](Node* n, Point p) { return windowToNode(*n, p).value_or(Point{}); };
    switch (e.type) {
    case T::PointerDown: {
        if (host.hasOverlay("menu") && !hit) {
            host.hideOverlay("menu");
            return;
        }
        host.hideOverlay("help");
        s.helpTimer = {};
        bool controlClick = e.button == 1 && (e.modifiers & Qt::ControlModifier);
        if (e.button == secondaryButton || controlClick) {
            // The innermost view with either a handler or a menu wins, so a nearer menu hides a
            // handler further out.
            Node* m = nearest(hit, [](const GestureSpec& g) { return bool(g.secondaryClick) || !g.menu.empty(); });
            if (m && gesturesOf(*m)->secondaryClick) {
                // Copied first, so the function stays alive even if the call replaces the view
                // that holds it.
                auto fn = gesturesOf(*m)->secondaryClick;
                fn(local(m, e.position));
                return;
            }
            // Any secondary press stops here. A control-click that found no handler goes on as an
            // ordinary press.
            if (e.button == secondaryButton) {
                if (m)
                    showMenu(host, gesturesOf(*m)->menu, e.position);
                return;
            }
        }
        // Keys go from the innermost view under the click up, when something there takes focus.
        host.focus(nearest(hit, [](const GestureSpec& g) { return g.focusable; }) ? hit : nullptr);
        s.pressed = hit;
        s.downAt = e.position;
        s.downTime = now;
        s.dragging = false;
        s.longFired = false;
        s.samples = {{now, e.position}};
        bool sameSpot = std::hypot(e.position.x - s.lastTapAt.x, e.position.y - s.lastTapAt.y) < doubleTapPoints;
        // `lastTapTime` is when the last counted tap was released. After a release at 1.0 s, a
        // press at 1.3 s and 3 points away on the same view makes 2; at 1.5 s the count starts
        // again at 1.
        s.taps = (hit && hit == s.lastTapNode && now - s.lastTapTime < doubleTapSeconds && sameSpot) ? s.taps + 1 : 1;
        if (Node* p = nearest(hit, [](const GestureSpec& g) { return bool(g.press); }))
            gesturesOf(*p)->press(local(p, e.position), s.taps, (e.modifiers & Qt::ShiftModifier) != 0);
        // Lets go of a control left from an earlier press. It has to come before the search, which
        // stops as soon as `pressing` is set.
        endPressing(s);
        for (Node* n = hit; n && !s.pressing; n = enclosingNode(*n))
            if (isButton(*n) || (gesturesOf(*n) && gesturesOf(*n)->pressing))
                s.pressing = n;
        setPressing(s, true);
        // Only a candidate for now: nothing is carried until the pointer has moved
        // `dragStartDistance`.
        s.dragSource = nearest(hit, [](const GestureSpec& g) { return g.dragPayload.has_value(); });
        // Cancels what is left of an earlier long-press drag; after the assignment below it would
        // end the new one instead.
        endComposed(s, true);
        if (Node* c = nearest(hit, [](const GestureSpec& g) { return bool(g.longPressDrag); })) {
            s.composed = c;
            InputState* sp = &s;
            double d = gesturesOf(*c)->longPressDrag->minimumDuration;
            s.composedTimer = MainLoop::main().after(
                std::chrono::duration_cast<Duration>(std::chrono::duration<double>(d)), c->life.guard([sp] {
                    if (!sp->composed)
                        return;
                    sp->composedActive = true;
                    // The press inside is let go: the lifted view takes the pointer from here on.
                    endPressing(*sp);
                    // Keeps the release from being a tap, and stays set even if Escape cancels the
                    // drag.
                    sp->longFired = true;
                    if (auto& g = gesturesOf(*sp->composed)->longPressDrag; g->began)
                        g->began();
                }));
        }
        // A drag with no minimum distance starts with the press, so a plain click counts.
        if (Node* d = nearest(hit, [](const GestureSpec& g) { return bool(g.dragChanged); });
            d && gesturesOf(*d)->dragMinimum <= 0) {
            // The first value has no translation yet. Returning here also means that no plain long
            // press is timed for this press.
            s.dragging = true;
            gesturesOf(*d)->dragChanged(dragValue(s, e.position));
            return;
        }
        if (Node* lp = nearest(hit, [](const GestureSpec& g) { return bool(g.longPress); })) {
            double d = gesturesOf(*lp)->longPressDuration;
            InputState* sp = &s;
            s.longTimer = MainLoop::main().after(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(d)),
                                                 lp->life.guard([sp, lp] {
                                                     if (sp->dragging)
                                                         return;
                                                     // Set before the handler runs, so the release is no
                                                     // tap whatever the handler does.
                                                     sp->longFired = true;
                                                     gesturesOf(*lp)->longPress();
                                                 }));
        }
        return;
    }
    case T::PointerMove: {
        if (s.pressed) {
            s.samples.push_back({now, e.position});
            // Drops positions older than 0.05 s but keeps two, the fewest that give a velocity. At
            // 0.08 s, samples from 0.00, 0.02, 0.06 and 0.08 come down to the last two.
            while (s.samples.size() > 2 && now - s.samples.front().first > velocitySeconds)
                s.samples.erase(s.samples.begin());
            if (s.carrying) {
                host.moveOverlay("drag", e.position - s.grabOffset);
                retarget(host, s, e.position);
                return;
            }
            if (s.dragSource && !s.dragging && !s.composedActive &&
                std::hypot(e.position.x - s.downAt.x, e.position.y - s.downAt.y) >= dragStartDistance) {
                // A nearer drag gesture keeps the pointer.
                Node* d = nearest(s.pressed, [](const GestureSpec& g) { return bool(g.dragChanged); });
                // The view is carried when there is no drag gesture, or when the gesture encloses
                // the draggable view. One inside the draggable view falls through to the drag
                // handling below.
                if (!d || within(s.dragSource, d)) {
                    // Drops the waiting long-press drag, whose timer would otherwise lift a view
                    // that is already being carried.
                    s.composed = nullptr;
                    s.composedTimer = {};
                    startCarrying(host, s, e.position);
                    return;
                }
            }
            if (s.composed) {
                double moved = std::hypot(e.position.x - s.downAt.x, e.position.y - s.downAt.y);
                // In the drag phase the moves belong to this gesture alone; before it, other
                // gestures still see them.
                if (s.composedActive) {
                    DragValue v = composedValue(s, e.position);
                    s.composedLast = v;
                    if (auto& g = gesturesOf(*s.composed)->longPressDrag; g->changed)
                        g->changed(v);
                    return;
                }
                if (moved > gesturesOf(*s.composed)->longPressDrag->maximumDistance) {
                    s.composed = nullptr; // left before it succeeded: no events
                    s.composedTimer = {};
                }
            }
            Node* d = nearest(s.pressed, [](const GestureSpec& g) { return bool(g.dragChanged); });
            double dist = std::hypot(e.position.x - s.downAt.x, e.position.y - s.downAt.y);
            // The minimum distance matters only for starting. With a minimum of 10, a move to 6
            // points does nothing and 12 starts the drag, which then goes on even when the pointer
            // returns to 3.
            if (d && (s.dragging || dist >= gesturesOf(*d)->dragMinimum)) {
                s.dragging = true;
                s.longTimer = {};
                gesturesOf(*d)->dragChanged(dragValue(s, e.position));
            } else if (dist >= longPressSlopPoints) {
                s.longTimer = {};
            }
            // Sent for drags too, since this is about the held pointer and not about who owns the
            // gesture.
            if (Node* p = nearest(s.pressed, [](const GestureSpec& g) { return bool(g.pressMoved); }))
                gesturesOf(*p)->pressMoved(local(p, e.position));
            // A drag releases the control for good, while a pointer that merely strays off it can
            // come back and press it again.
            setPressing(s, !s.dragging && overPressed(s.pressing, hit, e.position));
            return;
        }
        updateHover(host, s, hit, e.position);
        Node* tip = nearest(hit, [](const GestureSpec& g) { return !g.help.empty(); });
        // Acts only when the view that owns the tip changes. Moving about within one view neither
        // restarts the wait nor moves the tip, which shows where the pointer came in.
        if (tip != s.helpNode) {
            s.helpNode = tip;
            host.hideOverlay("help");
            s.helpTimer = {};
            if (tip) {
                std::string text = gesturesOf(*tip)->help;
                ViewHost* hp = &host;
                Point at = e.position + helpOffset;
                s.helpTimer = MainLoop::main().after(helpDelay, [hp, text, at] {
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
    // Ends hover and help but leaves a held press alone, so a drag can go on outside the window.
    case T::PointerExit:
        updateHover(host, s, nullptr, e.position);
        s.helpNode = nullptr;
        s.helpTimer = {};
        host.hideOverlay("help");
        return;
    case T::PointerUp: {
        // Adds the release as a last value, unless the pointer never moved: then `composedLast`
        // stays empty and `ended` can tell the two apart.
        if (s.composed && s.composedActive && !(e.position == s.downAt && !s.composedLast)) {
            s.samples.push_back({now, e.position});
            s.composedLast = composedValue(s, e.position);
        }
        endComposed(s, false);
        if (s.carrying) {
            s.pressed = nullptr;
            s.dragging = false;
            endPressing(s);
            endCarrying(host, s, e.position);
            return;
        }
        s.dragSource = nullptr;
        Node* pressed = s.pressed;
        s.pressed = nullptr;
        s.longTimer = {};
        // Kept for the tap test below, because `endPressing` clears the field.
        Node* control = s.pressing;
        endPressing(s);
        // Nothing was pressed, or the pressed view went away during the press.
        if (!pressed)
            return;
        if (s.dragging) {
            // The release position is the newest sample, so the final velocity and prediction
            // include it.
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
        // The release must land within the tap's view. A view that is itself the pressed control
        // gets more room: its laid-out frame, as `overPressed` measures it.
        if (!within(hit, t) && !(t == control && overPressed(control, hit, e.position)))
            return;
        // Only a counted tap is remembered, so a drag or a long press can't be the first half of a
        // double tap.
        s.lastTapNode = pressed;
        s.lastTapTime = now;
        s.lastTapAt = e.position;
        // A double-tap handler nearer than a single-tap one takes the second tap.
        Node* n = pressed;
        // Looks for an exact count. With both handlers present, the first tap runs the single one
        // at once, without waiting for a second, and the second tap runs the double one.
        for (; n; n = enclosingNode(*n))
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

// The first taker ends the search, so the order below is the rule: menu, active drags, alert,
// focused view, shortcuts, then the focus and default keys.
void gestureKey(ViewHost& host, const WindowEvent& e)
{
    if (e.type != WindowEvent::Type::KeyDown)
        return;
    if (e.key == Qt::Key_Escape && host.hasOverlay("menu")) {
        host.hideOverlay("menu");
        return;
    }
    if (e.key == Qt::Key_Escape && host.inputState().composedActive) {
        endComposed(host.inputState(), true);
        return;
    }
    if (e.key == Qt::Key_Escape && host.inputState().carrying) {
        endCarrying(host, host.inputState(), std::nullopt);
        return;
    }
    if (ViewHost* alert = host.overlayHost("alert")) {
        // Modal: only its buttons answer, Return the default one and Escape the cancel one.
        bool isReturn = e.key == Qt::Key_Return || e.key == Qt::Key_Enter;
        if (isReturn || e.key == Qt::Key_Escape)
            if (Node* b = findRoleButton(*alert, isReturn ? ButtonRole::Default : ButtonRole::Cancel))
                gesturesOf(*b)->tap();
        return;
    }
    KeyPress k{e.key, e.text, e.modifiers};
    // A handler returns true to keep the key; otherwise it passes outward. Running before the
    // shortcuts lets a focused view claim a key that a shortcut also uses.
    for (Node* n = host.focused(); n; n = enclosingNode(*n))
        if (auto* g = gesturesOf(*n); g && g->key && g->key(k))
            return;
    if (Node* b = findShortcutButton(host, k.key, k.modifiers)) {
        gesturesOf(*b)->tap();
        return;
    }
    // Keys nothing focused took: Tab moves the focus, Return presses the default button, Escape the
    // cancel one.
    if (k.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return;
    if (k.key == Qt::Key_Tab || k.key == Qt::Key_Backtab) {
        // Qt may report Shift+Tab as its own Backtab key, so both forms move backwards.
        moveFocus(host, k.key == Qt::Key_Backtab || (k.modifiers & Qt::ShiftModifier));
        return;
    }
    bool isReturn = k.key == Qt::Key_Return || k.key == Qt::Key_Enter;
    if (isReturn || k.key == Qt::Key_Escape)
        if (Node* b = findRoleButton(host, isReturn ? ButtonRole::Default : ButtonRole::Cancel))
            gesturesOf(*b)->tap();
}

// Each modifier gets a fresh spec and its own wrapper node. Chained modifiers therefore nest
// instead of merging, and the one applied first is innermost and found first.
static std::shared_ptr<GestureSpec> spec() { return std::make_shared<GestureSpec>(); }

// `count` has to match the run of taps exactly; see the release handling for a count of 1.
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
// The gesture is found by its `changed` function, so without one `ended` isn't called either. A
// minimum distance of 0 or less starts the drag with the press.
View View::onDrag(std::function<void(const DragValue&)> changed, std::function<void(const DragValue&)> ended,
                  double minimumDistance) const
{
    auto s = spec();
    s->dragChanged = std::move(changed);
    s->dragEnded = std::move(ended);
    s->dragMinimum = minimumDistance;
    return withGestures(*this, s);
}
View View::onLongPressDrag(LongPressDragGesture gesture) const
{
    auto s = spec();
    // Shared so that an end posted by `inputNodeGoing` can outlive the view.
    s->longPressDrag = std::make_shared<const LongPressDragGesture>(std::move(gesture));
    return withGestures(*this, s);
}
View View::draggable(std::string payload, std::optional<View> preview) const
{
    auto s = spec();
    // Having a payload is what makes the view draggable, and an empty string counts as one.
    s->dragPayload = std::move(payload);
    if (preview)
        s->dragPreview = std::make_shared<const View>(std::move(*preview));
    return withGestures(*this, s);
}
// `targeted` is heard only together with `onDrop`, since destinations are found by the latter. The
// result of `onDrop` isn't used.
View View::dropDestination(std::function<bool(const std::vector<std::string>&, Point)> onDrop,
                           std::function<void(bool)> targeted) const
{
    auto s = spec();
    s->drop = std::move(onDrop);
    s->dropTargeted = std::move(targeted);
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
// On a press, false doesn't shield what is around the view: the search goes on to an enclosing
// focusable one.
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
View View::keyboardShortcut(int key, unsigned modifiers) const
{
    auto s = spec();
    s->shortcut = std::pair{key, modifiers};
    return withGestures(*this, s);
}
// An empty list counts as no menu, and the search continues outward.
View View::contextMenu(std::vector<MenuItem> items) const
{
    auto s = spec();
    s->menu = std::move(items);
    return withGestures(*this, s);
}
View View::onSecondaryClick(std::function<void(Point local)> fn) const
{
    auto s = spec();
    s->secondaryClick = std::move(fn);
    return withGestures(*this, s);
}
// The function gets a position in `space` on each move over the view, and an empty value once the
// pointer leaves.
View View::onContinuousHover(std::function<void(std::optional<Point>)> fn, CoordinateSpace space) const
{
    auto s = spec();
    s->continuousHover = std::move(fn);
    s->hoverSpace = std::move(space);
    return withGestures(*this, s);
}
// Makes the view count as a control: of nested ones, only the innermost under the press is told.
View View::onPressingChange(std::function<void(bool)> fn) const
{
    auto s = spec();
    s->pressing = std::move(fn);
    return withGestures(*this, s);
}
View View::cursor(CursorShape shape) const
{
    auto s = spec();
    s->cursor = shape;
    return withGestures(*this, s);
}
// An empty text counts as no tip, so an enclosing view's tip shows instead.
View View::help(std::string text) const
{
    auto s = spec();
    s->help = std::move(text);
    return withGestures(*this, s);
}

} // namespace ovra

namespace ovra::keys {
// Key events are passed to handlers with Qt's own numbers, so these constants must equal Qt's; a
// difference stops the build here.
static_assert(Escape == Qt::Key_Escape && Tab == Qt::Key_Tab && Backspace == Qt::Key_Backspace &&
              Return == Qt::Key_Return && Enter == Qt::Key_Enter && Left == Qt::Key_Left && Up == Qt::Key_Up &&
              Right == Qt::Key_Right && Down == Qt::Key_Down && Space == Qt::Key_Space);
static_assert(Shift == Qt::ShiftModifier && Control == Qt::ControlModifier && Alt == Qt::AltModifier &&
              Super == Qt::MetaModifier);
} // namespace ovra::keys
