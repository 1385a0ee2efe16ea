/*
 * Turns a theme into one stack of views, from the base picture or colour up to the urgency light,
 * and hands it to the overlay through provider and hook functions. The helpers build single
 * layers; ThemeBackgroundView decides which go in and in what order. Moving pictures share one
 * pattern: a pose function maps a frame date to a placement, called once for a still and by a
 * TimelineView when motion runs. installThemeBackground has to come first for parallax to work,
 * because it supplies the backend that the pointer is read from.
 */
#include "backgrounds/ThemeBackgroundView.h"

#include "backgrounds/AnimatedLayer.h"
#include "backgrounds/BackgroundEnvironment.h"
#include "backgrounds/CRTLayer.h"
#include "backgrounds/ClickRipplesLayer.h"
#include "backgrounds/CursorOverride.h"
#include "backgrounds/EffectCompiles.h"
#include "backgrounds/EffectImages.h"
#include "backgrounds/GrainLayer.h"
#include "backgrounds/ShaderLayer.h"
#include "backgrounds/ShaderUniforms.h"
#include "backgrounds/TexturePool.h"
#include "kit/StillBackground.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayProviders.h"
#include "overlay/UrgencyLayer.h"
#include "platform/AssetStore.h"
#include "platform/Easer.h"
#include "platform/OvraClock.h"
#include "platform/PerfRecorder.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"
#include "ui/CursorPosition.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/WindowBackend.h"
#include "ui/views/View.h"

#include <cmath>
#include <map>
#include <span>

