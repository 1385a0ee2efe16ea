#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/MainLoop.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace ovra {

struct ClickRipple;
struct OverlayTheme;
struct Urgency;

// The uniform record every background and custom effect reads: 176 bytes, already in std140
// layout, bound as uniform block 0.
struct ShaderUniforms {
    std::array<float, 4> c1{}; // sRGB, alpha 1
    std::array<float, 4> c2{};
    std::array<float, 4> accent{};
    std::array<float, 2> res{}; // target pixels
    std::array<float, 2> mouse{0.5f, 0.5f}; // 0…1 of the view, origin top-left
    float time = 40; // seconds, wrapping every hour
    float urgency = 0;
    std::int32_t kind = 0;
    float pad = -1; // seconds since the start, −1 before it
    std::array<float, 4> click{}; // x, y (fractions), seconds since, 1
    std::array<float, 4> params0{};
    std::array<float, 4> params1{};
    std::array<float, 4> music{};
    std::array<float, 4> extra{}; // x: seconds since the surface's previous frame
    float light = 0;
    std::array<float, 3> padding{};

    bool operator==(const ShaderUniforms&) const = default;
};

static_assert(sizeof(ShaderUniforms) == 176);
static_assert(offsetof(ShaderUniforms, res) == 48 && offsetof(ShaderUniforms, mouse) == 56);
static_assert(offsetof(ShaderUniforms, time) == 64 && offsetof(ShaderUniforms, kind) == 72);
static_assert(offsetof(ShaderUniforms, click) == 80 && offsetof(ShaderUniforms, extra) == 144);
static_assert(offsetof(ShaderUniforms, light) == 160);

// A colour as the shaders take it: sRGB components and 1 (the colour's own opacity is dropped).
std::array<float, 4> shaderColor(const Color& color);

// The two base colours of a theme's shader background: the palette's first two, else the
// gradient's, else the solid colour and the accent at 0.3, else black and the accent at 0.4.
std::pair<Color, Color> shaderColors(const OverlayTheme& theme);

// Seconds from 1 January 2001 00:00 UTC: every background's time base.
double secondsSince2001(SystemTime date);

// Sets `time`, `urgency` and `pad` for a frame dated `date`, with or without a meeting.
void applyFrameValues(ShaderUniforms& uniforms, SystemTime date, const std::optional<Urgency>& urgency);
// Sets `click` from the last click on a view of `view` points.
void applyClick(ShaderUniforms& uniforms, const ClickRipple& click, SystemTime date, Size view);

} // namespace ovra
