/*
 * Maps a theme's animated background to the shader kind that draws it, and answers small questions
 * about a kind. One process-wide atomic flag, filled from the environment at first use, decides
 * whether four of the kinds go to the canvas instead. A test can overwrite that flag at any
 * moment, and later `shaderKind` calls follow the new value.
 */
#include "backgrounds/ShaderKind.h"

#include <atomic>
#include <cstdlib>

namespace ovra {

namespace {

std::atomic<int>& canvasEffects()
{
    static std::atomic<int> on = std::getenv("OVRA_CANVAS_EFFECTS") ? 1 : 0;
    return on;
}

} // namespace

std::optional<ShaderKind> shaderKind(AnimatedKind kind)
{
    // Read once per call, so the whole switch works from one value even if a test changes the flag
    // meanwhile.
    bool canvas = canvasEffects().load();
    switch (kind) {
    case AnimatedKind::Liquid: return ShaderKind::Liquid;
    case AnimatedKind::Silk: return ShaderKind::Silk;
    case AnimatedKind::Nebula: return ShaderKind::Nebula;
    case AnimatedKind::Ink: return ShaderKind::Ink;
    case AnimatedKind::Rain: return ShaderKind::Rain;
    case AnimatedKind::Starfield: return canvas ? std::nullopt : std::optional(ShaderKind::Starfield);
    case AnimatedKind::Aurora: return canvas ? std::nullopt : std::optional(ShaderKind::Aurora);
    case AnimatedKind::Fog: return canvas ? std::nullopt : std::optional(ShaderKind::Fog);
    case AnimatedKind::Synthwave: return canvas ? std::nullopt : std::optional(ShaderKind::Synthwave);
    case AnimatedKind::Scanlines:
    case AnimatedKind::Custom: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ShaderKind> shaderKindFromRaw(std::int32_t raw)
{
    // The check comes before the cast because other code indexes tables with the kind: 8 gives
    // synthwave, 9 and -1 give none.
    if (raw < 0 || raw >= shaderKindCount)
        return std::nullopt;
    return ShaderKind(raw);
}

bool translucent(ShaderKind kind)
{
    switch (kind) {
    case ShaderKind::Nebula:
    case ShaderKind::Rain:
    case ShaderKind::Starfield:
    case ShaderKind::Aurora:
    case ShaderKind::Fog: return true;
    default: return false;
    }
}

const char* shaderKindName(ShaderKind kind)
{
    // Indexed by the raw value, so the order must follow the enum; a new kind needs its name at
    // the same position.
    static const char* names[] = {"liquid", "silk", "nebula", "ink", "rain", "starfield", "aurora", "fog", "synthwave"};
    return names[int(kind)];
}

void ShaderKindTesting::setCanvasEffects(bool on)
{
    canvasEffects() = on ? 1 : 0;
}

} // namespace ovra
