#pragma once

#include "backgrounds/ShaderKind.h"

#include <string>

namespace ovra {

// The built-in backgrounds in GLSL ES 3.00, one program per kind (a uniform branch would run every
// kind's work on a software rasteriser). Row 0 is the top: the vertex stage negates clip y, so
// `gl_FragCoord.xy` is the pixel position from the top left and `uv` runs 0…1 from there. The
// fragment stage writes premultiplied colour as `.bgra`.
namespace BuiltInShaders {

// The full-screen triangle.
const std::string& vertex();
// The uniform block "U" as `u`, shared by the built-ins and custom effects.
const std::string& uniformBlock();
// `hash`, `noise`, `fbm` and the MSL-alike `fmodm`, `roundm` and edge-order-safe `ss`
// (smoothstep written out, defined for reversed edges): shared with the effect prelude.
const std::string& helpers();
// The whole fragment source of a kind.
std::string fragment(ShaderKind kind);

} // namespace BuiltInShaders

} // namespace ovra
