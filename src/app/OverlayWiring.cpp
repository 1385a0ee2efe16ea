#include "app/OverlayWiring.h"

#include "kit/OvraControls.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayProviders.h"
#include "overlay/OverlaySounds.h"
#include "overlay/Urgency.h"
#include "platform/Task.h"
#include "scenes/SceneLayer.h"
#include "scenes/SceneSimulation.h"
#include "themes/OverlayTheme.h"
#include "ui/views/View.h"
#include "widgets/WidgetsLayer.h"

namespace ovra {

namespace {

// The simulation of the scene drawn last, made again only when the scene changes.
struct KeptSimulation {
    Scene scene;
    std::shared_ptr<SceneSimulation> simulation;
};

View overlayScene(const OverlayProviders::SceneRequest& request)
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
            // A box kept in state and changed in place: a new scene needs no rebuild of its own.
            KeptSimulation& kept = *scope.state(std::make_shared<KeptSimulation>()).get();
            if (!kept.simulation || kept.scene != scene) {
                kept.scene = scene;
                kept.simulation = std::make_shared<SceneSimulation>(scene);
                kept.simulation->fitted(theme);
            }
            std::optional<SystemTime> urgencyStart;
            if (auto urgency = scope.environment(urgencyKey))
                urgencyStart = urgency->start;
            layers.push_back(SceneLayer(theme, kept.simulation, animate, urgencyStart));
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

} // namespace

void installOverlayScene() { OverlayProviders::scene = overlayScene; }

void installOverlayServices(OverlayController& overlay)
{
    OverlayHooks::playForOverlay = [](const OverlayTheme& theme) { OverlaySounds::playForOverlay(&theme); };
    OverlayHooks::playStart = [](const std::string& themeID) { OverlaySounds::playStart(themeID); };
    OverlayHooks::stopSounds = [] { OverlaySounds::stop(); };
    OverlayHooks::runAboveMenu = [&overlay](std::function<Task<void>()> panel) {
        return overlay.runAboveMenu(std::move(panel));
    };
    SoundPreview::setPlayer([](const std::string& name) { OverlaySounds::play(name); });
}

void uninstallOverlayServices()
{
    OverlayHooks::playForOverlay = nullptr;
    OverlayHooks::playStart = nullptr;
    OverlayHooks::stopSounds = nullptr;
    OverlayHooks::runAboveMenu = nullptr;
    SoundPreview::setPlayer(nullptr);
}

} // namespace ovra
