#include "theme-rendering/OverlayScene.h"

#include "overlay/OverlayEnvironment.h"
#include "overlay/Urgency.h"
#include "scenes/SceneLayer.h"
#include "scenes/SceneSimulation.h"
#include "themes/OverlayTheme.h"
#include "ui/views/View.h"
#include "widgets/WidgetsLayer.h"

#include <memory>

namespace ovra {

namespace {

// The simulation of the scene drawn last, made again only when the scene changes.
struct KeptSimulation {
    Scene scene;
    std::shared_ptr<SceneSimulation> simulation;
};

} // namespace

View OverlayScene(const OverlayProviders::SceneRequest& request)
{
    if (!request.theme || !request.theme->scene)
        return EmptyView();
    OverlayTheme theme = *request.theme;
    Scene scene = theme.scene->only(SceneWhere::Overlay);
    if (scene.props.empty() && (scene.widgets.empty() || !request.showsWidgets))
        return EmptyView();
    bool animate = request.animate, live = request.live, showsWidgets = request.showsWidgets;
    return Component("OverlayScene", [theme, scene, animate, live, showsWidgets](Scope& scope) -> View {
        Views layers;
        if (!scene.props.empty()) {
            std::optional<SystemTime> urgencyStart;
            if (auto urgency = scope.environment(urgencyKey))
                urgencyStart = urgency->start;
            // A simulation handed in (a preview's) is stepped by its owner; the layer only draws it.
            if (auto injected = scope.environment(sceneSimulation)) {
                layers.push_back(SceneLayer(theme, injected, false, urgencyStart));
            } else {
                // A box kept in state and changed in place: a new scene needs no rebuild of its own.
                KeptSimulation& kept = *scope.state(std::make_shared<KeptSimulation>()).get();
                if (!kept.simulation || kept.scene != scene) {
                    kept.scene = scene;
                    kept.simulation = std::make_shared<SceneSimulation>(scene);
                    kept.simulation->fitted(theme);
                }
                layers.push_back(SceneLayer(theme, kept.simulation, animate, urgencyStart));
            }
        }
        if (showsWidgets && !scene.widgets.empty()) {
            WidgetsLayer widgets;
            widgets.theme = theme;
            widgets.spots = scene.widgets;
            widgets.live = live;
            widgets.look = scene.widgetStyle;
            layers.push_back(EquatableWidgetsLayer(std::move(widgets)));
        }
        return ZStack(std::move(layers), Alignment::topLeading());
    });
}

} // namespace ovra
