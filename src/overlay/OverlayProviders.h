#pragma once

#include "ui/views/Forward.h"

#include <functional>
#include <vector>

namespace ovra {

struct BackgroundClock;
struct ClickRipple;
struct OverlayTheme;

// What draws behind and above the card, from the subsystems above the overlay (backgrounds, scenes,
// widgets): given to every overlay and menu view by its owner, the app's wiring or a test fixture.
// An empty member draws nothing.
struct OverlayProviders {
    struct BackgroundRequest {
        const OverlayTheme* theme = nullptr;
        bool live = false;
        bool animate = false;
        const BackgroundClock* clock = nullptr; // none outside overlay windows
    };
    // The theme's whole background.
    std::function<View(const BackgroundRequest&)> background;

    struct SceneRequest {
        const OverlayTheme* theme = nullptr;
        bool live = false;
        bool animate = false;
        // Widget spots are drawn only when this holds (not in thumbnails and the try-on preview).
        bool showsWidgets = true;
    };
    // The theme's scene layer (props, widgets, scripts).
    std::function<View(const SceneRequest&)> scene;

    // Click ripples and the CRT layer.
    std::function<View(const std::vector<ClickRipple>&, const OverlayTheme&)> ripples;
    std::function<View(bool animate, bool live)> crt;

    // The still background and nothing else: what the overlay draws with before the subsystems
    // above it are there.
    static const OverlayProviders& stills();
    // The providers a view was given; throws, naming the view, when it was given none.
    static const OverlayProviders& of(const OverlayProviders* given, const char* view);
};

} // namespace ovra
