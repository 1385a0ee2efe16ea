/*
 * Converts a colour to hue, saturation and brightness and back, so that hueShifted can turn the
 * hue between the two conversions.
 */
#include "platform/HueShift.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0; }

} // namespace

HSB hsb(const Color& c)
{
    double r = unit(c.red), g = unit(c.green), b = unit(c.blue);
    double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
    double hue = 0;
    if (d > 0) {
        if (hi == r)
            hue = std::fmod((g - b) / d, 6.0);
        else if (hi == g)
            hue = (b - r) / d + 2;
        else
            hue = (r - g) / d + 4;
        hue /= 6;
        // With red highest and more blue than green the hue comes out negative, and this wraps it:
        // red 1, green 0, blue 0.5 gives -0.5, then -0.083, then 0.917.
        hue -= std::floor(hue);
    }
    return {hue, hi > 0 ? d / hi : 0, hi};
}

Color fromHSB(double hue, double saturation, double brightness)
{
    hue = std::isfinite(hue) ? hue - std::floor(hue) : 0;
    double s = unit(saturation), v = unit(brightness);
    double h6 = hue * 6;
    // A tiny negative hue such as -1e-20 rounds to exactly 1 when wrapped, which makes h6 6; the
    // remainder brings that back to sector 0.
    int sector = int(std::floor(h6)) % 6;
    double f = h6 - std::floor(h6);
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
    case 0: return Color::rgb(v, t, p);
    case 1: return Color::rgb(q, v, p);
    case 2: return Color::rgb(p, v, t);
    case 3: return Color::rgb(p, q, v);
    case 4: return Color::rgb(t, p, v);
    default: return Color::rgb(v, p, q);
    }
}

Color hueShifted(const Color& c, double shift, double saturation, double brightness)
{
    return fromHSB(hsb(c).hue + shift, saturation, brightness);
}

} // namespace ovra
