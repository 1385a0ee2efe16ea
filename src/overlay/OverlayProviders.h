#pragma once

#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <vector>

namespace ovra {

struct BackgroundClock;
struct ClickRipple;
struct OverlayTheme;
class SceneSimulation;

// What draws behind the card, installed by the backgrounds and scenes subsystems at start-up.
namespace OverlayProviders {

struct BackgroundRequest {
    const OverlayTheme* theme = nullptr;
    bool live = false;
    bool animate = false;
    const BackgroundClock* clock = nullptr; // none outside overlay windows
};
// The theme's whole background; without a provider, the still background.
inline std::function<View(const BackgroundRequest&)> background;

struct SceneRequest {
    const OverlayTheme* theme = nullptr;
    bool live = false;
    bool animate = false;
    // Widget spots are drawn only when this holds (not in thumbnails and the try-on preview).
    bool showsWidgets = true;
};
// The theme's scene layer (props, widgets, scripts); nothing without a provider or a scene.
inline std::function<View(const SceneRequest&)> scene;

// Click ripples and the CRT layer; nothing without providers.
inline std::function<View(const std::vector<ClickRipple>&, const OverlayTheme&)> ripples;
inline std::function<View(bool animate, bool live)> crt;

} // namespace OverlayProviders

} // namespace ovra
