/*
 * Samples a centre line and a half width at evenly spaced heights, then joins the left edge going
 * down to the right edge coming back up as one closed outline.
 */
#include "layouts/BrushStroke.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ovra {

Path BrushStroke::path(Rect in)
{
    double W = in.width, H = in.height, X = in.x + W / 2, Y = in.y;
    std::vector<Point> left, right;
    for (int i = 0; i < samples; ++i) {
        double t = double(i) / (samples - 1);
        double p = std::pow(t, 1.4);
        double c = X + 0.12 * W * std::sin(2.2 * t + 0.6) + 0.035 * W * std::sin(17 * t) + 0.02 * W * std::sin(53 * t);
        // The square root opens the stroke from a point at t = 0 to full width by t = 0.08; the
        // taper leaves 0.09 W at t = 1.
        double w = 0.5 * W * (1 - 0.82 * p) * std::sqrt(std::min(t / 0.08, 1.0));
        double y = Y + t * H;
        left.push_back({c - w, y});
        right.push_back({c + w + 0.04 * W * t * std::sin(31 * t), y});
    }
    Path out;
    out.moveTo(left[0]);
    for (int i = 1; i < samples; ++i)
        out.lineTo(left[i]);
    for (int i = samples - 1; i >= 0; --i)
        out.lineTo(right[i]);
    return out.close();
}

} // namespace ovra
