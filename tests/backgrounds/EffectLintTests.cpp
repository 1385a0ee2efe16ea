/*
 * Checks the rules that effect source must meet, the step count worked out from its loops, and the
 * library text built around it. Two tables feed parameterized tests: a row's text goes through
 * CustomEffects::lint or CustomEffects::nestedLoopWork, and the result must equal the row's
 * expectation exactly. The wrap tests at the end search the returned text for the parts they need.
 * The strings near the top are used while the tables are being initialized, so they must stay
 * defined above them: namespace-scope objects in one source file are constructed in order of
 * definition.
 */
#include "backgrounds/EffectLint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ovra;

namespace {

const std::string head = "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n";

// Supplies the closing return and brace, so effectWith("") is already an effect without problems,
// and a row that adds something gets just the problems its addition causes.
std::string effectWith(const std::string& body)
{
    // The newline after the body ends a trailing `//` comment there; without it the comment would
    // swallow the return.
    return head + body + "\n    return float4(1);\n}\n";
}

const std::string lengthMessage = "The effect is too long (";
// Compared byte for byte, so the ellipsis must stay the same single character that lint puts in
// its message.
const std::string bodyMessage = "Give `effect` a body that returns its colour (`return float4(…);`).";
// Expected alone when the return type or the name is wrong, as with `half4 effect` or `efect`: the
// body message must not follow it.
const std::string entryMessage = "Define `float4 effect(float2 uv, float2 p, float t, constant U &u)`.";

struct LintCase {
    // Becomes part of the test's name, so it must be unique in its table and hold just letters,
    // digits or underscores.
    const char* name;
    std::string source;
    // The complete list in the order lint reports it; empty means the source passes.
    std::vector<std::string> problems;
};

// GoogleTest finds this overload through the argument's namespace, so it has to live beside
// LintCase. It keeps failure output to the case name instead of a dump of the struct.
void PrintTo(const LintCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lint : public testing::TestWithParam<LintCase> {};

TEST_P(Lint, FindsExactlyTheseProblems)
{
    // Comparing whole vectors makes a missing, extra, reworded or reordered problem fail the row.
    EXPECT_EQ(CustomEffects::lint(GetParam().source), GetParam().problems);
}

// Lengthens a passing effect inside a trailing comment, so that its length is the one thing that
// can be wrong with it.
std::string padded(std::size_t total)
{
    std::string s = effectWith("");
    s += "//";
    // The text is plain ASCII, so size() counts characters as well as bytes. The frame and the
    // slashes already take 88, and a smaller total would come back as those 88 unchanged.
    while (s.size() < total)
        s += 'x';
    return s;
}

const LintCase lintCases[] = {
    {"passes", effectWith("float s = 0; for (int i = 0; i < 64; i++) { s += 1.0; }"), {}},
    {"exactlyTheLimit", padded(16000), {}},
    {"oneOver", padded(16001), {"The effect is too long (16001 characters, limit 16000)."}},
    {"charactersNotBytes", [] {
         std::string s = effectWith("") + "//";
         // The 88 characters before the loop plus 15900 make 15988, under the limit of 16000. In
         // bytes it would be 88 + 31800 = 31888, so a check that counts bytes would refuse it.
         for (int i = 0; i < 15900; ++i)
             s += "\xC3\xA9"; // é: two bytes, one character
         return s;
     }(), {}},
    {"halfResult", "half4 effect(float2 uv, float2 p, float t, constant U &u) { return half4(1); }", {entryMessage}},
    {"misspelt", "float4 efect(float2 uv, float2 p, float t, constant U &u) { return float4(1); }", {entryMessage}},
    {"spacingOfU", "float3 tone(constant   U&u) { return u.c1.rgb; }\n" + head + "return float4(tone(u), 1); }\n"
                   "float4 display(float2 uv, float2 p, float t, constant U\t& \nu) { return u.prev(uv); }", {}},
    {"emptyBody", head + "}\n", {bodyMessage}},
    {"bodyOfACommentAndSpaces", head + "    // return float4(1);\n    /* return */ ;\n}\n", {bodyMessage}},
    {"noReturn", head + "float x = 1.0;\n}\n", {bodyMessage}},
    {"onlyDeclared", "float4 effect(float2 uv, float2 p, float t, constant U &u);\n", {bodyMessage}},
    {"returnOnlyInAHelper", "float4 tone() { return float4(1); }\n" + head + "tone();\n}\n", {bodyMessage}},
    {"secondConstant", "constant float k = 2.0;\n" + effectWith(""), {"No other `constant` data."}},
    {"logicalAnd", effectWith("if (t > 1.0 && t < 2.0) { }"), {}},
    {"singleAmpersand", effectWith("int k = 3 & 1;"), {"No pointers or references (`&`) apart from the `u` parameter."}},
    {"textureInComment", effectWith("// samples no texture at all"), {"No textures."}},
    {"hashInComment", effectWith("// #1 rule: keep it simple"), {"No preprocessor lines (`#include`, `#define`, `#pragma`)."}},
    {"doubleUnderscoreInComment", effectWith("// a__b"), {"No double-underscore names."}},
    {"severalBansInOrder", "#define X 1\ndevice float* d;\n" + effectWith("while (true) { }"),
     {"No preprocessor lines (`#include`, `#define`, `#pragma`).", "No `device` memory.",
      "No `while` loops; use `for` with a fixed count of 64 or fewer."}},
    {"everyOtherBan", "threadgroup int g; sampler s; [[flat]] atomic_int a; goto x; int* q = p->r; asm(\"\"); kernel void k();\n" +
                          effectWith("texture2d<float> x;"),
     {"No `threadgroup` memory.", "No textures.", "No samplers.", "No attributes (`[[...]]`).", "No atomics.", "No `goto`.",
      "No pointers (`->`).", "No `asm`.", "Only write `effect` and helper functions; Ovra adds the shader entry points."}},
    {"wordBoundaries", effectWith("float devices = 1; float whilex = 2; float myconstant = 3; float vertexCount = 4;"), {}},
    {"loop65", effectWith("for (int i = 0; i < 65; i++) { }"),
     {"Loop condition `i < 65` must be `i < N` with a number N of 64 or less."}},
    {"loopLessEqual64", effectWith("for (int i = 0; i <= 64; i++) { }"), {}},
    {"loopNoDigits", effectWith("for (int i = 0; i < n; i++) { }"),
     {"Loop condition `i < n` must be `i < N` with a number N of 64 or less."}},
    {"loopFloatCount", effectWith("for (int i = 0; i < 8.0; i++) { }"),
     {"Loop condition `i < 8.0` must be `i < N` with a number N of 64 or less."}},
    {"conditionOnNewLine", effectWith("for (int i = 0;\n i < 8; i++) { }"),
     {"Loop condition `\n i < 8` must be `i < N` with a number N of 64 or less."}},
    {"hugeNumber", effectWith("for (int i = 0; i < 99999999999999999999999; i++) { }"),
     {"Loop condition `i < 99999999999999999999999` must be `i < N` with a number N of 64 or less."}},
    {"twoBadLoops", effectWith("for (int i = 0; i < 100; i++) { } for (int j = 0; j > 3; j++) { }"),
     {"Loop condition `i < 100` must be `i < N` with a number N of 64 or less.",
      "Loop condition `j > 3` must be `i < N` with a number N of 64 or less."}},
    {"nested512", effectWith("for (int i = 0; i < 32; i++) { for (int j = 0; j < 16; j++) { } }"), {}},
    {"nested1024", effectWith("for (int i = 0; i < 32; i++) { for (int j = 0; j < 32; j++) { } }"),
     {"Nested loops multiply to 1024 steps per pixel; keep the product of nested loop counts to 512 or less."}},
    {"nestedWorkOnlyAlone", "#pragma x\n" + effectWith("for (int i = 0; i < 32; i++) { for (int j = 0; j < 32; j++) { } }"),
     {"No preprocessor lines (`#include`, `#define`, `#pragma`)."}},
    // A helper's loop runs at every call: a 64-step helper inside a 64-step loop is 4096 steps.
    {"workThroughCalls",
     "float glow(float2 p) { float s = 0; for (int k = 0; k < 64; k++) { s += noise(p * float(k)); } return s; }\n" +
         effectWith("float s = 0; for (int i = 0; i < 64; i++) { s += glow(p + float(i)); }"),
     {"Nested loops multiply to 4096 steps per pixel; keep the product of nested loop counts to 512 or less."}},
    {"workThroughTwoCalls",
     "float a(float x) { for (int k = 0; k < 8; k++) { x += 1.0; } return x; }\n"
     "float b(float x) { for (int k = 0; k < 8; k++) { x += a(x); } return x; }\n" +
         effectWith("for (int i = 0; i < 16; i++) t += b(t);"),
     {"Nested loops multiply to 1024 steps per pixel; keep the product of nested loop counts to 512 or less."}},
    // 512 steps of sin() in a helper, called 16 times in a row once t > 40: 8192 steps, though
    // each call alone stays within the limit.
    {"sequentialCallsAddUp",
     "float wave(float2 p) { float s = 0; for (int i = 0; i < 64; i++) { for (int j = 0; j < 8; j++) {"
     " s += sin(p.x * float(i + j)); } } return s; }\n" +
         effectWith("float s = 0;\nif (t > 40.0) {\n" + [] {
             std::string calls;
             // Writes sixteen separate statements, not a loop, so no loop count in `effect` can
             // account for the total; it has to come from adding up the calls.
             for (int k = 0; k < 16; ++k)
                 calls += "    s += wave(p + float(" + std::to_string(k) + "));\n";
             return calls;
         }() + "}"),
     {"Nested loops multiply to 8192 steps per pixel; keep the product of nested loop counts to 512 or less."}},
};

// The lambda turns the row's name into the test's suffix, so a failure names its case instead of
// an index.
INSTANTIATE_TEST_SUITE_P(EffectLint, Lint, testing::ValuesIn(lintCases),
                         [](const testing::TestParamInfo<LintCase>& info) { return std::string(info.param.name); });

struct WorkCase {
    const char* name;
    std::string text;
    // Needs 64 bits, because the saturated result of 2^50 doesn't fit in 32.
    std::int64_t work;
};

void PrintTo(const WorkCase& c, std::ostream* os)
{
    *os << c.name;
}

// A fixture of its own, since TestWithParam is tied to one parameter type.
class LoopWork : public testing::TestWithParam<WorkCase> {};

TEST_P(LoopWork, MultipliesNestedCounts)
{
    // Calls the counter directly, so fragments that lint would refuse, and results above its limit
    // of 512, can be checked as plain numbers.
    EXPECT_EQ(CustomEffects::nestedLoopWork(GetParam().text), GetParam().work);
}

// Nested counts multiply (32 * 16 = 512), while loops side by side give the larger one (8 and 16
// give 16). Calls in one body add up: f costs 10, so three calls cost 30, and two inside a loop of
// 4 cost 4 * 20 = 80. In callsInABracelessLoop the later f(3) stands outside the loop and leaves
// the 80 as it is. A condition without digits counts as 64, and a loop without `<` as 1. Calls in
// separate functions aren't summed, and recursion must end at the cap.
const WorkCase workCases[] = {
    {"empty", "", 1},
    {"noLoops", "float4 effect() { return 1; }", 1},
    {"nestedBraced", "for (int i = 0; i < 32; i++) { for (int j = 0; j < 16; j++) { x; } }", 512},
    {"braceless", "for (int i = 0; i < 8; i++) x += 1; for (int j = 0; j < 4; j++) { y; }", 8},
    {"bracelessInsideBraced", "for (int i = 0; i < 8; i++) { for (int j = 0; j < 4; j++) y; z; }", 32},
    {"sideBySide", "for (int i = 0; i < 8; i++) { } for (int j = 0; j < 16; j++) { }", 16},
    {"identifiersBeginningWithFor", "format(); forward(x); float fore = 0; for (int i = 0; i < 3; i++) { }", 3},
    {"forInComment", "// for (int i = 0; i < 7; i++)\n{ }", 7},
    {"noDigits", "for (int i = 0; i < n; i++) { }", 64},
    {"noLessThan", "for (;;) { }", 1},
    {"headerParentheses", "for (int i = (0); i < 10; i += (1)) { }", 10},
    {"saturates", [] {
         std::string s;
         // The braces are never closed, so all twenty loops nest. The product would be 64^20 =
         // 2^120, far beyond 64 bits; the cap of 2^50 is already passed at the ninth level, 2^54.
         for (int i = 0; i < 20; ++i)
             s += "for (int i = 0; i < 64; i++) { ";
         return s;
     }(), std::int64_t(1) << 50},
    {"throughCalls", "float f(float x) { for (int k = 0; k < 10; k++) { x++; } return x; }\n"
                     "void g() { for (int i = 0; i < 5; i++) { f(1); } }", 50},
    {"callsInARowAdd", "float f(float x) { for (int k = 0; k < 10; k++) { x++; } return x; }\n"
                       "void g() { f(1); f(2) + f(3); }", 30},
    {"callsInARowInsideALoop", "float f(float x) { for (int k = 0; k < 10; k++) { x++; } return x; }\n"
                               "void g() { for (int i = 0; i < 4; i++) { f(1); f(2); } }", 80},
    {"callsInABracelessLoop", "float f(float x) { for (int k = 0; k < 10; k++) { x++; } return x; }\n"
                              "void g() { for (int i = 0; i < 4; i++) x += f(1) + f(2); f(3); }", 80},
    {"callsInOtherFunctionsDoNotAdd", "float f(float x) { for (int k = 0; k < 10; k++) { x++; } return x; }\n"
                                      "void g() { f(1); }\nvoid h() { f(2); }", 10},
    {"aHelperCallingTwiceCountsTwiceAtEachCall",
     "float f(float x) { for (int k = 0; k < 10; k++) { x++; } return x; }\n"
     "float g(float x) { return f(x) + f(x); }\nvoid e() { g(1); g(2); }", 40},
    {"recursionSaturatesWithoutHanging", "float f(float x) { for (int k = 0; k < 10; k++) { f(x); } return x; }", std::int64_t(1) << 50},
};

// The prefix can be the same as for the lint rows, because the fixture's name is part of the full
// test name.
INSTANTIATE_TEST_SUITE_P(EffectLint, LoopWork, testing::ValuesIn(workCases),
                         [](const testing::TestParamInfo<WorkCase>& info) { return std::string(info.param.name); });

TEST(EffectWrap, PutsTheAuthorsLinesUnderTheirOwnNumbers)
{
    // The parameter is spelt once with a single space and once with three, and both must be
    // rewritten.
    std::string source = "float3 tone(constant U &u) { return u.c1.rgb; }\n"
                         "float4 effect(float2 uv, float2 p, float t, constant   U &u) { return float4(tone(u), 1); }\n";
    std::string lib = CustomEffects::wrap(source);
    std::size_t start = lib.find("#line 1 \"effect\"\n");
    ASSERT_NE(start, std::string::npos);
    // The marker is 17 characters long with its newline, so the author's text begins at start +
    // 17. It ends before the newline that leads into the next directive; the source's own last
    // newline therefore stays in the result.
    std::string author = lib.substr(start + 17, lib.find("\n#line 9000 \"ovra\"") - start - 17);
    // Apart from the parameter's new spelling the text must be unchanged, line breaks included, or
    // the reported line numbers would drift.
    EXPECT_EQ(author, "float3 tone(thread const U &u) { return u.c1.rgb; }\n"
                      "float4 effect(float2 uv, float2 p, float t, thread const U &u) { return float4(tone(u), 1); }\n");
    EXPECT_NE(lib.find("fragment float4 f_main("), std::string::npos);
    // Without a `display` function in the source, its entry point must not be generated.
    EXPECT_EQ(lib.find("f_display"), std::string::npos);
    EXPECT_NE(lib.find("struct UB {"), std::string::npos);
    EXPECT_NE(lib.find("vertex VOut v_main("), std::string::npos);
}

TEST(EffectWrap, DisplayStageAddsItsEntryPoint)
{
    // The doubled space and the space before the parenthesis check that the display function is
    // found whatever the spacing.
    std::string lib = CustomEffects::wrap(effectWith("") + "float4  display (float2 uv, float2 p, float t, constant U &u) { return u.prev(uv); }");
    EXPECT_NE(lib.find("fragment float4 f_main("), std::string::npos);
    EXPECT_NE(lib.find("fragment float4 f_display("), std::string::npos);
    // A name that merely begins with "display" is no display stage.
    EXPECT_EQ(CustomEffects::wrap(effectWith("") + "float4 displayTone(float x) { return float4(x); }").find("f_display"),
              std::string::npos);
}

TEST(EffectWrap, ReplacesOnlyTheWholeParameter)
{
    // "constant U &uv" isn't the `u` parameter (the word must end there).
    std::string lib = CustomEffects::wrap("void f(constant U &uv) { }");
    // The text comes back untouched, which also shows that wrap works on source without an
    // `effect` function.
    EXPECT_NE(lib.find("void f(constant U &uv)"), std::string::npos);
}

} // namespace
