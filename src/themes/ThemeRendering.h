#pragma once

#include "calendar/Meeting.h"
#include "platform/Geometry.h"
#include "platform/MainLoop.h"
#include "themes/OverlayOptions.h"
#include "themes/Forward.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Image;
class SceneSimulation;

// How themes draw what the layers above them own (the overlay, backgrounds, scenes, widgets): hooks
// that those layers install at start-up (the entry point, the test mains). An empty hook gives the
// stand-in its comment names.
namespace ThemeRendering {

// One still of a meeting overlay.
struct Request {
    Meeting meeting;
    std::optional<Meeting> previous;
    OverlayTheme theme;
    OverlayOptions options;
    bool animate = false;
    bool drawsBackground = true;
    bool showsWidgets = true;
    std::string shaderKnobsKey;
    std::shared_ptr<SceneSimulation> scene;  // what the scene layer shows; none: the overlay's own
};

// The overlay's root view, not live, with its actions doing nothing. Stand-in: the still background.
inline std::function<View(const Request&)> overlay;
// The theme's background alone, not live. Stand-in: the still background.
inline std::function<View(const OverlayTheme&, bool animate)> background;

// The overlay part of a scene drawn by a fresh simulation fitted to the theme, 1440 × 900 points.
// Stand-in: nothing.
inline std::function<View(const OverlayTheme&, const Scene& overlayScene, bool animate)> sceneLayer;
// Where a prop of the scene stands at a moment, in points of a 1440 × 900 screen. Stand-in: its
// place `at` on that screen.
inline std::function<Point(const OverlayTheme&, const Scene& overlayScene, const Prop&, SystemTime at)> propPosition;
// The times in ms of the script's twenty `onTick` calls; none when it can't start or doesn't load.
// Stand-in: none (the script can't start).
inline std::function<std::optional<std::vector<double>>(const SceneScript&)> scriptTicks;

// The overlay's widgets with the shared widget data, not live. Stand-in: nothing.
inline std::function<View(const OverlayTheme&, const std::vector<WidgetSpot>&)> widgetsLayer;
// Runs the body with the shared widget data on its sample values and puts the data back
// afterwards. Stand-in: runs the body.
inline std::function<void(const std::function<void()>& body)> withSampleWidgets;

// Frames of a swipe-in of the content over the backdrop at the moments (0–1 of the way in), the
// pointer starting at `origin` (unit coordinates). Stand-in: none.
inline std::function<std::vector<Image>(const SwipeIn&, const Image& backdrop, const Image& content,
                                        const std::vector<double>& moments, Point origin)>
    swipeFrames;

// The built-in shader kind's number of an animated background; none for the backgrounds the view
// toolkit draws. Stand-in: none.
inline std::function<std::optional<int>(AnimatedKind)> shaderKind;
// The animated layer of such a background, animating, without urgency. Stand-in: nothing.
inline std::function<View(const OverlayTheme&, AnimatedKind)> animatedLayer;

// One GPU measurement of a theme's shader background: the built-in kind's number, or the theme's
// compiled custom effect.
struct GpuMeasurement {
    const OverlayTheme* theme = nullptr;
    int kind = 0;
    bool custom = false;
    double scale = 0.5;
};
// The median GPU time in ms of the frames; none without a device. Stand-in: none.
inline std::function<std::optional<double>(const GpuMeasurement&)> gpuMs;
// Whether the theme's custom effect has passed its check (checking it now when needed). Stand-in:
// no (so the built-in liquid stands in, measured by `gpuMs`).
inline std::function<bool(const OverlayTheme&)> effectCompiled;

// The hooks or their stand-ins.
View overlayView(const Request& request);
View backgroundView(const OverlayTheme& theme, bool animate);
void runWithSampleWidgets(const std::function<void()>& body);

// Renders a view framed at `points` (content centred) off screen at a scale; a null image when the
// renderer gives nothing.
Image renderStill(const View& view, Size points, double scale);

} // namespace ThemeRendering

} // namespace ovra
