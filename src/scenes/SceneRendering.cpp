/*
 * Builds a new simulation or script helper for each call, so no simulation state carries over from
 * one call to the next. The drawing functions fit the simulation to the theme before using it,
 * while the script timing starts its helper with an empty store.
 */
#include "scenes/SceneRendering.h"

#include "scenes/SceneLayer.h"
#include "scenes/SceneSimulation.h"
#include "scenes/ScriptHelper.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace ovra {

// Each call is timed whether answered or not. A call left unanswered for 0.3 s ends the helper, and
// the rest return at once.
std::optional<std::vector<double>> SceneRendering::scriptTicks(const SceneScript& script)
{
    std::unique_ptr<ScriptHelper> helper = ScriptHelper::start(script.source, json::Value::object());
    if (!helper || helper->loadError())
        return std::nullopt;
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        // Simulated ticks 0.05 s apart, whatever the real pace: i = 3 passes t = 0.15. The live
        // values stay fixed.
        json::Value args = json::Value::array({0.05 * i, 0.05, json::Value{{"secondsLeft", 30}, {"urgency", 0.2}}});
        auto start = std::chrono::steady_clock::now();
        if (!helper->dead())
            helper->call(std::string("onTick"), args, 0.3);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return times;
}

View SceneRendering::sceneLayer(const OverlayTheme& theme, const Scene& overlayScene, bool animate)
{
    auto simulation = std::make_shared<SceneSimulation>(overlayScene);
    simulation->fitted(theme);
    return SceneLayer(theme, simulation, animate);
}

Point SceneRendering::propPosition(const OverlayTheme& theme, const Scene& overlayScene, const Prop& prop, SystemTime at)
{
    SceneSimulation simulation(overlayScene);
    simulation.fitted(theme);
    // No frame is drawn here to set the size, so it must be given before the position is asked
    // for.
    simulation.size = {1440, 900};
    return simulation.position(prop, at);
}

} // namespace ovra
