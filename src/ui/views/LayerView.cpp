#include "ui/views/LayerView.h"

#include "ui/Layer.h"
#include "ui/Transaction.h"
#include "ui/views/Node.h"
#include "ui/views/ViewAnimation.h"

namespace ovra {

namespace {

struct HostedLayer {
    LayerRef layer;
    const ViewImpl* updatedWith = nullptr;
    Size size;
};

struct LayerViewImpl : ViewImpl {
    std::string type;
    std::function<LayerRef()> make;
    std::function<void(Layer&, const LayerViewContext&)> update;

    NodeKind kind() const override { return NodeKind::HostedLayer; }
    std::string_view typeName() const override { return type; }
    Size measure(Node&, Proposal p) const override { return p.replacingUnspecified(); }
    void render(Node& n) const override
    {
        auto* hosted = std::any_cast<std::shared_ptr<HostedLayer>>(&n.runtime);
        if (!hosted) {
            auto made = std::make_shared<HostedLayer>();
            {
                Transaction::Scope quiet;
                Transaction::setDisableActions(true);
                made->layer = make ? make() : nullptr;
            }
            if (made->layer)
                n.layer->addSublayer(made->layer);
            n.runtime = made;
            hosted = std::any_cast<std::shared_ptr<HostedLayer>>(&n.runtime);
        }
        HostedLayer& h = **hosted;
        if (!h.layer || !update)
            return;
        // The view value changes only on a rebuild; the same value at the same size has nothing new.
        if (h.updatedWith == this && h.size == n.frame.size())
            return;
        h.updatedWith = this;
        h.size = n.frame.size();
        update(*h.layer, {n.frame.size(), Transaction::currentAction().has_value()});
    }
};

} // namespace

View LayerView(std::string type, std::function<LayerRef()> make,
               std::function<void(Layer& layer, const LayerViewContext& context)> update)
{
    auto v = std::make_shared<LayerViewImpl>();
    v->type = std::move(type);
    v->make = std::move(make);
    v->update = std::move(update);
    return View(v);
}

} // namespace ovra
