#pragma once

#include "backgrounds/AuditMeasurements.h"
#include "calendar/Meeting.h"
#include "platform/Geometry.h"
#include "platform/MainLoop.h"
#include "themes/Forward.h"
#include "themes/OverlayOptions.h"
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
struct OverlayProviders;

// How a theme is drawn with the view folders: the overlay, its background, scene, widgets and
// swipe-in, for previews, thumbnails and the audit's inspections.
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

using GpuMeasurement = AuditMeasurements::GpuMeasurement;

// What draws behind and above the overlay's cards: the theme's background, its scene (props by a
// simulation kept for the overlay's life, widgets where the overlay shows them), click ripples and
// the CRT layer. The app's overlay and menu draw with these.
const OverlayProviders& providers();

// The overlay's root view, not live, with its actions doing nothing.
View overlay(const Request& request);
// The theme's background alone, not live.
View background(const OverlayTheme& theme, bool animate);

// Renders a view framed at `points` (content centred) off screen at a scale; a null image when the
// renderer gives nothing.
Image renderStill(const View& view, Size points, double scale);

} // namespace ThemeRendering

// What the audit, the thumbnails and the previews draw a theme with, given to each of them by its
// caller: `standard()` draws with the view folders; a test gives a fixture's renderer. An empty member
// gives the stand-in its comment names.
struct ThemeRenderer {
    using Request = ThemeRendering::Request;
    using GpuMeasurement = ThemeRendering::GpuMeasurement;

    // The overlay's root view, not live. Stand-in: the still background.
    std::function<View(const Request&)> overlay;
    // The theme's background alone, not live. Stand-in: the still background.
    std::function<View(const OverlayTheme&, bool animate)> background;

    // The overlay part of a scene drawn by a fresh simulation fitted to the theme, 1440 × 900 points.
    // Stand-in: nothing.
    std::function<View(const OverlayTheme&, const Scene& overlayScene, bool animate)> sceneLayer;
    // Where a prop of the scene stands at a moment, in points of a 1440 × 900 screen. Stand-in: its
    // place `at` on that screen.
    std::function<Point(const OverlayTheme&, const Scene& overlayScene, const Prop&, SystemTime at)> propPosition;
    // The times in ms of the script's twenty `onTick` calls; none when it can't start or doesn't load.
    // Stand-in: none (the script can't start).
    std::function<std::optional<std::vector<double>>(const SceneScript&)> scriptTicks;

    // The overlay's widgets with the shared widget data, not live. Stand-in: nothing.
    std::function<View(const OverlayTheme&, const std::vector<WidgetSpot>&)> widgetsLayer;
    // Runs the body with the shared widget data on its sample values and puts the data back
    // afterwards. Stand-in: runs the body.
    std::function<void(const std::function<void()>& body)> withSampleWidgets;

    // Frames of a swipe-in of the content over the backdrop at the moments (0–1 of the way in), the
    // pointer starting at `origin` (unit coordinates). Stand-in: none.
    std::function<std::vector<Image>(const SwipeIn&, const Image& backdrop, const Image& content,
                                     const std::vector<double>& moments, Point origin)>
        swipeFrames;

    // The built-in shader kind's number of an animated background; none for the backgrounds the view
    // toolkit draws. Stand-in: none.
    std::function<std::optional<int>(AnimatedKind)> shaderKind;
    // The animated layer of such a background, animating, without urgency. Stand-in: nothing.
    std::function<View(const OverlayTheme&, AnimatedKind)> animatedLayer;
    // The median GPU time in ms of the frames; none without a device. Stand-in: none.
    std::function<std::optional<double>(const GpuMeasurement&)> gpuMs;
    // Whether the theme's custom effect has passed its check (checking it now when needed). Stand-in:
    // no (so the built-in liquid stands in, measured by `gpuMs`).
    std::function<bool(const OverlayTheme&)> effectCompiled;

    // The members or their stand-ins.
    View overlayView(const Request& request) const;
    View backgroundView(const OverlayTheme& theme, bool animate) const;
    void runWithSampleWidgets(const std::function<void()>& body) const;

    // Every member drawn by the overlay, backgrounds, scenes and widgets.
    static const ThemeRenderer& standard();
};

} // namespace ovra
