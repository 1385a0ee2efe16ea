#pragma once

#include "platform/Geometry.h"
#include "platform/MainLoop.h"
#include "ui/views/Forward.h"

#include <optional>
#include <vector>

namespace ovra {

struct OverlayTheme;
struct Prop;
struct Scene;
struct SceneScript;

// How the theme stills and inspections draw and inspect scenes.
namespace SceneRendering {

// The overlay part of a scene drawn by a fresh simulation fitted to the theme, 1440 × 900 points.
View sceneLayer(const OverlayTheme& theme, const Scene& overlayScene, bool animate);
// Where a prop of the scene stands at a moment, in points of a 1440 × 900 screen.
Point propPosition(const OverlayTheme& theme, const Scene& overlayScene, const Prop& prop, SystemTime at);
// The times in ms of the script's twenty `onTick` calls in a helper child; none when it can't start
// or doesn't load.
std::optional<std::vector<double>> scriptTicks(const SceneScript& script);

} // namespace SceneRendering

} // namespace ovra
