/*
 * Derives small palettes by shifting the accent's hue, and a repeatable pseudo-random number from
 * two values.
 */
#include "backgrounds/EffectColors.h"

#include <cmath>

namespace ovra {

std::array<Color, 4> EffectColors::auroraColors() const
{
    return {accent.hueShifted(0, 0.8, 0.92), accent.hueShifted(0.27, 0.8, 0.92), accent.hueShifted(0.14, 0.8, 0.92),
            accent.hueShifted(0.43, 0.8, 0.92)};
}

std::array<Color, 3> EffectColors::bokehColors() const
{
    return {accent.hueShifted(0, 0.65, 1.0), accent.hueShifted(0.52, 0.65, 1.0), accent.hueShifted(-0.12, 0.65, 1.0)};
}

double elementHash(double i, double j)
{
    double x = std::sin(12.9898 * i + 78.233 * j) * 43758.5453;
    // Subtracting the floor keeps negative products in range too: -0.25 gives 0.75.
    return x - std::floor(x);
}

} // namespace ovra
