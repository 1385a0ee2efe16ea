/*
 * Plays a card's entrance directly on the layer that holds its content. EntranceHost() hides the
 * layer when it is handed over, then either leaves the showing to a swipe-driven reveal or posts
 * play() to the main loop. play() sets the layer to its final opacity and lays animations from the
 * style's start look on top, so the layer is at rest once they end. EntranceEffect() gives the
 * same start look as plain view modifiers.
 */
#include "overlay/EntranceHost.h"

#include "overlay/ClickThroughAreas.h"
#include "overlay/EntranceLook.h"
#include "overlay/RevealDriver.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "ui/Animation.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/Spring.h"
#include "ui/Transaction.h"
#include "ui/views/Liveness.h"

#include <algorithm>

namespace ovra {

namespace {

// How long the blur filter stays after the animations begin.
constexpr double blurLifetime = 0.9;
// Must stay below blurLifetime, so the filter is removed only after its animation has ended.
constexpr double blurLongest = 0.8;

Animation styled(const EntranceLook& look, std::string key, AnimatableValue from, AnimatableValue to)
{
    switch (look.curve) {
    case EntranceLook::Curve::Spring:
        return Animation::spring(std::move(key), Spring::withDuration(look.duration, look.bounce), from, to);
    case EntranceLook::Curve::EaseOut:
        return Animation::basic(std::move(key), from, to, look.duration, TimingFunction::easeOut());
    case EntranceLook::Curve::Linear:
        return Animation::basic(std::move(key), from, to, look.duration, TimingFunction::linear());
    }
    return Animation::basic(std::move(key), from, to, look.duration);
}

// The final opacity is set first, with implicit actions off. The backwards fill then holds each
// animation's first value through the delay; without it the card would show at full opacity before
// fading in.
void play(const LayerRef& layer, EntranceStyle style)
{
    const EntranceLook& look = EntranceLook::of(style);
    double begin = mediaTime() + look.delay;
    Transaction::Scope quiet;
    Transaction::setDisableActions(true);
    layer->setOpacity(1);
    // A spring's fade ends ahead of its movement: rise fades for 0.6 × 0.7 = 0.42 s.
    double fadeDuration = look.curve == EntranceLook::Curve::Spring ? 0.6 * look.duration : look.duration;
    TimingFunction fadeCurve = look.curve == EntranceLook::Curve::Linear ? TimingFunction::linear() : TimingFunction::easeOut();
    layer->addAnimation(Animation::basic("opacity", 0.0, 1.0, fadeDuration, fadeCurve).beginTime(begin).fill(FillMode::Backwards),
                        "entrance.opacity");
    if (style != EntranceStyle::Typewriter) {
        // About the layer's centre; a positive offset starts the content low.
        Transform3D start = Transform3D::scale(look.scale, look.scale).translated(0, look.offset);
        layer->addAnimation(styled(look, "sublayerTransform", start, Transform3D::identity()).beginTime(begin).fill(FillMode::Backwards),
                            "entrance.transform");
    }
    if (look.blur > 0) {
        // Drift would run for 1.6 s, so its blur is cut to 0.8 s. It starts after 0.1 s and ends
        // at 0.9 s; the clean-up below follows at 1.0 s.
        double duration = std::min(styled(look, "filters.blur", look.blur, 0.0).duration(), blurLongest);
        layer->addAnimation(Animation::basic("filters.blur", look.blur, 0.0, duration, TimingFunction::easeOut())
                                .beginTime(begin)
                                .fill(FillMode::Backwards),
                            "entrance.blur");
        // A weak reference, so the pending timer doesn't keep a closed overlay's layer alive.
        std::weak_ptr<Layer> weak = layer;
        MainLoop::main()
            .after(std::chrono::duration_cast<Duration>(Seconds(look.delay + blurLifetime)), [weak] {
                if (auto l = weak.lock()) {
                    l->removeAnimation("entrance.blur");
                    l->setBlurRadius(0);
                }
            })
            .release();
    }
}

} // namespace

View EntranceHost(std::string id, EntranceStyle style, std::shared_ptr<RevealDriver> reveal,
                  std::shared_ptr<ClickThroughAreas> clickThrough, std::function<View()> content)
{
    // Clicks inside a registered area fall through to what lies beneath the foreground.
    std::function<bool(Point)> hitTest;
    // The areas are looked up at each call, so those reported after the host was built count too.
    if (clickThrough)
        hitTest = [clickThrough](Point p) { return clickThrough->rects.empty() || !clickThrough->contains(p); };
    return IsolatedHost(std::move(id), std::move(content), std::move(hitTest), [style, reveal](const LayerRef& layer) {
        layer->setName(entranceLayerName);
        {
            // Hidden until the entrance or the reveal takes over, so the content doesn't flash in
            // its final place.
            Transaction::Scope quiet;
            Transaction::setDisableActions(true);
            layer->setOpacity(0);
        }
        if (reveal) {
            reveal->attachSlide(layer);
            // The slide is attached for any driver, but only one that follows a swipe replaces the
            // entrance. Returning here keeps play() from animating against it.
            if (reveal->followsSwipe()) {
                Transaction::Scope quiet;
                Transaction::setDisableActions(true);
                layer->setOpacity(1);
                return;
            }
        }
        // Posting lets this callback finish before the entrance begins; if the layer is gone by
        // then, nothing plays.
        std::weak_ptr<Layer> weak = layer;
        MainLoop::main().post([weak, style] {
            if (auto l = weak.lock())
                play(l, style);
        });
    });
}

// For drop this gives content 140 points above its place at opacity 0, with no blur applied
// because its radius is 0.
View EntranceEffect(View content, EntranceStyle style, bool shown)
{
    if (shown)
        return content;
    const EntranceLook& look = EntranceLook::of(style);
    View v = content.scaleEffect(look.scale).offset(0, look.offset).opacity(0);
    return look.blur > 0 ? v.blur(look.blur) : v;
}

} // namespace ovra
