#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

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
        bool has = holdsFocus(n);
        if (want && !has)
            focusInside(n);
        else if (!want && has)
            outermost(n.host).focus(nullptr);
    }
    void appeared(Node& n) const override
    {
        n.host.addFocusWatcher(&n);
        if (onAppear && !holdsFocus(n))
            focusInside(n);
        follow(n);
    }
    void disappeared(Node& n) const override { n.host.removeFocusWatcher(&n); }
    void rebuilt(Node& n, const ViewImpl*) const override { follow(n); }
};

} // namespace

void focusMoved(Node& watcher)
{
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
