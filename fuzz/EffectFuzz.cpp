// Effect sources from anywhere: the lint and the translator never crash, and every program the
// translator accepts is valid GLSL ES 3.00 by glslang's reading, but for an `effect` without a
// `return`, which the lint refuses before anything is compiled.
#include "backgrounds/EffectLint.h"
#include "backgrounds/EffectProgram.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ovra;

static bool valid(const std::string& fragment, std::string& log)
{
    glslang::TShader shader(EShLangFragment);
    const char* text = fragment.c_str();
    shader.setStrings(&text, 1);
    bool ok = shader.parse(GetDefaultResources(), 300, EEsProfile, false, false, EShMsgDefault);
    log = shader.getInfoLog();
    return ok;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;
    std::string source(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> problems = CustomEffects::lint(source);
    (void)CustomEffects::nestedLoopWork(source);
    EffectProgram program = EffectProgram::fromLibrary(CustomEffects::wrap(source));
    if (!program.ok || !CustomEffects::effectReturns(source))
        return 0;
    for (const std::string* text : {&program.main, &program.display}) {
        if (text->empty())
            continue;
        std::string log;
        if (!valid(*text, log)) {
            std::fprintf(stderr, "accepted but invalid GLSL:\n%s\n%s\n", log.c_str(), text->c_str());
            std::abort();
        }
    }
    return 0;
}