namespace ovra {

namespace {

constexpr double pi = 3.14159265358979323846;

// Not owned: the backend has to outlive the views that follow the pointer.
WindowBackend* pointerBackend = nullptr;

// The pointer on its screen, −1…1 each way (y down); (0, 0) without a screen.
Point pointerOnScreen()
{
    // An override wins; the real pointer is asked for only when there is none.
    std::optional<Point> p = CursorOverride::shared().value();
    if (!p && pointerBackend)
        p = pointerBackend->pointerPosition();
    // An override alone is not enough. The backend also maps the point onto its screen, so without
    // one even an overridden pointer reads as centred.
    if (!p || !pointerBackend)
        return {0, 0};
    return CursorPosition::onScreen(*pointerBackend, *p);
}

// Theme pictures as images, shared while the decoded picture lives (main thread).
std::shared_ptr<const Image> imageOf(const ThemePicture& picture)
{
    if (!picture || !picture->pixels)
        return nullptr;
    // Keyed by address, which can be used again once a picture has died; the weak pointer tells a
    // live entry from a stale one. It also lets the decoded picture go while its image is still in
    // the map.
    static std::map<const DecodedPicture*, std::pair<std::weak_ptr<const DecodedPicture>, std::shared_ptr<const Image>>> made;
    auto it = made.find(picture.get());
    if (it != made.end() && !it->second.first.expired())
        return it->second.second;
    // Runs only on a miss, so images of dead pictures stay until another picture is converted.
    std::erase_if(made, [](const auto& entry) { return entry.second.first.expired(); });
    // The length goes by bytesPerRow and not by the width, so padding at the end of rows is
    // covered. The cast comes before the product to keep a large picture from overflowing int.
    std::span<const std::uint8_t> bytes(picture->pixels.get(), std::size_t(picture->bytesPerRow) * picture->height);
    auto image = Image::fromPremultipliedRGBA(picture->width, picture->height, bytes, picture->bytesPerRow);
    // A failure is not remembered; the next call tries again.
    if (!image)
        return nullptr;
    auto shared = std::make_shared<const Image>(*image);
    made[picture.get()] = {picture, shared};
    return shared;
}

View fillBlack(double opacity)
{
    return ColorView(Color::black().opacity(opacity));
}

// Black toward the edges: clear inside `inner` points, `outer`'s colour from `outer` points on.
View radialShade(Color centre, double from, Color edge, double to)
{
    return GeometryReader([=](Size s) {
        // Keeps the divisor and the radius at 1 or more, so a `to` of 0 cannot divide by zero.
        double reach = std::max(to, 1.0);
        // Stops are fractions of the radius, and the radius is in points whatever the view's size.
        // For the vignette, 250 and 1150 put the first stop at about 0.22; the corner of a 1920 ×
        // 1080 view lies about 1101 points out, so it stays just short of the full edge colour.
        return ColorView(Paint::radial({{from / reach, centre}, {1, edge}}, {0.5, 0.5}, 0, reach)).frame(s.width, s.height);
    });
}

// Darkest in the middle and clear from 900 points out, the reverse of the vignette.
View centreShade(double opacity)
{
    return radialShade(Color::black().opacity(opacity), 0, Color::clear(), 900);
}

// The shader layer of a kind inside the theme, or the canvas version, or nothing.
View effectView(AnimatedKind kind, const OverlayTheme& theme, bool animate, const std::optional<Urgency>& urgency)
{
    // Tried first, so the branches below see only kinds that shaderKind has no answer for.
    if (auto k = shaderKind(kind))
        return ShaderLayer(*k, theme, animate, urgency);
    if (kind == AnimatedKind::Custom) {
        if (!theme.customEffect)
            return EmptyView();
        // Liquid until the effect is checked and compiled; a landed compile redraws this.
        OverlayTheme t = theme;
        // The theme goes in by value, because this body runs again after the caller's reference
        // may be gone.
        return Component("CustomEffect", [t, animate, urgency](Scope& scope) -> View {
            scope.observe(EffectCompiles::shared());
            auto compiled = CustomEffects::compiledEffect(*t.customEffect, !animate);
            auto effect = compiled ? std::make_shared<const CustomEffects::Compiled>(std::move(*compiled)) : nullptr;
            return ShaderLayer(ShaderKind::Liquid, t, animate, urgency, effect);
        });
    }
    return AnimatedLayer(kind, animate, urgency, EffectColors{theme.accent, theme.text});
}

// Where a picture sits at one moment. To keep the view covered, dx and dy must stay within (scale
// − 1) / 2 either way, which is how far the enlarged picture reaches past each side.
struct PicturePose {
    double scale = 1;
    double dx = 0, dy = 0; // fractions of the view
};

// The picture fills the frame, is scaled and only then shifted, so the shift is not multiplied by
// the scale; the last frame and the clip cut off what hangs over. In a view 1000 points wide, a
// scale of 1.12 leaves 60 points a side, and a dx of 0.03 uses 30 of them.
View posedPicture(std::shared_ptr<const Image> image, PicturePose pose)
{
    return GeometryReader([=](Size s) {
        return ImageView(image, ContentMode::AspectFill)
            .frame(s.width, s.height)
            .scaleEffect(pose.scale)
            .offset(pose.dx * s.width, pose.dy * s.height)
            .frame(s.width, s.height)
            .clipped();
    });
}

// A full-screen picture with its dim and centre shade; drifting and following the pointer when
// it may move.
View imageLayer(std::shared_ptr<const Image> image, double dim, bool drift, const OverlayTheme& theme, bool live,
                bool animate)
{
    Views layers;
    // Without a picture a gradient from the accent to black stands in, and it does not move.
    if (!image) {
        layers.push_back(ColorView(Paint::linear(std::vector<Color>{theme.accent.opacity(0.35), Color::black()}, {0.5, 0}, {0.5, 1})));
    } else {
        // Room for parallax is kept even while motion is off, so an undrifting picture does not
        // change size when `animate` switches.
        bool parallaxRoom = live && theme.parallax;
        bool parallaxOn = animate && parallaxRoom;
        bool moves = animate && (drift || parallaxOn);
        layers.push_back(Component("ThemePicture", [=](Scope& scope) -> View {
            auto easer = scope.state(std::make_shared<Easer>(Easer::Point{0, 0}, 2.5));
            auto wasOn = scope.state(false);
            // Acts only when parallax switches. Without the reset, the first step after a pause
            // would go on from an old position and an old time.
            if (wasOn.get() != parallaxOn) {
                if (parallaxOn) // a fresh start: value (0, 0), no last and no since
                    easer.set(std::make_shared<Easer>(Easer::Point{0, 0}, 2.5));
                wasOn.set(parallaxOn);
            }
            // Taken after the reset; taken before it, the pose would hold the easer that was just
            // replaced.
            auto eased = easer.get();
            auto clock = scope.environment(backgroundClock);
            auto pose = [=](SystemTime frameDate) {
                PerfRecorder::shared().tick("picture", mediaTime());
                SystemTime now = OvraClock::override ? *OvraClock::override : OvraClock::at(frameDate);
                // A still without a background clock is posed at t = 0, so a drifting picture
                // comes out the same each time: scale 1.12, dx 0, dy 0.02. With a clock, the still
                // shows the clock's moment.
                double t = drift && (animate || clock) ? secondsSince2001(clock ? clock->at(now) : now) : 0;
                double px = 0, py = 0;
                if (parallaxOn) {
                    Point target = pointerOnScreen();
                    // Steps on the frame's own date and not on `now`, so an overridden clock does
                    // not stop the easing.
                    Easer::Point e = eased->step({target.x, target.y}, frameDate);
                    // The target is within −1…1, so parallax asks for at most 1.5 % of the view.
                    px = e.x * 0.015;
                    py = e.y * 0.015;
                }
                PicturePose p;
                double m = 0, dx0 = 0, dy0 = 0;
                if (drift) {
                    // The scale runs from 1.09 to 1.15, so the overhang m is at least 0.045. That
                    // just covers the widest shift, 0.03 of drift plus 0.015 of parallax; raising
                    // either needs a larger scale. One turn of the three waves takes about 145,
                    // 195 and 232 s.
                    p.scale = 1.12 + 0.03 * std::sin(t / 23);
                    m = (p.scale - 1) / 2;
                    dx0 = 0.03 * std::sin(t / 31);
                    dy0 = 0.02 * std::cos(t / 37);
                } else if (parallaxRoom) {
                    // The overhang of (1.05 − 1) / 2 = 0.025 is more than the 0.015 that parallax
                    // needs.
                    p.scale = 1.05;
                    m = 0.025;
                }
                // The minus moves the picture against the pointer. The clamp stops it where its
                // edge would come into view.
                p.dx = std::clamp(dx0 - px, -m, m);
                p.dy = std::clamp(dy0 - py, -m, m);
                return posedPicture(image, p);
            };
            if (!moves)
                return pose(systemNow());
            return TimelineView(TimelineSchedule::animation(false),
                                [pose](const TimelineContext& c) { return pose(c.date); }, "picture");
        }));
    }
    layers.push_back(fillBlack(dim));
    layers.push_back(centreShade(0.45));
    return ZStack(std::move(layers));
}

View blurBase(const ThemeBackground::Blur& blur, bool live)
{
    // A live view shows the grab as it is, while a still blurs the backdrop that was set. When its
    // own source is missing, each falls to the flat colour and does not try the other's.
    View first = Component("BlurBackground", [live](Scope& scope) -> View {
        if (live) {
            // X11 has no live blur of what lies behind: the screen grabbed before the window mapped.
            if (auto behind = scope.environment(behindWindow))
                return ImageView(behind, ContentMode::AspectFill).clipped();
        } else if (OvraClock::backdrop) {
            return ImageView(std::make_shared<const Image>(*OvraClock::backdrop), ContentMode::AspectFill)
                .blur(40, BlurEdges::Extend)
                .clipped();
        }
        return ColorView(Color::white(0.2));
    });
    double dim = blur.dim;
    // Darkens toward the bottom by a further 0.25, capped at 1: a dim of 0.5 ends at 0.75, one of
    // 0.9 at 1. Even a dim of 0 leaves the bottom shaded.
    View shade = ColorView(Paint::linear(std::vector<Color>{Color::black().opacity(dim), Color::black().opacity(std::min(dim + 0.25, 1.0))},
                                         {0.5, 0}, {0.5, 1}));
    return ZStack({first, shade});
}

// Chooses by the type held in the variant. The last branch takes whatever is not named above it,
// so a new kind of background needs its own branch unless it has `path`, `dim` and `drift`.
View base(const OverlayTheme& theme, bool live, bool animate)
{
    return std::visit(
        [&](const auto& b) -> View {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, ThemeBackground::Blur>) {
                return blurBase(b, live);
            } else if constexpr (std::is_same_v<T, ThemeBackground::Solid>) {
                return b.dim > 0 ? ZStack({ColorView(b.color), fillBlack(b.dim)}) : ColorView(b.color);
            } else if constexpr (std::is_same_v<T, ThemeBackground::Gradient>) {
                // With y pointing down, 0° runs from the bottom (0.5, 1) to the top (0.5, 0) and
                // 90° from left to right. The line keeps a length of 1, so at 45° it goes from
                // about (0.15, 0.85) to (0.85, 0.15), short of the corners.
                double a = b.angle * pi / 180;
                View g = ColorView(Paint::linear(std::vector<Color>{b.from, b.to}, {0.5 - 0.5 * std::sin(a), 0.5 + 0.5 * std::cos(a)},
                                                 {0.5 + 0.5 * std::sin(a), 0.5 - 0.5 * std::cos(a)}));
                return b.dim > 0 ? ZStack({g, fillBlack(b.dim)}) : g;
            } else if constexpr (std::is_same_v<T, ThemeBackground::Image>) {
                return imageLayer(imageOf(ThemeImages::bundled(b.name)), b.dim, b.drift, theme, live, animate);
            } else {
                return imageLayer(imageOf(ThemeImages::custom(b.path)), b.dim, b.drift, theme, live, animate);
            }
        },
        theme.background.kind);
}

// No blend, or a name not known here, means normal.
BlendMode blendOf(const std::optional<std::string>& blend)
{
    if (blend == "screen")
        return BlendMode::Screen;
    if (blend == "multiply")
        return BlendMode::Multiply;
    return BlendMode::Normal;
}

// The image comes first: when it can be made, the layer's effect is ignored. The effect is used
// when there is no image or it fails, and an unknown effect name draws nothing.
View layerView(const PictureLayer& layer, const OverlayTheme& theme, bool animate, const std::optional<Urgency>& urgency,
               const std::optional<BackgroundClock>& clock)
{
    if (layer.image) {
        if (auto image = imageOf(ThemeImages::spriteBitmap(*layer.image))) {
            // Here dx and dy are points, not fractions. The clip comes before the scale and shift,
            // so a moved picture may hang over its frame; the clip around the whole background
            // cuts it.
            auto staged = [image](double opacity, double scale, double dx, double dy) {
                return GeometryReader([=](Size s) {
                    return ImageView(image, ContentMode::AspectFill)
                        .frame(s.width, s.height)
                        .clipped()
                        .opacity(opacity)
                        .scaleEffect(scale)
                        .offset(dx, dy);
                });
            };
            BlendMode mode = blendOf(layer.blend);
            if (!layer.motion)
                return staged(layer.opacity, 1, 0, 0).blendMode(mode);
            auto pose = [=](SystemTime frameDate) {
                SystemTime now = OvraClock::override ? *OvraClock::override : OvraClock::at(frameDate);
                // At a speed of 1, u grows by 0.5 a second.
                double u = secondsSince2001(clock ? clock->at(now) : now) * 0.5 * layer.speed;
                double o = layer.opacity, scale = 1, dx = 0, dy = 0;
                if (layer.motion == "pulse") {
                    // Only ever dims: at an amount of 1 the factor swings between 0.82 and 1, once
                    // in about 9.7 s at a speed of 1.
                    o *= 1 - 0.18 * layer.amount * (0.5 + 0.5 * std::sin(1.3 * u));
                } else if (layer.motion == "drift") {
                    // Leaves 2 % a side. At an amount of 1 that covers the 14 and 8 points of
                    // shift in views of at least 700 × 400.
                    scale = 1.04;
                    dx = 14 * layer.amount * std::sin(u / 9);
                    dy = 8 * layer.amount * std::cos(u / 11);
                } else if (layer.motion == "float") {
                    // Up to 6 points up and down at an amount of 1, without enlarging. A motion
                    // name not listed here leaves the pose as it was.
                    dy = 6 * layer.amount * std::sin(u);
                }
                return staged(o, scale, dx, dy);
            };
            // Without a clock or an override this still takes the current moment, unlike
            // imageLayer's, which starts at 0.
            if (!animate)
                return pose(systemNow()).blendMode(mode);
            return TimelineView(TimelineSchedule::animation(false), [pose](const TimelineContext& c) { return pose(c.date); },
                                "layer")
                .blendMode(mode);
        }
    }
    if (layer.effect) {
        if (auto kind = fromRawValue<AnimatedKind>(*layer.effect))
            return effectView(*kind, theme, animate, urgency);
    }
    return EmptyView();
}

// Keeps the custom effect from being drawn a second time above layers that already ask for it.
bool customInLayers(const OverlayTheme& theme)
{
    if (!theme.layers)
        return false;
    for (const auto& l : *theme.layers)
        if (l.effect == "custom")
            return true;
    return false;
}

} // namespace

