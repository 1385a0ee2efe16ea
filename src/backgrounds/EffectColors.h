#pragma once

#include "platform/Color.h"

#include <array>

namespace ovra {

// The theme colours the canvas backgrounds draw with.
struct EffectColors {
    Color accent = Color::rgb(0.45, 1.0, 0.78);
    Color text = Color::white();

    std::array<Color, 4> auroraColors() const;
    std::array<Color, 3> bokehColors() const;
    bool operator==(const EffectColors&) const = default;
};

// The per-element random number of canvas drawings: fract(sin(12.9898 i + 78.233 j) × 43758.5453)
// in double precision, i the element and j a stream per property; in [0, 1).
double elementHash(double i, double j);

} // namespace ovra
