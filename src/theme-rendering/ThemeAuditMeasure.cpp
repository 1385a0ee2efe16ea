/*
 * Works out a theme's cost per frame in milliseconds, in four parts: background, props, widgets
 * and script. measure() takes them in turn with sample widget data and a pinned clock, and each
 * fills its own fields of one Cost. CPU work is timed by cpuMs() as still renders compared with
 * empty ones, shader work by the renderer's GPU timer, and props are also weighed by a fixed
 * model. A drawing or timing hook the renderer lacks leaves its part at zero or, for props, at the
 * model's figure.
 */
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemeAuditRenders.h"
#include "themes/Scene.h"

#include "platform/OvraClock.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace ovra::ThemeAudit {

namespace {

constexpr Size frame{1440, 900};
constexpr std::size_t measuredProps = 40;
constexpr double frameStep = 0.37;  // seconds of application time between measured frames

// Takes a copy because sorting reorders it. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// CPU time of drawing one frame of the view at 1440 × 900 pixels, above drawing an empty frame.
double cpuMs(const std::function<View()>& build, int frames)
{
    ClockPin pin;
    auto draw = [](const View& view) {
        auto start = std::chrono::steady_clock::now();
        ThemeRendering::renderStill(view, frame, 1);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    draw(build());  // warm-up, not timed
    std::vector<double> times, baselines;
    for (int i = 0; i < std::max(frames, 1); ++i) {
        // Moves the clock so that an animated view is measured in different states: the third
        // frame is drawn 0.74 s after the inspection moment.
        OvraClock::override = inspectionMoment() + std::chrono::duration_cast<SystemTime::duration>(
                                                       std::chrono::duration<double>(frameStep * i));
        // build() runs before draw() starts timing, so only the rendering is counted. The empty
        // frame follows at once, so both kinds are timed under similar load.
        times.push_back(draw(build()));
        baselines.push_back(draw(ColorView(Color::clear())));
    }
    // Timing noise can put a very cheap view below the empty frame, hence the floor at zero.
    return std::max(0.0, median(times) - median(baselines));
}

// Zero also stands for "not measured", when there is no timer or it gives no result.
double gpuMs(const ThemeRenderer& renderer, const OverlayTheme& theme, int kind, bool custom, double scale)
{
    if (!renderer.gpuMs)
        return 0;
    return renderer.gpuMs({&theme, kind, custom, scale}).value_or(0);
}

void measureBackground(const ThemeRenderer& renderer, const OverlayTheme& theme, Cost& cost)
{
    if (!theme.animation)
        return;
    // A custom animation without an effect doesn't stop here; it goes on to the shader lookup
    // below like the built-in kinds.
    if (*theme.animation == AnimatedKind::Custom && theme.customEffect) {
        cost.backgroundOnGPU = true;
        bool compiled = renderer.effectCompiled && renderer.effectCompiled(theme);
        if (!compiled) {
            cost.notes.push_back("The custom effect hasn't passed its check yet, so Liquid stands in.");
            cost.backgroundMs = gpuMs(renderer, theme, 0, false, 0.5);
            return;
        }
        cost.backgroundMs = gpuMs(renderer, theme, 0, true, 0.5);
        std::optional<double> renderScale = theme.customEffect->renderScale;
        // The cost at 0.5 is already known, so a second measurement is made only for a higher
        // scale. It adds a note and leaves backgroundMs as it is.
        if (renderScale && *renderScale > 0.5 && renderer.gpuMs)
            if (auto w = renderer.gpuMs({&theme, 0, true, *renderScale}))
                cost.notes.push_back(renderScaleNote(*renderScale, *w, cost.backgroundMs));
        return;
    }
    std::optional<int> kind = renderer.shaderKind ? renderer.shaderKind(*theme.animation) : std::nullopt;
    // Without a shader kind the layer's drawing is timed on the CPU, and backgroundOnGPU stays
    // false.
    if (!kind) {
        AnimatedKind animation = *theme.animation;
        if (renderer.animatedLayer)
            cost.backgroundMs = cpuMs([&] { return renderer.animatedLayer(theme, animation); }, 6);
        return;
    }
    cost.backgroundOnGPU = true;
    cost.backgroundMs = gpuMs(renderer, theme, *kind, false, 0.5);
}

void measureProps(const ThemeRenderer& renderer, const OverlayTheme& theme, const Scene& overlay, Cost& cost)
{
    auto layerOf = [&theme, &renderer](const Scene& scene) { return renderer.sceneLayer(theme, scene, false); };
    bool drawable = bool(renderer.sceneLayer);
    double charges = 0;
    for (std::size_t i = 0; i < overlay.props.size() && i < measuredProps; ++i) {
        // The copy keeps the scene's other settings and swaps in a single prop, so each prop is
        // timed by itself.
        Scene one = overlay;
        one.props = {overlay.props[i]};
        double measured = drawable ? cpuMs([&] { return layerOf(one); }, 3) : 0;
        // The model is a lower bound: a circle measured at 0.01 ms is still charged 0.05 ms.
        double charge = std::max(measured, modelMs(overlay.props[i]));
        cost.perProp.push_back({overlay.props[i].id, charge});
        charges += charge;
    }
    std::stable_sort(cost.perProp.begin(), cost.perProp.end(), [](const PropCost& a, const PropCost& b) { return a.ms > b.ms; });
    double whole = drawable ? cpuMs([&] { return layerOf(overlay); }, 6) : 0;
    // The whole scene is drawn with all its props, so those past the 40th count here. With charges
    // of 0.05 and 0.25 ms and a whole of 0.4 ms, the result is 0.6 ms.
    cost.propsMs = std::max(whole, charges + 0.3);
    cost.estimated = true;
}

} // namespace

// Adds a base cost by kind to charges for glow, blur and behaviours. For 40 particles without a
// symbol, a glow of 0.2, no blur and two behaviours: 0.8 + 0.4 + 0.02 = 1.22 ms.
double modelMs(const Prop& prop)
{
    const PropLook& look = prop.look;
    // Capped so that the size term of ellipses and paths never exceeds 0.1 ms.
    double size = std::min(look.size, 3000.0);
    double ms = 0;
    switch (prop.kind) {
    case PropKind::Circle:
    case PropKind::Rect:
    case PropKind::Capsule: ms = 0.05; break;
    case PropKind::Symbol:
    case PropKind::Emoji:
    case PropKind::Text: ms = 0.25; break;
    case PropKind::Particles: ms = look.count * (look.symbol ? 0.2 : 0.02); break;
    case PropKind::Image: ms = 0.04; break;
    case PropKind::Ellipse: ms = size / 3000 * 0.1 + 0.06; break;
    case PropKind::Path: ms = size / 3000 * 0.1 + double(look.d ? look.d->size() : 0) / 4000 * 0.3 + 0.08; break;
    }
    // Even a faint glow is charged as 0.5, which makes 0.4 ms the least a glow adds.
    if (look.glow > 0)
        ms += std::max(look.glow, 0.5) * 0.8;
    if (look.blur > 0)
        ms += 0.8;
    ms += 0.01 * double(prop.behaviours.size());
    return ms;
}

std::string renderScaleNote(double renderScale, double w, double backgroundMs)
{
    char settle[32];
    std::string phrase;
    if (w < 1.6) {
        phrase = "reachable on this computer with room to spare";
    } else if (w < 2.2) {
        phrase = "reachable on this computer, but slower computers will settle lower";
    } else {
        // Takes the cost to grow with the pixel count, so with the square of the scale, and solves
        // for 2 ms. With 4 ms at 0.5 that gives 0.5 × √0.5, printed as 0.35. The 0.01 keeps the
        // division from zero, and the result is held between 0.25 and renderScale.
        double s = std::max(std::min(0.5 * std::sqrt(2 / std::max(backgroundMs, 0.01)), renderScale), 0.25);
        std::snprintf(settle, sizeof settle, "%.2f", s);
        phrase = std::string("too heavy to reach here: Ovra will settle around ") + settle;
    }
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "At renderScale %.2f the effect costs %.2f ms a frame on the GPU, %s.", renderScale, w,
                  phrase.c_str());
    return buffer;
}

