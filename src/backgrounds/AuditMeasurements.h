#pragma once

#include "ui/views/Forward.h"

#include <optional>

namespace ovra {

struct OverlayTheme;
enum class AnimatedKind;

// What the theme audit measures of backgrounds: which animated backgrounds are shaders, the
// canvas layer of the others, whether a custom effect is ready, and the GPU time of a frame.
namespace AuditMeasurements {

// One GPU measurement of a theme's shader background: the built-in kind's number, or the theme's
// compiled custom effect.
struct GpuMeasurement {
    const OverlayTheme* theme = nullptr;
    int kind = 0;
    bool custom = false;
    double scale = 0.5;
};

// The built-in shader kind's number of an animated background; none for the backgrounds the view
// toolkit draws.
std::optional<int> shaderKind(AnimatedKind kind);
// The animated layer of such a background, animating, without urgency.
View animatedLayer(AnimatedKind kind);
// Whether the theme's custom effect has passed its check (checking it now when needed).
bool effectCompiled(const OverlayTheme& theme);
// The median GPU time in ms of the frames, on the scale of the machine the budgets were set for;
// none without a device.
std::optional<double> gpuMs(const GpuMeasurement& measurement);

} // namespace AuditMeasurements

} // namespace ovra
