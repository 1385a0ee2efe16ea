/*
 * Keeps one caller-made layer per node and tells the caller when its surroundings change. The
 * first render makes the layer and stores it in the node's `runtime`; later renders find it there,
 * gather size, window, desktop place and scale, and run `update` only if one of these or the view
 * value differs from the last render. When the node disappears, the layer is released and handed
 * to `dismantle`.
 */
#include "ui/views/LayerView.h"

#include "ui/Layer.h"
#include "ui/Transaction.h"
#include "ui/views/Node.h"
#include "ui/views/ViewAnimation.h"
#include "ui/views/ViewHost.h"
#include "ui/Window.h"

namespace ovra {

namespace {

struct HostedLayer {
    LayerRef layer;
    // Compared by address, never dereferenced; null at first, so a first render never counts as
    // unchanged.
    const ViewImpl* updatedWith = nullptr;
    Size size;
    Window* window = nullptr;
    Rect desktopRect;
    double scale = 1;
};

// The node's frame in desktop points: through the hosts it sits in, then the window's place.
Rect desktopRect(const Node& n, Window& window)
{
    Rect r = n.frameInRoot();
    // Adds the origin of each nested host: a node at x 10, in a host at x 30, in a window at x
    // 100, gives 140. The outermost host adds nothing.
    for (const ViewHost* h = &n.host; h->enclosingHost(); h = h->enclosingHost()) {
        Rect outer = h->enclosingNode() ? h->enclosingNode()->frameInRoot() : h->layer()->frame();
        r.x += outer.x;
        r.y += outer.y;
    }
    Rect w = window.native().frame();
    return {r.x + w.x, r.y + w.y, r.width, r.height};
}

struct LayerViewImpl : ViewImpl {
    std::string type;
    std::function<LayerRef()> make;
    std::function<void(Layer&, const LayerViewContext&)> update;
    LayerViewHooks hooks;

    NodeKind kind() const override { return NodeKind::HostedLayer; }
    std::string_view typeName() const override { return type; }
    Size measure(Node&, Proposal p) const override { return p.replacingUnspecified(); }
    void render(Node& n) const override
    {
        auto* hosted = std::any_cast<std::shared_ptr<HostedLayer>>(&n.runtime);
        if (!hosted) {
            auto made = std::make_shared<HostedLayer>();
            {
                // Keeps the layer's initial setup from animating, even when the render runs inside
                // an animated change.
                Transaction::Scope quiet;
                Transaction::setDisableActions(true);
                made->layer = make ? make() : nullptr;
            }
            if (made->layer)
                n.layer->addSublayer(made->layer);
            // Stored even when the layer is null, so a `make` that gave nothing is not called
            // again on the next render.
            n.runtime = made;
            hosted = std::any_cast<std::shared_ptr<HostedLayer>>(&n.runtime);
        }
        HostedLayer& h = **hosted;
        if (!h.layer)
            return;
        LayerViewContext context{n.frame.size(), Transaction::currentAction().has_value()};
        context.window = n.host.window();
        if (context.window) {
            context.desktopRect = desktopRect(n, *context.window);
            context.scale = context.window->native().scale();
        }
        // `h.window` starts null: a first render in a window calls the hook, one off screen does
        // not.
        bool windowChanged = context.window != h.window;
        if (windowChanged && hooks.windowChanged)
            hooks.windowChanged(*h.layer, context);
        // The view value changes only on a rebuild; the same value at the same place has nothing new.
        bool same = h.updatedWith == this && h.size == context.size && !windowChanged &&
                    h.desktopRect == context.desktopRect && h.scale == context.scale;
        h.updatedWith = this;
        h.size = context.size;
        h.window = context.window;
        h.desktopRect = context.desktopRect;
        h.scale = context.scale;
        if (same || !update)
            return;
        update(*h.layer, context);
    }
    void disappeared(Node& n) const override
    {
        auto* hosted = std::any_cast<std::shared_ptr<HostedLayer>>(&n.runtime);
        if (!hosted || !(*hosted)->layer)
            return;
        // This reference keeps the layer alive through `dismantle`, while the emptied slot makes a
        // repeated call or a later render return early.
        LayerRef layer = (*hosted)->layer;
        (*hosted)->layer.reset();
        if (hooks.dismantle)
            hooks.dismantle(*layer);
    }
};

} // namespace

View LayerView(std::string type, std::function<LayerRef()> make,
               std::function<void(Layer& layer, const LayerViewContext& context)> update, LayerViewHooks hooks)
{
    auto v = std::make_shared<LayerViewImpl>();
    v->type = std::move(type);
    v->make = std::move(make);
    v->update = std::move(update);
    v->hooks = std::move(hooks);
    return View(v);
}

} // namespace ovra
