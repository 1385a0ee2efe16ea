/*
 * Draws a countdown as two stroked circles and lets one layer animation shorten the upper one, so
 * no code runs per tick. body() hands LayerView one function that builds the layers and one that
 * updates them. Each update sets geometry at once and glides the style, but touches the drain only
 * when its start or total differs from what the layer remembers.
 */
#include "overlay/RingDrain.h"

#include "platform/OvraClock.h"
#include "ui/Animation.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"
#include "ui/Transaction.h"
#include "ui/views/LayerView.h"

#include <algorithm>
#include <numbers>

namespace ovra {

namespace {

// What the ring layer runs now, kept on the container layer between updates.
struct Drains {
    SystemTime start;
    double total;
};

// The update function casts its layer to this type unchecked, so the building function must create
// exactly this one.
class RingLayer : public Layer {
public:
    std::shared_ptr<ShapeLayer> track = ShapeLayer::make();
    std::shared_ptr<ShapeLayer> ring = ShapeLayer::make();
    std::optional<Drains> drains;
};

} // namespace

// A total below 1 s counts as 1, which also avoids dividing by zero. With a total of 60, 90 s
// before the start gives 1, 30 s gives 0.5, and any time after it gives 0.
double RingDrain::fraction(SystemTime start, double total, SystemTime now)
{
    double t = total < 1 ? 1 : total;
    return std::clamp(Seconds(start - now).count() / t, 0.0, 1.0);
}

View RingDrain::body() const
{
    // The update function keeps its own copy, as it may run after this value is gone.
    RingDrain d = *this;
    return LayerView(
        "RingDrain",
        [] {
            auto layer = std::make_shared<RingLayer>();
            layer->track->setFillColor(Color::clear());
            layer->ring->setFillColor(Color::clear());
            StrokeStyle round;
            round.cap = LineCap::Round;
            layer->ring->setStrokeStyle(round);
            layer->addSublayer(layer->track);
            layer->addSublayer(layer->ring);
            return LayerRef(layer);
        },
        [d](Layer& base, const LayerViewContext& context) {
            auto& layer = static_cast<RingLayer&>(base);
            Size s = context.size;
            {
                Transaction::Scope quiet;
                Transaction::setDisableActions(true);
                Rect bounds{0, 0, s.width, s.height};
                // One full turn from the top. The radius is half the shorter side, so the stroke
                // is centred on the edge and half its width lies outside.
                Path arc = Path::arc({s.width / 2, s.height / 2}, std::min(s.width, s.height) / 2, -std::numbers::pi / 2,
                                     3 * std::numbers::pi / 2);
                for (auto* l : {layer.track.get(), layer.ring.get()}) {
                    l->setFrame(bounds);
                    l->setPath(arc);
                }
            }
            {
                Transaction::Scope glide;
                Transaction::setAnimationDuration(1);
                Transaction::setTimingFunction(TimingFunction::linear());
                layer.track->setStrokeColor(d.track);
                layer.track->setLineWidth(d.width);
                layer.ring->setStrokeColor(d.color);
                layer.ring->setLineWidth(d.width);
                layer.ring->setShadow(d.color, d.glow, d.glowRadius, {0, 0});
            }
            // The stroke end is a share of the path, so a resize or restyle needs no new drain.
            if (layer.drains && layer.drains->start == d.start && layer.drains->total == d.total)
                return;
            layer.drains = Drains{d.start, d.total};
            double total = d.total < 1 ? 1 : d.total;
            double remaining = Seconds(d.start - OvraClock::now()).count();
            layer.ring->removeAnimation("drain");
            Transaction::Scope quiet;
            Transaction::setDisableActions(true);
            // The lasting value is empty; the animation only covers it, so the ring stays empty
            // when the drain ends or the start has passed.
            layer.ring->setStrokeEnd(0);
            if (remaining <= 0)
                return;
            // Full until start − total, then linear: the drain begins later when more time is left.
            double span = std::min(remaining, total);
            // With a total of 60 and 90 s left, the span is 60 from a full ring, beginning in 30
            // s; the backwards fill shows it full until then. With 15 s left, it runs from 0.25 at
            // once.
            double from = span / total;
            double circumference = std::numbers::pi * std::min(s.width, s.height) * 2; // device pixels at 2×
            auto drain = Animation::basic("strokeEnd", from, 0.0, span, TimingFunction::linear())
                             .beginTime(mediaTime() + (remaining - span))
                             .fill(FillMode::Backwards)
                             .preferredFrameRate(Animation::frameRateForSteps(circumference * from, span));
            layer.ring->addAnimation(drain, "drain");
        });
}

} // namespace ovra
