/*
 * Ties keyboard focus to bindings and moves it from view to view. One focused node is kept by the
 * outermost host, so each function climbs there first. `FocusImpl` pushes a binding's value into
 * the focus when its view appears or is rebuilt, and `focusMoved` writes the focus back into the
 * binding; both act only on a difference, which keeps them from answering each other endlessly.
 * `moveFocus` steps through the focusable nodes in tree order and wraps around at the ends.
 */
#include "ui/views/Node.h"
#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include <algorithm>
#include <vector>

namespace ovra {

namespace {

// The first node of a subtree that takes focus (depth first, in order).
Node* firstFocusable(Node& n)
{
    if (auto* g = gesturesOf(n); g && g->focusable)
        return &n;
    for (auto& c : n.children)
        if (Node* f = firstFocusable(*c))
            return f;
    return nullptr;
}

ViewHost& outermost(ViewHost& h)
{
    ViewHost* o = &h;
    while (o->enclosingHost())
        o = o->enclosingHost();
    return *o;
}

// Climbs from the focused node, so a view counts as holding the focus when something inside it has
// it.
bool holdsFocus(const Node& n)
{
    for (Node* f = outermost(n.host).focused(); f; f = enclosingNode(*f))
        if (f == &n)
            return true;
    return false;
}

struct FocusImpl : ViewImpl {
    View child;
    std::optional<Binding<bool>> binding;
    bool onAppear = false;
    NodeKind kind() const override { return NodeKind::Focus; }
    Views children(Node&) const override { return {child}; }
    HeldViews heldChildren() const override { return {&child, 1}; }
    double priority(const Node& n) const override
    {
        return n.children.empty() ? 0 : n.children[0]->view.impl().priority(*n.children[0]);
    }
    void focusInside(Node& n) const
    {
        if (Node* f = firstFocusable(n))
            outermost(n.host).focus(f);
    }
    // Brings the focus to what the binding says.
    void follow(Node& n) const
    {
        if (!binding)
            return;
        bool want = binding->get();
        // Focus already inside is left where it is, so a rebuild with a true binding doesn't pull
        // it back to the first field. A false binding clears the focus only if this view holds it,
        // never taking it from another.
        bool has = holdsFocus(n);
        if (want && !has)
            focusInside(n);
        else if (!want && has)
            outermost(n.host).focus(nullptr);
    }
    void appeared(Node& n) const override
    {
        n.host.addFocusWatcher(&n);
        // The binding is followed last, so where a view has both, a false binding wins over focus
        // on appearing.
        if (onAppear && !holdsFocus(n))
            focusInside(n);
        follow(n);
    }
    void disappeared(Node& n) const override { n.host.removeFocusWatcher(&n); }
    void rebuilt(Node& n, const ViewImpl*) const override { follow(n); }
};

// The focusable nodes of a subtree in reading order, leaving out what takes no input.
void collectFocusable(Node& n, std::vector<Node*>& out)
{
    // Returns before the children are visited, so a hidden or disabled container drops its whole
    // subtree from the order.
    if (effectHidesHits(n) || envOr<bool>(n, "disabled", false))
        return;
    if (auto* g = gesturesOf(n); g && g->focusable)
        out.push_back(&n);
    for (auto& c : n.children)
        collectFocusable(*c, out);
}

} // namespace

bool ViewHost::focusTakesText() const
{
    // A click focuses the innermost view under it; the focusable view around it decides.
    for (Node* n = focused_; n; n = ovra::enclosingNode(*n))
        if (const GestureSpec* g = gesturesOf(*n); g && g->focusable)
            return bool(g->inputMethod);
    return false;
}

bool moveFocus(ViewHost& host, bool backwards)
{
    ViewHost& top = outermost(host);
    std::vector<Node*> order;
    if (top.root())
        collectFocusable(*top.root(), order);
    if (order.empty())
        return false;
    // From the focused view, or from the view holding it (a field's text is inside its control).
    auto at = order.end();
    for (Node* f = top.focused(); f && at == order.end(); f = enclosingNode(*f))
        at = std::find(order.begin(), order.end(), f);
    std::size_t next;
    // With nothing in the order focused, going forwards starts at the first view and backwards at
    // the last.
    if (at == order.end())
        next = backwards ? order.size() - 1 : 0;
    else {
        std::size_t i = std::size_t(at - order.begin());
        // Adding the size before taking 1 keeps the unsigned index from going below zero: with
        // three views, backwards from 0 gives (0 + 3 - 1) % 3 = 2, and forwards from 2 gives 0.
        next = backwards ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
    }
    top.focus(order[next]);
    return true;
}

void focusMoved(Node& watcher)
{
    // The cast is unchecked: a watcher must be a node of a `FocusImpl`, which registers itself in
    // `appeared` and leaves in `disappeared`.
    auto& impl = static_cast<const FocusImpl&>(watcher.view.impl());
    if (!impl.binding)
        return;
    bool has = holdsFocus(watcher);
    if (impl.binding->get() != has)
        impl.binding->set(has);
}

View View::focused(Binding<bool> isFocused) const
{
    auto v = std::make_shared<FocusImpl>();
    v->child = *this;
    v->binding = std::move(isFocused);
    return View(v);
}

View View::focusOnAppear() const
{
    auto v = std::make_shared<FocusImpl>();
    v->child = *this;
    v->onAppear = true;
    return View(v);
}

} // namespace ovra
