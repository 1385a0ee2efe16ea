#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovra::CustomEffects {

// The rules an effect's source must keep before it is ever compiled or run, each broken one as a
// sentence for its author, in rule order; empty when the effect passes.
std::vector<std::string> lint(std::string_view source);

// Whether the top-level `effect` has a body with a `return` in it (comments aside): without one (an
// empty body, or only a declaration) the shader never compiles.
bool effectReturns(std::string_view text);

// The most loop steps any statement can run per pixel: the product of the counts of the loops
// around it, times the work of the functions it calls (a helper's loops count at every call, and
// calls one after another in one loop body add up). Saturates instead of overflowing.
std::int64_t nestedLoopWork(std::string_view text);

// The whole library text: the fixed prelude (uniforms, samplers, the `U` view, `hash`, `noise`,
// `fbm`), the author's source under the file name "effect" from line 1, then the entry points.
std::string wrap(std::string_view source);

// Whether the text has `float4 effect(` / `float4 display(` (any spacing), as the lint and the
// options read it.
bool hasEntry(std::string_view text, std::string_view name);

} // namespace ovra::CustomEffects