Cost measure(const ThemeRenderer& renderer, const OverlayTheme& theme)
{
    Cost cost;
    // The callback fills `cost` by reference, so it has to finish before runWithSampleWidgets
    // returns.
    renderer.runWithSampleWidgets([&] {
        ClockPin pin;
        measureBackground(renderer, theme, cost);
        std::optional<Scene> overlay = theme.scene ? std::optional<Scene>(theme.scene->only(SceneWhere::Overlay)) : std::nullopt;
        if (overlay && !overlay->props.empty())
            measureProps(renderer, theme, *overlay, cost);
        if (overlay && !overlay->widgets.empty() && renderer.widgetsLayer) {
            std::vector<WidgetSpot> widgets = overlay->widgets;
            // Only a quarter of the drawing time counts as per-frame cost: 2 ms measured becomes
            // 0.5 ms.
            cost.widgetsMs = cpuMs([&] { return renderer.widgetsLayer(theme, widgets); }, 6) * 0.25;
        }
        if (theme.scene && theme.scene->script && renderer.scriptTicks)
            if (auto ticks = renderer.scriptTicks(*theme.scene->script); ticks && ticks->size() == 20) {
                // Only a full run of 20 ticks gets here, so index 10 exists; after sorting it is
                // the upper middle value, the same choice median() makes.
                std::sort(ticks->begin(), ticks->end());
                cost.scriptMs = (*ticks)[10];
            }
    });
    return cost;
}

} // namespace ovra::ThemeAudit
