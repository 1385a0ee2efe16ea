#pragma once

#include "backgrounds/ShaderKind.h"

#include <string>
#include <string_view>

namespace ovra {

// The built-in backgrounds in GLSL ES 3.00, one program per kind (a uniform branch would run every
// kind's work on a software rasteriser). Row 0 is the top: the vertex stage negates clip y, so
// `gl_FragCoord.xy` is the pixel position from the top left and `uv` runs 0…1 from there. The
// fragment stage writes premultiplied colour as `.bgra`.
namespace BuiltInShaders {

// The full-screen triangle.
const std::string& vertex();
// "#version 300 es" and high float and int precision: the first lines of every fragment stage.
const std::string& versionAndPrecision();
// The uniform block "U" under the given instance name (the built-ins use `u`, custom effects `ub`).
std::string uniformBlock(std::string_view name = "u");
// `hash`, `noise`, `fbm` and the MSL-alike `fmodm`, `roundm` and edge-order-safe `ss`
// (smoothstep written out, defined for reversed edges): shared with the effect prelude.
const std::string& helpers();
// The whole fragment source of a kind.
std::string fragment(ShaderKind kind);

} // namespace BuiltInShaders

} // namespace ovra
