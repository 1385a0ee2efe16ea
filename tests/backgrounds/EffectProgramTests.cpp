/*
 * Takes effect sources through lint, wrap and EffectProgram::fromLibrary, then checks the
 * translated fragment programs in three ways. An external validator judges their text, the GPU
 * driver builds them, and rendered frames are compared with those of the built-in shaders. The
 * sources are sample files read from the test data directory. Tests that need a GPU skip
 * themselves without one, while the translation tests run anywhere the validator is installed.
 */
#include "backgrounds/BuiltInShaders.h"
#include "backgrounds/EffectLint.h"
#include "backgrounds/EffectProgram.h"
#include "backgrounds/ShaderKind.h"
#include "backgrounds/ShaderPipelines.h"
#include "backgrounds/ShaderUniforms.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuProgram.h"
#include "ui/Image.h"

#include "support/PixelDifference.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace ovra;

namespace {

std::string corpus(const std::string& name)
{
    // A file that can't be opened gives an empty string, not an error, which is why the lint test
    // asserts that the source isn't empty.
    std::ifstream in(std::string(OVRA_TEST_DATA) + "/effects/" + name + ".metal");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each name is a file in the test data. "stateful" is the one expected to have a display stage.
const char* corpusNames[] = {"waves", "liquid", "silk", "trails", "stateful", "tiles"};

// glslangValidator's verdict on a fragment program, with its log.
std::pair<bool, std::string> validate(const std::string& fragment)
{
    // The process id keeps test processes running side by side from overwriting each other's file.
    // Calls within one process reuse the same path.
    std::string dir = std::filesystem::temp_directory_path() / ("ovra-glslang-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // glslangValidator picks the shader stage from the extension, so it must stay `.frag`.
    std::string file = dir + "/effect.frag";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // validator opens it.
    std::ofstream(file) << fragment;
    // popen captures standard output alone, so errors are redirected into it to reach the log.
    std::string command = "glslangValidator " + file + " 2>&1";
    std::string log;
    FILE* pipe = popen(command.c_str(), "r");
    // Null means that no process could be started. A missing validator shows up later, as a
    // nonzero exit status from the shell.
    if (!pipe)
        return {false, "can't run glslangValidator"};
    char buffer[512];
    // Reads to the end before pclose, so the validator can finish writing; lines longer than the
    // buffer arrive in pieces and are joined again.
    while (fgets(buffer, sizeof buffer, pipe))
        log += buffer;
    int status = pclose(pipe);
    return {status == 0, log};
}

TEST(EffectProgram, CorpusLintsCleanAndTranslatesToValidGlsl)
{
    for (const char* name : corpusNames) {
        SCOPED_TRACE(name);
        std::string source = corpus(name);
        ASSERT_FALSE(source.empty());
        EXPECT_EQ(CustomEffects::lint(source), std::vector<std::string>{});
        EffectProgram program = EffectProgram::fromLibrary(CustomEffects::wrap(source));
        // Stops here on failure, since the program texts checked below mean nothing without a
        // successful translation.
        ASSERT_TRUE(program.ok) << program.error.value_or("");
        // Both variants of the main program must be valid GLSL, not just the one the GPU tests
        // build.
        for (const std::string* text : {&program.main, &program.mainFloat}) {
            auto [ok, log] = validate(*text);
            EXPECT_TRUE(ok) << log;
        }
        EXPECT_EQ(program.hasDisplay, std::string(name) == "stateful");
        if (program.hasDisplay) {
            auto [ok, log] = validate(program.display);
            EXPECT_TRUE(ok) << log;
        }
    }
}

TEST(EffectProgram, CorpusCompilesOnTheGpu)
{
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    for (const char* name : corpusNames) {
        SCOPED_TRACE(name);
        EffectProgram program = EffectProgram::fromLibrary(CustomEffects::wrap(corpus(name)));
        ASSERT_TRUE(program.ok);
        // The driver may refuse what the validator accepts, so the same programs are built for
        // real, with the built-in vertex shader.
        EXPECT_NO_THROW(GpuProgram::build(BuiltInShaders::vertex(), program.main));
        if (program.hasDisplay)
            EXPECT_NO_THROW(GpuProgram::build(BuiltInShaders::vertex(), program.display));
    }
}

TEST(EffectProgram, RefusedSourceKeepsTheTranslatorsSentence)
{
    EffectProgram program = EffectProgram::fromLibrary(
        CustomEffects::wrap("float4 effect(float2 uv, float2 p, float t, constant U &u) {\n  auto x = 1.0;\n  return float4(x);\n}"));
    ASSERT_FALSE(program.ok);
    // The position counts in the author's text: `auto` is on its second line, after two spaces,
    // hence 2:3. It relies on the #line directive that wrap writes before the source.
    EXPECT_EQ(program.error, "effect:2:3: error: No `auto`; write the type out.");
}

// The built-in liquid and silk, written as effects, draw what the built-in programs draw.
TEST(EffectProgram, BuiltInsWrittenAsEffectsMatchTheBuiltIns)
{
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    // Ties a sample file to the built-in shader it has to reproduce.
    struct Pair {
        const char* name;
        ShaderKind kind;
    };
    for (Pair pair : {Pair{"liquid", ShaderKind::Liquid}, Pair{"silk", ShaderKind::Silk}}) {
        SCOPED_TRACE(pair.name);
        EffectProgram program = EffectProgram::fromLibrary(CustomEffects::wrap(corpus(pair.name)));
        ASSERT_TRUE(program.ok);
        auto custom = GpuProgram::build(BuiltInShaders::vertex(), program.main);
        ASSERT_TRUE(custom);
        for (float pad : {-1.0f, 0.4f}) {
            ShaderUniforms u;
            u.c1 = {0.1f, 0.2f, 0.5f, 1};
            u.c2 = {0.8f, 0.3f, 0.4f, 1};
            u.accent = {0.9f, 0.8f, 0.2f, 1};
            u.time = 123.5f;
            // Selects the built-in shader for the first snapshot; the second gets the same
            // uniforms, so the program is the one difference between them.
            u.kind = int(pair.kind);
            u.pad = pad;
            u.urgency = 0.3f;
            u.light = 0; // the built-ins and effects lift urgency alike; the pointer light is the same formula too
            auto builtIn = ShaderPipelines::snapshot(u, 96, 60);
            // `custom` keeps ownership of the program and has to outlive this call.
            auto effect = ShaderPipelines::snapshot(u, 96, 60, 1, custom.get());
            ASSERT_TRUE(builtIn && effect);
            QImage a = builtIn->qt();
            QImage b = effect->qt();
            // One step out of 255 per channel is allowed for rounding, as the two programs needn't
            // calculate in the same order.
            EXPECT_LE(ovra::testing::maxChannelDifference(a, b), 1) << "pad " << pad;
        }
    }
}

} // namespace
