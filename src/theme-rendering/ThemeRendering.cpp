/*
 * Builds overlay and background views for still pictures and turns a view into an image off
 * screen. The free functions draw with the real overlay, and ThemeRenderer wraps them in
 * replaceable function members, so callers go through overlayView, backgroundView and
 * runWithSampleWidgets, which fall back when a member is empty. A still is made in two steps: one
 * of these gives a View, then renderStill lays it out and draws it. The provider table and the
 * standard renderer are each built once, at their first use.
 */
#include "theme-rendering/ThemeRendering.h"

#include "backgrounds/AuditMeasurements.h"
#include "backgrounds/BackgroundEnvironment.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "kit/StillBackground.h"
#include "overlay/OverlayProviders.h"
#include "overlay/OverlayView.h"
#include "overlay/SwipeFrames.h"
#include "platform/UnitPoint.h"
#include "scenes/SceneLayer.h"
#include "scenes/SceneRendering.h"
#include "theme-rendering/OverlayScene.h"
#include "ui/Image.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/WidgetRendering.h"

namespace ovra {

namespace ThemeRendering {

const OverlayProviders& providers()
{
    // The scene provider is set on top of the background ones, in the one-time initialiser, so no
    // caller sees the table half filled.
    static const OverlayProviders all = [] {
        OverlayProviders p = backgroundProviders();
        p.scene = OverlayScene;
        return p;
    }();
    return all;
}

View overlay(const Request& r)
{
    OverlayView view;
    view.content = OverlayContent::meeting(r.meeting, r.previous);
    view.theme = r.theme;
    view.options = r.options;
    view.live = false;
    view.animate = r.animate;
    view.liveness = OverlayLiveness::always();
    view.drawsBackground = r.drawsBackground;
    view.showsWidgets = r.showsWidgets;
    // The view keeps a pointer, which stays valid after this call because the table is a static.
    view.providers = &providers();
    // An empty key is passed on as no value rather than as an empty text.
    std::optional<std::string> knobs;
    if (!r.shaderKnobsKey.empty())
        knobs = r.shaderKnobsKey;
    return view.body().environment(shaderKnobsKey, knobs).environment(sceneSimulation, r.scene);
}

View background(const OverlayTheme& theme, bool animate) { return ThemeBackgroundView(theme, false, animate); }

Image renderStill(const View& view, Size points, double scale)
{
    // The view and size are captured by value, so the builder holds nothing of the caller's.
    ViewHost host([view, points] { return view.frame(points.width, points.height); }, points);
    // The host must update before it is asked for a picture.
    host.update();
    return host.renderImage(scale, 0);
}

} // namespace ThemeRendering

View ThemeRenderer::overlayView(const Request& request) const
{
    if (overlay)
        return overlay(request);
    return StillBackground(request.theme);
}

View ThemeRenderer::backgroundView(const OverlayTheme& theme, bool animate) const
{
    if (background)
        return background(theme, animate);
    return StillBackground(theme);
}

void ThemeRenderer::runWithSampleWidgets(const std::function<void()>& body) const
{
    if (withSampleWidgets)
        withSampleWidgets(body);
    else
        body();
}

const ThemeRenderer& ThemeRenderer::standard()
{
    // Lives until the process ends, so a task holding a reference to it may outlast its caller.
    static const ThemeRenderer renderer{
        .overlay = ThemeRendering::overlay,
        .background = ThemeRendering::background,
        .sceneLayer = SceneRendering::sceneLayer,
        .propPosition = SceneRendering::propPosition,
        .scriptTicks = SceneRendering::scriptTicks,
        .widgetsLayer = WidgetRendering::widgetsLayer,
        .withSampleWidgets = WidgetRendering::withSampleWidgets,
        .swipeFrames =
            [](const SwipeIn& style, const Image& backdrop, const Image& content, const std::vector<double>& moments,
               Point origin) { return SwipeFrames::frames(style, backdrop, content, moments, UnitPoint{origin.x, origin.y}); },
        .shaderKind = AuditMeasurements::shaderKind,
        .animatedLayer = [](const OverlayTheme&, AnimatedKind kind) { return AuditMeasurements::animatedLayer(kind); },
        .gpuMs = AuditMeasurements::gpuMs,
        .effectCompiled = AuditMeasurements::effectCompiled,
    };
    return renderer;
}

} // namespace ovra
