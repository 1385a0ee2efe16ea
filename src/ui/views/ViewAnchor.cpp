#include "ui/views/ViewAnchor.h"

#include "ui/Window.h"
#include "ui/views/Component.h"
#include "ui/views/Node.h"
#include "ui/views/ViewHost.h"

namespace ovra {

Window* ViewAnchor::window() const
{
    if (empty())
        return nullptr;
    return node_->host.window();
}

std::optional<Rect> ViewAnchor::screenFrame() const
{
    Window* w = window();
    if (!w)
        return std::nullopt;
    Rect r = node_->frameInRoot();
    for (ViewHost* h = &node_->host; h->enclosingHost(); h = h->enclosingHost())
        if (Node* outer = h->enclosingNode()) {
            Rect o = outer->frameInRoot();
            r.x += o.x;
            r.y += o.y;
        }
    Rect f = w->native().frame();
    return Rect{f.x + r.x, f.y + r.y, r.width, r.height};
}

View anchored(View view, std::shared_ptr<ViewAnchor> anchor)
{
    return Component("ViewAnchor", [view = std::move(view), anchor](Scope& s) {
        anchor->node_ = &s.node();
        anchor->alive_ = s.node().alive;
        return view;
    });
}

} // namespace ovra
