#pragma once

#include "backgrounds/ShaderKind.h"
#include "backgrounds/ShaderUniforms.h"
#include "overlay/Urgency.h"
#include "ui/views/Forward.h"

#include <memory>
#include <optional>

namespace ovra {

struct OverlayTheme;

namespace CustomEffects {
struct Compiled;
}

// A theme's shader background: live on the render thread in a window, a still frame when it must
// not move (`animate` false, or the application clock pinned), or its canvas version when the GPU
// can't draw the kind. Reads `lastClick`, `backgroundClock` and `shaderKnobsKey`; takes no input.
// With `effect`, the compiled custom effect draws instead of the kind (the built-in program isn't
// needed then).
View ShaderLayer(ShaderKind kind, const OverlayTheme& theme, bool animate, std::optional<Urgency> urgency,
                 std::shared_ptr<const CustomEffects::Compiled> effect = nullptr);

// The theme's base record: its colours, the kind, the cursor light, neutral values elsewhere.
ShaderUniforms baseUniforms(ShaderKind kind, const OverlayTheme& theme);

// The density (pixels per point of the view) at which a shader background draws into a still
// picture. Previews change it for one render and put it back.
namespace ShaderStill {
inline constexpr double defaultScale = 0.5;
double scale();
void setScale(double scale);
} // namespace ShaderStill

namespace ShaderLayerTesting {
// Draws as if the GPU could not build the built-in programs.
void setPipelineUnavailable(bool unavailable);
} // namespace ShaderLayerTesting

} // namespace ovra
