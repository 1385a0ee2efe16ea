/*
 * Measures what a theme's shader background costs on the GPU, and tells which backgrounds are
 * shaders and whether a custom effect compiles. gpuMs resolves the program to draw, compiles the
 * reference effect, makes the context current and sizes a target, giving up with none at the first
 * step that fails. Its loop then draws the reference and the measured background in turn from the
 * same uniforms, so that the result rests on their ratio rather than on raw time.
 */
#include "backgrounds/AuditMeasurements.h"

#include "backgrounds/AnimatedLayer.h"
#include "backgrounds/EffectChecks.h"
#include "backgrounds/EffectCompiles.h"
#include "backgrounds/EffectRenderer.h"
#include "backgrounds/ShaderKind.h"
#include "backgrounds/ShaderPipelines.h"
#include "backgrounds/ShaderUniforms.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuProgram.h"
#include "gpu/GpuTarget.h"
#include "themes/OverlayTheme.h"
#include "ui/views/View.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace ovra {

namespace {

// The reference effect's cost of a 480 × 300 test frame where the budgets were set (see the checks).
constexpr double referenceMs = 0.3;
constexpr double referencePixels = 480.0 * 300.0;

ShaderUniforms inspectionUniforms(const OverlayTheme& theme, int kind)
{
    ShaderUniforms u;
    std::pair<Color, Color> colours = shaderColors(theme);
    u.c1 = shaderColor(colours.first);
    u.c2 = shaderColor(colours.second);
    u.accent = shaderColor(theme.accent);
    u.mouse = {0.5f, 0.5f};
    u.time = 10;
    u.urgency = 0;
    u.kind = kind;
    // A negative pad tells the shaders that no start burst is running: goEnv, goRing and goFlare
    // then return 0.
    u.pad = -1;
    u.extra = {1.0f / 120, 0, 0, 0};
    u.light = 1;
    return u;
}

// One frame drawn and waited for, in milliseconds; none when it couldn't be drawn.
std::optional<double> timed(const std::function<bool()>& draw)
{
    // This drains work queued earlier, so it isn't counted here; the second glFinish waits for
    // this draw, as without it only the submission would be timed.
    glFinish();
    auto start = std::chrono::steady_clock::now();
    if (!draw())
        return std::nullopt;
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy because sorting reorders it. The list must not be empty; of five values it returns
// the third, of an even count the upper middle one.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// Six frames at times 10, 13, … 25 s; the first warms up. The median of the other five, on the
// scale of the machine the budgets were set for: the reference effect is drawn interleaved at the
// same size, and a frame costs what the reference costs there times the measured ratio.
std::optional<double> AuditMeasurements::gpuMs(const GpuMeasurement& m)
{
    if (!m.theme || !ShaderPipelines::device())
        return std::nullopt;
    std::optional<CustomEffects::Compiled> compiled;
    std::shared_ptr<GpuProgram> builtIn;
    if (m.custom) {
        if (!m.theme->customEffect)
            return std::nullopt;
        compiled = CustomEffects::compiledEffect(*m.theme->customEffect, true);
        if (!compiled)
            return std::nullopt;
    } else {
        builtIn = ShaderPipelines::pipeline(ShaderPipelines::drawnKind(m.kind));
        if (!builtIn)
            return std::nullopt;
    }
    CustomEffects::Compiled reference;
    try {
        reference = CustomEffects::makeCompiled(CustomEffects::referenceSource(), EffectOptions{});
    } catch (const CustomEffects::CompileError&) {
        return std::nullopt;
    }
    if (!GpuContext::makeCurrent())
        return std::nullopt;
    // The default scale of 0.5 gives 1440 × 900 pixels, and 1 gives 2880 × 1800.
    int width = int(std::floor(m.scale * 1440 * 2)), height = int(std::floor(m.scale * 900 * 2));
    GpuTarget target;
    if (width <= 0 || height <= 0 || !target.bind(width, height))
        return std::nullopt;
    // Kept outside the loop, one per effect, so each carries over between frames without mixing
    // with the other's.
    EffectRenderer::State state, referenceState;
    std::vector<double> times, referenceTimes;
    for (int k = 0; k < 6; ++k) {
        ShaderUniforms u = inspectionUniforms(*m.theme, m.kind);
        u.res = {float(width), float(height)};
        u.time = float(10 + 3 * k);
        auto ref = timed([&] { return EffectRenderer::encode(u, reference, width, height, referenceState); });
        auto ms = timed([&] {
            if (compiled)
                return EffectRenderer::encode(u, *compiled, width, height, state);
            // The reference was drawn since the last bind, so the target is bound again.
            if (!target.bind(width, height))
                return false;
            drawFullScreen(*builtIn, &u, sizeof u);
            return true;
        });
        if (!ms || !ref || glGetError() != GL_NO_ERROR)
            return std::nullopt;
        if (k == 0)
            continue;
        times.push_back(*ms);
        referenceTimes.push_back(*ref);
    }
    double pixels = double(width) * height;
    // At 1440 × 900 there are 9 times the reference's 144,000 pixels, so a background taking twice
    // the reference's time gives 2 × 0.3 × 9 = 5.4 ms. The lower bound keeps a zero reference time
    // from dividing.
    return median(times) * referenceMs * (pixels / referencePixels) / std::max(median(referenceTimes), 1e-6);
}

std::optional<int> AuditMeasurements::shaderKind(AnimatedKind kind)
{
    // Qualified because the plain name would also find this function itself.
    if (auto shader = ovra::shaderKind(kind))
        return int(*shader);
    return std::nullopt;
}

View AuditMeasurements::animatedLayer(AnimatedKind kind) { return AnimatedLayer(kind, true, std::nullopt, EffectColors{}); }

bool AuditMeasurements::effectCompiled(const OverlayTheme& theme)
{
    return theme.customEffect && CustomEffects::compiledEffect(*theme.customEffect, true).has_value();
}

} // namespace ovra
