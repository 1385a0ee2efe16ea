/*
 * Evaluates a cubic Bézier timing curve by finding the parameter s whose x equals the time t, then
 * returning the y at that s.
 */
#include "ui/TimingFunction.h"

#include <cmath>

namespace ovra {

namespace {
double bezier(double t, double p1, double p2)
{
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}
double bezierSlope(double t, double p1, double p2)
{
    double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}
} // namespace

double TimingFunction::value(double t) const
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // With both control points on the diagonal, x and y are the same function of s, so progress
    // equals t.
    if (x1_ == y1_ && x2_ == y2_)
        return t;
    // Solve x(s) = t for the curve parameter: Newton first, bisection when the slope is flat.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        double err = bezier(s, x1_, x2_) - t;
        if (std::fabs(err) < 1e-7)
            return bezier(s, y1_, y2_);
        double d = bezierSlope(s, x1_, x2_);
        if (std::fabs(d) < 1e-6)
            break;
        s -= err / d;
    }
    // Also reached when eight Newton steps do not converge. Halving the bracket relies on x rising
    // with s, which holds while x1 and x2 lie in 0…1.
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        double x = bezier(s, x1_, x2_);
        if (std::fabs(x - t) < 1e-9)
            break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezier(s, y1_, y2_);
}

} // namespace ovra
