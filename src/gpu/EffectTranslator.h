#pragma once

#include "platform/CheckResult.h"

#include <string>
#include <string_view>

namespace ovra {

// Translates the author's part of a custom effect, written in a small Metal-like subset, into
// GLSL ES 3.00 functions: a tokenizer keeping lines and columns, a recursive-descent parser, a type
// checker (MSL's implicit conversions made explicit, vector comparisons, overloads) and an emitter
// that prefixes every user name with "e_". `effect` becomes `e_effect(vec2, vec2, float)` and
// `display` `e_display(…)`: the `U` parameter is dropped and `u.*` reads the block `ub` and the
// `ovra_prev` / `ovra_img` / `ovra_imgTiled` helpers the program's prelude defines.
//
// Every loop ends by construction: each `for` carries a hidden counter that stops it after its
// declared count (N, or N + 1 for `<=`; 64 when the condition names no count) whatever its step
// or body does, and dynamic indices are clamped. Integer `/` and `%` go through helpers that are
// defined for a zero divisor (a trap in a software rasteriser would take the process down).
//
// Author lines keep their numbers: the output carries `#line N 1` directives, so a GLSL compiler
// names them as source string 1; `mapCompilerLog` turns those back into "effect:LINE:COL: …".
class EffectTranslator {
public:
    // The verdict (a refusal's error is the first "effect:LINE:COL: error: …") and the translation.
    struct Output : CheckResult {
        std::string glsl; // prototypes, structs and functions
        bool hasDisplay = false;
    };

    static Output translate(std::string_view source);

    // The helpers the translation calls (`ovra_div`, `ovra_mod`, `ovra_fmod`, `ovra_round`),
    // GLSL ES 3.00, to put before it.
    static const std::string& helpers();

    // A GL compiler log with the author's lines ("1:LINE(COL): error: …", or Mesa's "1:LINE(COL):")
    // rewritten as "effect:LINE:COL: error: …"; other lines stay as they are.
    static std::string mapCompilerLog(std::string_view log);
};

} // namespace ovra