View ThemeBackgroundView(const OverlayTheme& theme, bool live, bool animate)
{
    return Component("ThemeBackgroundView", [theme, live, animate](Scope& scope) -> View {
               auto urgency = scope.environment(urgencyKey);
               // Read here and passed on, because layerView is a plain function without a scope.
               auto clock = scope.environment(backgroundClock);
               Views stack;
               // 1. The base, or the picture layers in its place.
               if (theme.layers) {
                   Views layers;
                   // The position becomes the id, so a layer keeps its identity across rebuilds as
                   // long as its place in the list stays the same.
                   int index = 0;
                   for (const auto& l : *theme.layers)
                       layers.push_back(layerView(l, theme, animate, urgency, clock).id("layer-" + std::to_string(index++)));
                   // The base itself is not drawn in this case, but its dim still applies, over
                   // all the layers.
                   if (double dim = theme.background.dim(); dim > 0)
                       layers.push_back(fillBlack(dim));
                   layers.push_back(centreShade(0.35));
                   stack.push_back(ZStack(std::move(layers)));
               } else {
                   stack.push_back(base(theme, live, animate));
               }
               // 2. The shader background.
               std::optional<ShaderKind> kind = theme.animation ? shaderKind(*theme.animation) : std::nullopt;
               // An animation fills one slot. Shader kinds and Custom go here, under the tint and
               // grain; the remaining kinds wait for step 5 and lie above them.
               if (kind)
                   stack.push_back(ShaderLayer(*kind, theme, animate, urgency));
               else if (theme.animation == AnimatedKind::Custom && theme.customEffect && !customInLayers(theme))
                   stack.push_back(effectView(AnimatedKind::Custom, theme, animate, urgency));
               // 3. Tint, 4. grain.
               if (theme.tint != Color::clear())
                   stack.push_back(ColorView(theme.tint));
               if (theme.grain)
                   stack.push_back(GrainLayer());
               // 5. The canvas background.
               if (theme.animation && theme.animation != AnimatedKind::Custom && !kind)
                   stack.push_back(AnimatedLayer(*theme.animation, animate, urgency, EffectColors{theme.accent, theme.text}));
               // 6. The vignette.
               if (theme.vignette > 0)
                   stack.push_back(radialShade(Color::clear(), 250, Color::black().opacity(theme.vignette), 1150));
               // 7. The urgency light, while a countdown runs and the background moves.
               if (urgency && animate)
                   stack.push_back(UrgencyLayer(*urgency, theme.accent, luminance(theme.text) < 0.5));
               return ZStack(std::move(stack)).clipped();
           })
        .allowsHitTesting(false);
}

