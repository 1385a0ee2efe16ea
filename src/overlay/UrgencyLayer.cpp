/*
 * Paints the light behind the card on a canvas for one moment in time. A timeline around the start
 * supplies that moment, and draw computes everything from it, so no animation state is kept
 * between frames. The edge glow comes first, then the flash and the sweeping band on top of it.
 */
#include "overlay/UrgencyLayer.h"

#include "ui/Canvas.h"
#include "ui/views/Leaves.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace ovra {

namespace {

constexpr double sweepSeconds = 1.6;

void draw(Canvas& canvas, Size size, const Urgency& urgency, Color accent, bool light, SystemTime at)
{
    const double w = size.width, h = size.height;
    const Rect all{0, 0, w, h};
    const double t = Seconds(urgency.start - at).count();
    const double e = -t;
    const double c = urgency.intensity(at);
    // The factor 1.5 matches the join pulse and Moment, so all of them breathe in step.
    const double p = 0.5 - 0.5 * std::cos(std::numbers::pi * (e + urgency.extraTime(at, 1.5)));
    // Before the last minute the layer is dark.
    const double level = t >= 60 ? 0 : c;
    // Adding light brightens a dark screen but would vanish on a white one, so light themes keep
    // normal blending.
    if (!light)
        canvas.setBlendMode(BlendMode::PlusLighter);
    if (level > 0.005) {
        const double reach = std::max(w, h);
        // The breathing moves the opacity between 60 and 100 percent of its level; at full level
        // on a dark theme it peaks at 0.26.
        const double opacity = (0.6 + 0.4 * p) * level * (light ? 0.1 : 0.26);
        // A faint light over a dark screen spans few levels: dithered, it shows no rings.
        canvas.fillDithered(all, Paint::radial({{0, accent.opacity(0)}, {1, accent.opacity(opacity)}}, {0.5, 0.5},
                                               0.3 * reach, 0.8 * reach));
    }
    if (e >= 0 && e < sweepSeconds) {
        const double u = e / sweepSeconds;
        Color sweep = Color::white();
        double peak = 0.6;
        if (!light) {
            // The flash fades quickly: from 0.16 to about 0.02 after half a second.
            canvas.fillRect(all, accent.opacity(0.16 * std::exp(-4 * e)));
            sweep = accent;
            peak = 0.32;
        }
        const double o = 0.4 * w;
        // The band's centre runs from -o to w + o, so it enters and leaves out of sight. At a
        // width of 1000 it covers -800 to 0 at first and 1000 to 1800 at the end.
        const double x = (w + 2 * o) * u - o;
        canvas.fillDithered({x - o, 0, 2 * o, h},
                            Paint::linear({{0, sweep.opacity(0)}, {0.5, sweep.opacity((1 - u) * peak)}, {1, sweep.opacity(0)}},
                                          {0, 0.5}, {1, 0.5}));
    }
}

} // namespace

View UrgencyLayer(Urgency urgency, Color accent, bool light)
{
    return LiveWindowTimeline(urgency.start - std::chrono::seconds(60), urgency.start + std::chrono::seconds(8), "urgency",
                              [=](SystemTime at) {
                                  // Kept while what it draws from holds: a rebuilt overlay (a style
                                  // edit of the preview) doesn't repaint the whole screen again.
                                  return CanvasView([=](Canvas& canvas, Size size) {
                                             draw(canvas, size, urgency, accent, light, at);
                                         })
                                      .equatable(std::make_tuple(urgency, accent, light, at));
                              })
        .allowsHitTesting(false);
}

} // namespace ovra
