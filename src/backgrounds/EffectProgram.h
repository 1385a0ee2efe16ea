#pragma once

#include "platform/CheckResult.h"

#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// The GLSL ES 3.00 fragment programs of a wrapped effect library (`CustomEffects::wrap`): the
// prelude (the std140 block "U" as `ub`, the previous frame on unit 0, each picture on a clamping
// unit 1–4 and a repeating unit 5–8, `hash`/`noise`/`fbm`), the translated author's text, and the
// entry point. `main` writes `.bgra` for 8-bit targets, `mainFloat` plain RGBA for the half-float
// ones; `display` (when the source has a display stage) draws the display stage into half floats.
// A refusal's error is the translator's "effect:LINE:COL: error: …".
struct EffectProgram : CheckResult {
    std::string main;
    std::string mainFloat;
    std::string display;
    bool hasDisplay = false;

    static EffectProgram fromLibrary(std::string_view wrapped);

    // Sampler units of the programs' textures.
    static constexpr int prevUnit = 0;
    static constexpr int imageUnit = 1;   // 1…4, clamped
    static constexpr int tiledUnit = 5;   // 5…8, repeated
    // The sampler names, in unit order (9 of them).
    static const std::vector<std::string>& samplerNames();
};

} // namespace ovra
