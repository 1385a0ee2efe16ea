#pragma once

#include "themes/ThemeEnums.h"

#include <cstdint>
#include <optional>

namespace ovra {

// The nine built-in shader backgrounds; the raw value is the `kind` uniform.
enum class ShaderKind : std::int32_t {
    Liquid = 0,
    Silk = 1,
    Nebula = 2,
    Ink = 3,
    Rain = 4,
    Starfield = 5,
    Aurora = 6,
    Fog = 7,
    Synthwave = 8,
};

inline constexpr int shaderKindCount = 9;

// The shader kind of a theme's animated background: none for scanlines and custom, and, while the
// environment holds OVRA_CANVAS_EFFECTS (any value, read once), none for starfield, aurora, fog and
// synthwave, which then draw on the canvas.
std::optional<ShaderKind> shaderKind(AnimatedKind kind);
// A raw value 0…8 as a kind; none otherwise.
std::optional<ShaderKind> shaderKindFromRaw(std::int32_t raw);
// Whether the kind writes alpha below 1 so what lies behind shows through.
bool translucent(ShaderKind kind);
// The kind's name as the theme spells its animated background ("liquid", …).
const char* shaderKindName(ShaderKind kind);

namespace ShaderKindTesting {
// Replaces the environment's word for the rest of the process (tests of both tables).
void setCanvasEffects(bool on);
} // namespace ShaderKindTesting

} // namespace ovra