void installThemeBackground(WindowBackend* backend)
{
    pointerBackend = backend;
    // Effect pictures named "asset:<id>" are the asset store's files; a changed or removed asset is
    // read again at its next use, whichever process changed it.
    Images::shared().setLocator([](const std::string& reference) { return AssetStore::url(reference); });
    // Static, so the subscription lasts until exit and a second call does not add another.
    static Subscription assets = AssetStore::observe([](const std::string& reference) { Images::shared().forget(reference); });
}

OverlayProviders backgroundProviders()
{
    OverlayProviders providers;
    providers.background = [](const OverlayProviders::BackgroundRequest& r) -> View {
        // The request must carry a theme, as the pointer is followed without a test.
        View view = ThemeBackgroundView(*r.theme, r.live, r.animate);
        // Without a clock in the request, one set further out in the environment stays in force.
        if (r.clock)
            view = view.environment(backgroundClock, std::optional<BackgroundClock>(*r.clock));
        return view;
    };
    providers.ripples = [](const std::vector<ClickRipple>& ripples, const OverlayTheme& theme) {
        return ClickRipplesLayer(ripples, theme);
    };
    providers.crt = [](bool animate, bool live) { return CRTLayer(animate, live); };
    return providers;
}

void installEffectHooks(OverlayHooks& hooks)
{
    hooks.prewarmEffect = [](const OverlayTheme& theme) { CustomEffects::prewarm(theme); };
    // Frees GPU textures, so it has to run on a thread with a GPU context.
    hooks.releaseEffectCaches = [] {
        TexturePool::shared().clear();
        Images::shared().clear();
        releaseGrainPicture();
    };
}

} // namespace ovra
