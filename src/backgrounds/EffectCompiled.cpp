/*
 * Turns effect source into linked GPU programs, and compile failures into short messages.
 * makeCompiled() wraps and translates the source, builds its variants through build() and ends
 * with a first draw, so that a failure shows up here and not in a later frame. Failures of these
 * steps are thrown as CompileError, whose text compileError() shortens.
 */
#include "backgrounds/EffectCompiled.h"

#include "backgrounds/BuiltInShaders.h"
#include "backgrounds/EffectLint.h"
#include "backgrounds/EffectProgram.h"
#include "backgrounds/EffectRenderer.h"
#include "gpu/EffectTranslator.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuProgram.h"

#include <GLES3/gl3.h>

namespace ovra {

namespace {

std::shared_ptr<GpuProgram> build(const std::string& fragment)
{
    std::shared_ptr<GpuProgram> program;
    try {
        program = GpuProgram::build(BuiltInShaders::vertex(), fragment);
    } catch (const GpuError& e) {
        throw CustomEffects::CompileError(EffectTranslator::mapCompilerLog(e.what()));
    }
    glUseProgram(program->id());
    const auto& names = EffectProgram::samplerNames();
    // A sampler's texture unit is its index in samplerNames(). glUniform1i() writes to the program
    // in use, hence the call above; a name the shader lacks gives location -1, which GL ignores.
    for (std::size_t unit = 0; unit < names.size(); ++unit)
        glUniform1i(glGetUniformLocation(program->id(), names[unit].c_str()), GLint(unit));
    glUseProgram(0);
    return program;
}

} // namespace

CustomEffects::Compiled CustomEffects::makeCompiled(std::string_view source, const EffectOptions& options)
{
    if (!GpuContext::available() || !GpuContext::makeCurrent())
        throw CompileError("No GPU.");
    EffectProgram program = EffectProgram::fromLibrary(wrap(source));
    if (!program.ok)
        throw CompileError(program.error.value_or(""));
    Compiled c;
    if (program.hasDisplay)
        c.displayPipeline = build(program.display);
    c.pipeline = build(program.main);
    c.floatPipeline = build(program.mainFloat);
    c.hash = hash(source);
    c.options = options;
    if (!EffectRenderer::warm(c))
        throw CompileError("effect: error: the first draw failed.");
    return c;
}

std::string CustomEffects::compileError(const std::exception& error)
{
    std::string text = error.what();
    std::string kept;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Keeps only lines that look like diagnostics; if none do, the whole text is used.
        if (line.find("effect:") != std::string::npos || line.find("error") != std::string::npos)
            kept += (kept.empty() ? "" : "\n") + line;
        start = end + 1;
    }
    std::string out = kept.empty() ? text : kept;
    if (out.size() > 2000) {
        // Cut at a character boundary.
        std::size_t cut = 2000;
        // Steps back over continuation bytes: a two-byte character starting at byte 1999 moves the
        // cut to 1999 and is dropped whole.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out;
}

} // namespace ovra
