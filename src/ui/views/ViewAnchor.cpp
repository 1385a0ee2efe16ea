/*
 * Ties a view to a record of where it stands, so that content shown in another tree can be placed
 * beside it and built with its environment. anchored() wraps the view in a component that stores
 * its node and that node's life token at each build; the queries test the token before they follow
 * the node pointer. inheriting() is the other half: it hands a captured environment to a view
 * built elsewhere.
 */
#include "ui/views/ViewAnchor.h"

#include "ui/Window.h"
#include "ui/views/Component.h"
#include "ui/views/ControlTint.h"
#include "ui/views/Node.h"
#include "ui/views/Parts.h"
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
    // A frame is relative to the root of its own host, so the origin of the node holding each host
    // is added on the way out. A view at (10, 20) in a host held by a node at (100, 50), in a
    // window at (300, 200), comes out at (410, 270).
    for (ViewHost* h = &node_->host; h->enclosingHost(); h = h->enclosingHost())
        if (Node* outer = h->enclosingNode()) {
            Rect o = outer->frameInRoot();
            r.x += o.x;
            r.y += o.y;
        }
    Rect f = w->native().frame();
    return Rect{f.x + r.x, f.y + r.y, r.width, r.height};
}

std::shared_ptr<const EnvironmentMap> ViewAnchor::environment() const
{
    return empty() ? nullptr : node_->environment;
}

namespace {

struct InheritedEnvImpl : Wrap {
    std::shared_ptr<const EnvironmentMap> environment;
    NodeKind kind() const override { return NodeKind::Environment; }
    std::string_view typeName() const override { return "inherited"; }
    bool transformsEnvironment() const override { return true; }
    // A node of this type name holds only this type.
    bool transformsEnvironmentLike(const ViewImpl& before) const override
    {
        return static_cast<const InheritedEnvImpl&>(before).environment == environment;
    }
    void transformEnvironment(EnvironmentMap& env) const override
    {
        static const std::string look[] = {"font", "foreground", "multilineAlignment", "lineLimit", "tracking",
                                           "minimumScale", "textCase", "truncation", "lineSpacing", "underline",
                                           "strikethrough", "characterLimit", "buttonStyle", "disabled",
                                           controlTint.name};
        env = *environment;
        // Keys the captured map holds are blanked in the copy just made, so the shared map keeps
        // its values.
        for (const std::string& key : look)
            if (env.find(key) != env.end())
                env.set(key, std::any());
    }
};

} // namespace

View inheriting(View view, std::shared_ptr<const EnvironmentMap> environment)
{
    if (!environment)
        return view;
    auto v = std::make_shared<InheritedEnvImpl>();
    v->child = std::move(view);
    v->environment = std::move(environment);
    return View(v);
}

View anchored(View view, std::shared_ptr<ViewAnchor> anchor)
{
    return Component("ViewAnchor", [view = std::move(view), anchor](Scope& s) {
        anchor->node_ = &s.node();
        anchor->alive_ = s.node().life.token();
        return view;
    });
}

} // namespace ovra
