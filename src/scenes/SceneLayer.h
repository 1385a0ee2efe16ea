#pragma once

#include "platform/MainLoop.h"
#include "ui/views/State.h"
#include "ui/views/Forward.h"

#include <memory>
#include <optional>

namespace ovra {

class SceneSimulation;
struct OverlayTheme;

// The running simulation, for overlay content that needs it (none outside a scene).
extern const EnvironmentKey<std::shared_ptr<SceneSimulation>> sceneSimulation;

// Draws a running scene over a theme's background, filling the space offered, top-leading: still
// pictures redrawn 15 times a second, then on every frame the moving pictures and one canvas of
// every other prop. Each frame sets the simulation's size and, when `animate`, steps it first;
// without `animate` it draws one still frame. `urgencyStart` is the start of the meeting counted
// down to (none off a meeting). Takes no pointer input: hosts forward it to the simulation.
View SceneLayer(const OverlayTheme& theme, std::shared_ptr<SceneSimulation> sim, bool animate,
                std::optional<SystemTime> urgencyStart = {});

} // namespace ovra
