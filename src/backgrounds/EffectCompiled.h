#pragma once

#include "themes/CustomEffect.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ovra {

class GpuProgram;

namespace CustomEffects {

// A custom effect ready to draw: its programs, linked and drawn once per target format (drivers
// finish compiling at a program's first draw), its identity and how to draw it.
struct Compiled {
    std::shared_ptr<GpuProgram> pipeline;        // `.bgra` into an 8-bit target
    std::shared_ptr<GpuProgram> floatPipeline;   // plain RGBA into a half-float target
    std::shared_ptr<GpuProgram> displayPipeline; // the display stage, half floats; none without one
    std::string hash;
    EffectOptions options;
};

// What a failed compile throws: its description, the author's lines named "effect:LINE:COL".
class CompileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Translates and builds the effect on the calling thread. Throws `CompileError` ("No GPU." without
// one).
Compiled makeCompiled(std::string_view source, const EffectOptions& options);

// The part of a compile failure worth showing the author: its lines that name "effect:" or
// "error" (the whole description when none does), at most 2,000 characters.
std::string compileError(const std::exception& error);

} // namespace CustomEffects

} // namespace ovra
