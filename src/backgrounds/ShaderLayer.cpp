/*
 * Builds the view for a theme's shader background and picks one of three ways to show it: the
 * canvas version, a still image or a live drawer. The choice is made each time the component is
 * evaluated, from the GPU's state, `animate` and the application clock. The live way hosts a
 * `ShaderDrawer` in a layer; each update hands it a new state, and its frames come back as the
 * layer's contents. Stills and live frames start from the same `baseUniforms` record, to which the
 * values of the moment are added.
 */
#include "backgrounds/ShaderLayer.h"

#include "backgrounds/AnimatedLayer.h"
#include "backgrounds/BackgroundEnvironment.h"
#include "backgrounds/EffectCompiled.h"
#include "backgrounds/EffectRenderer.h"
#include "backgrounds/ShaderDrawer.h"
#include "backgrounds/ShaderPipelines.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuTarget.h"
#include "overlay/OverlayEnvironment.h"
#include "platform/OvraClock.h"
#include "themes/OverlayTheme.h"
#include "ui/CursorPosition.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/Transaction.h"
#include "ui/views/LayerView.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/View.h"

#include <atomic>
#include <cmath>

namespace ovra {

namespace {

// Read wherever a still is drawn (the render thread too), set by previews on the main thread.
std::atomic<double> stillScaleNow = ShaderStill::defaultScale;
// Consulted for built-in kinds only; a custom effect draws even while this is set.
std::atomic<bool> pipelineUnavailable = false;

// The layer that hosts a live drawer: the drawer goes with it.
class ShaderHostLayer : public Layer {
public:
    static std::shared_ptr<ShaderHostLayer> make() { return std::shared_ptr<ShaderHostLayer>(new ShaderHostLayer); }
    std::shared_ptr<ShaderDrawer> drawer;
    // The backend the drawer was made for, compared at each update to tell whether the drawer can
    // be kept.
    WindowBackend* backend = nullptr;

private:
    ShaderHostLayer() = default;
};

// Used when the built-in program can't be had. Each kind with a canvas version maps to its own;
// the other four fall back to aurora.
AnimatedKind canvasKind(ShaderKind kind)
{
    switch (kind) {
    case ShaderKind::Rain: return AnimatedKind::Rain;
    case ShaderKind::Starfield: return AnimatedKind::Starfield;
    case ShaderKind::Fog: return AnimatedKind::Fog;
    case ShaderKind::Synthwave: return AnimatedKind::Synthwave;
    default: return AnimatedKind::Aurora; // liquid, silk, nebula and ink have no canvas version
    }
}

// Takes the record by value, so the caller's base stays free of frame values and can serve again.
// Without a click, `click` keeps what the base holds, which is zeros from `baseUniforms`.
ShaderUniforms frameUniforms(ShaderUniforms u, SystemTime date, Size size, const std::optional<Urgency>& urgency,
                             const std::optional<ClickRipple>& click)
{
    applyFrameValues(u, date, urgency);
    if (click)
        applyClick(u, *click, date, size);
    return u;
}

// One still frame of the kind, or of the custom effect when there is one.
std::optional<Image> snapshotOf(const ShaderUniforms& u, int w, int h, double scale,
                                const std::shared_ptr<const CustomEffects::Compiled>& effect)
{
    if (!effect)
        return ShaderPipelines::snapshot(u, w, h, scale);
    // The GL work below needs a current context, and the target must be bound before the effect is
    // encoded, since that is what `read` then takes the picture from.
    if (!GpuContext::makeCurrent())
        return std::nullopt;
    GpuTarget target;
    if (!target.bind(w, h))
        return std::nullopt;
    // A new state for each still, so nothing carries over from an earlier frame.
    EffectRenderer::State state;
    if (!EffectRenderer::encode(u, *effect, w, h, state))
        return std::nullopt;
    return target.read(scale);
}

View still(ShaderUniforms u, Size size, const std::shared_ptr<const CustomEffects::Compiled>& effect, double stillScale)
{
    // Truncated, but at least one pixel: 300 × 200 points at 0.5 give 150 × 100 pixels and an
    // image scale of 150 / 300 = 0.5. A zero width gives 1 pixel, and the divisor is held at 1 to
    // avoid dividing by zero.
    int w = std::max(1, int(stillScale * size.width)), h = std::max(1, int(stillScale * size.height));
    auto image = snapshotOf(u, w, h, double(w) / std::max(size.width, 1.0), effect);
    if (!image)
        return EmptyView();
    return ImageView(std::make_shared<const Image>(*image), ContentMode::Fill);
}

double refreshRate(Window* window, const Rect& desktop)
{
    if (!window)
        return 60;
    // The centre decides when the view straddles two screens. A screen that isn't found, or
    // reports no positive rate, counts as 60 Hz.
    Point centre{desktop.x + desktop.width / 2, desktop.y + desktop.height / 2};
    auto screen = CursorPosition::screen(window->backend(), centre);
    return screen && screen->refreshRate > 0 ? screen->refreshRate : 60;
}

} // namespace

ShaderUniforms baseUniforms(ShaderKind kind, const OverlayTheme& theme)
{
    ShaderUniforms u;
    auto [c1, c2] = shaderColors(theme);
    u.c1 = shaderColor(c1);
    u.c2 = shaderColor(c2);
    u.accent = shaderColor(theme.accent);
    u.kind = int(kind);
    if (theme.customEffect && theme.customEffect->params) {
        const auto& p = *theme.customEffect->params;
        // Up to eight parameters fill two vectors of four: index 5 lands in `params1[1]`. Further
        // ones are ignored and missing ones stay 0.
        for (std::size_t i = 0; i < p.size() && i < 8; ++i)
            (i < 4 ? u.params0 : u.params1)[i % 4] = float(p[i]);
    }
    u.light = theme.cursorLight ? 1 : 0;
    return u;
}

View ShaderLayer(ShaderKind kind, const OverlayTheme& theme, bool animate, std::optional<Urgency> urgency,
                 std::shared_ptr<const CustomEffects::Compiled> effect)
{
    // Computed outside the component so that the closure holds plain values and no reference to
    // `theme`, which may be gone when the view is evaluated.
    ShaderUniforms base = baseUniforms(kind, theme);
    EffectColors colors{theme.accent, theme.text};
    bool parallax = theme.parallax;
    return Component("ShaderLayer", [=](Scope& scope) -> View {
        // The built-in program is needed only for a built-in kind (a custom effect draws without it).
        bool drawable = effect ? GpuContext::available()
                               : !pipelineUnavailable && ShaderPipelines::pipeline(ShaderPipelines::drawnKind(base.kind));
        // For a kind never tried before, `pipeline` compiles on this thread; after the warm-up it
        // is just a lookup.
        if (!drawable)
            return AnimatedLayer(canvasKind(kind), animate, urgency, colors);
        auto click = scope.environment(lastClick);
        auto clock = scope.environment(backgroundClock);
        // Taken now, on the main thread: the drawing may happen on the render thread.
        double stillScale = ShaderStill::scale();
        std::optional<SystemTime> pinned = OvraClock::override;
        SystemTime appNow = OvraClock::now();
        if (!animate) {
            return GeometryReader([=](Size size) {
                // With no background clock the base is drawn as it stands, with `time` at its
                // default of 40 and no click, so the still doesn't depend on when it is drawn.
                // With a clock, the frame is dated by it but still ignores the urgency.
                if (!clock)
                    return still(base, size, effect, stillScale);
                return still(frameUniforms(base, clock->at(appNow), size, std::nullopt, click), size, effect, stillScale);
            });
        }
        // A pinned clock would make each live frame show the same instant, so one still is enough.
        // Unlike the branch above, it keeps the urgency.
        if (pinned) {
            return GeometryReader(
                [=](Size size) { return still(frameUniforms(base, *pinned, size, urgency, click), size, effect, stillScale); });
        }
        double shift = clock ? clock->shift : 0;
        auto update = [=](Layer& layer, const LayerViewContext& context) {
            auto& host = static_cast<ShaderHostLayer&>(layer);
            {
                // Actions are off for this block only, so that the layer takes its new frame
                // directly.
                Transaction::Scope quiet;
                Transaction::setDisableActions(true);
                host.setFrame({{0, 0}, context.size});
                host.setContentsGravity(ContentMode::Fill);
            }
            if (!context.window) {
                // Off screen (a render to a picture): this instant as a still frame.
                if (host.drawer)
                    host.drawer->stop();
                ShaderUniforms u = frameUniforms(base, appNow, context.size, urgency, click);
                // Here the window scale counts too: 400 points at scale 2 and density 0.5 give 400
                // pixels, and an image scale of 1.
                int w = std::max(1, int(std::lround(context.size.width * context.scale * stillScale)));
                int h = std::max(1, int(std::lround(context.size.height * context.scale * stillScale)));
                host.setContents(snapshotOf(u, w, h, w / std::max(context.size.width, 1.0), effect));
                return;
            }
            // The pointer callback holds a raw backend address, so a drawer can't be kept when the
            // view moves to a window of another backend. Replacing it drops the old callback as
            // well.
            if (!host.drawer || host.backend != &context.window->backend()) {
                WindowBackend* backend = &context.window->backend();
                host.backend = backend;
                // The layer owns the drawer and the drawer calls back into the layer; a strong
                // reference here would keep both alive for good. A frame that arrives after the
                // layer is gone is dropped.
                std::weak_ptr<Layer> weak = host.shared_from_this();
                host.drawer = ShaderDrawer::make(
                    [weak](const Image& image) {
                        if (auto l = weak.lock())
                            l->setContents(image);
                    },
                    [backend] { return backend->pointerPosition(); });
            }
            // Starting from the current state keeps the fields not set below, such as `knobs`.
            ShaderDrawer::State s = host.drawer->state();
            s.base = base;
            s.urgency = urgency;
            s.click = click;
            // A positive shift puts the background behind the application clock: an offset of 10 s
            // and a shift of 3 s give 7 s.
            s.clockOffset = OvraClock::offset - shift;
            s.clockOverride = OvraClock::override;
            s.followPointer = parallax;
            s.points = context.size;
            s.scale = context.scale;
            s.screenRect = context.desktopRect;
            s.hz = refreshRate(context.window, context.desktopRect);
            s.effect = effect;
            host.drawer->setState(s);
            // The state must be set first, as the first frame is drawn from it. A view without a
            // size doesn't start; a later update with a size does. Once the drawer runs, updates
            // only replace its state.
            if (!host.drawer->running() && context.size.width > 0 && context.size.height > 0) {
                host.drawer->drawFirstFrame();
                host.drawer->start();
            }
        };
        LayerViewHooks hooks;
        // The layer object may outlive its view, so the drawer is released here and not left to
        // the layer's destructor.
        hooks.dismantle = [](Layer& layer) {
            auto& host = static_cast<ShaderHostLayer&>(layer);
            host.drawer.reset();
        };
        hooks.windowChanged = [](Layer& layer, const LayerViewContext& context) {
            auto& host = static_cast<ShaderHostLayer&>(layer);
            if (!context.window)
                host.drawer.reset(); // stops drawing while off screen
        };
        return LayerView(
            "ShaderLayer", [] { return LayerRef(ShaderHostLayer::make()); }, update, hooks);
    });
}

// Relaxed order is enough, because no other data is published along with this number.
double ShaderStill::scale() { return stillScaleNow.load(std::memory_order_relaxed); }

void ShaderStill::setScale(double scale) { stillScaleNow.store(scale, std::memory_order_relaxed); }

void ShaderLayerTesting::setPipelineUnavailable(bool unavailable)
{
    pipelineUnavailable = unavailable;
}

} // namespace ovra
