/*
 * Feeds small shader sources to EffectTranslator::translate and checks the GLSL or the error text
 * that comes back; nothing here is compiled by a graphics driver. Most checks are rows of one
 * table, where each row gives a source and a piece of text to look for, and a single parameterized
 * test runs them. Results that need several checks, such as the display stage, loop counters,
 * compiler logs and long call chains, have tests of their own. Matching is by exact substring, so
 * a change of spacing, parentheses or name prefix in the output fails rows even when the GLSL
 * means the same.
 */
#include "gpu/EffectTranslator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace ovra;

namespace {

std::string effectWith(const std::string& body, const std::string& helpers = "")
{
    return helpers + "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n" + body + "\n}\n";
}

// What one construct becomes: a piece of the GLSL, or the sentence (with its line) it is refused with.
struct Case {
    // Also becomes the last part of the test's name, so it has to be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    std::string source;
    std::string expect; // a substring of the GLSL, or of the first error
    // Rows that expect GLSL leave this out; rows that expect a refusal end with false, which makes
    // the same `expect` text be searched in the error instead.
    bool ok = true;
};

// GoogleTest finds this overload through the namespace of Case and uses it to print the parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Translation : public testing::TestWithParam<Case> {};

// Runs once for each row. A row checks one direction only: a translated source must contain the
// GLSL piece, and a refused one must carry a sentence containing the expected words.
TEST_P(Translation, GivesGlslOrSentence)
{
    const Case& c = GetParam();
    EffectTranslator::Output out = EffectTranslator::translate(c.source);
    if (c.ok) {
        // Stops this row when translation failed, printing the translator's own sentence. The
        // error is optional, hence the empty fallback.
        ASSERT_TRUE(out.ok) << out.error.value_or("");
        EXPECT_NE(out.glsl.find(c.expect), std::string::npos) << out.glsl;
    } else {
        // A source that should be refused but was translated prints its GLSL, which shows what the
        // translator made of it.
        ASSERT_FALSE(out.ok) << out.glsl;
        // A refusal must come with a sentence. This has to stay an ASSERT, because the next line
        // dereferences the error.
        ASSERT_TRUE(out.error);
        EXPECT_NE(out.error->find(c.expect), std::string::npos) << *out.error;
    }
}

// In the expected GLSL the author's names carry the prefix `e_`, so a variable called `mix` can't
// hide the built-in, while fields of U are read from `ub`. Loops get a second counter that bounds
// them whatever the author's own variable does: `i <= 4` from 0 allows five turns, so the row
// expects `o_k1 < 5` even though its step `i += 0` never moves, and `for (;;)` is cut at 64.
// Indices are clamped to the size: three elements give `clamp(e_i, 0, 2)`, and an unsigned index
// into a float2 gives `min(e_i, 1u)`.
const Case cases[] = {
    // Types and the U view
    {"signature", effectWith("return float4(1);"), "vec4 e_effect(vec2 e_uv, vec2 e_p, float e_t)\n"},
    {"wrappedParameter", "float4 effect(float2 uv, float2 p, float t, thread const U &u) { return u.c1; }", "return ub.c1;"},
    {"halfIsFloat", effectWith("half3 c = half3(0.5h); return float4(c, 1);"), "vec3 e_c = vec3(0.5);"},
    {"matrixName", effectWith("float2x3 m = float2x3(1); return float4(m[0], 1);"), "mat2x3 e_m = mat2x3(1.0);"},
    {"dtIsExtraX", effectWith("return float4(u.dt);"), "vec4(ub.extra.x)"},
    {"prevSampler", effectWith("return u.prev(uv);"), "return ovra_prev(e_uv);"},
    {"imgIndexToInt", effectWith("return u.img(1.0, uv) + u.imgTiled(2, uv);"), "ovra_img(int(1.0), e_uv) + ovra_imgTiled(2, e_uv)"},
    {"viewDroppedFromCalls", effectWith("return tone(u, 2);", "float4 tone(constant U &u, float k) { return u.c2 * k; }\n"),
     "return e_tone(2.0);"},
    {"namespacesDropped", effectWith("return float4(metal::sin(t), fast::cos(t), precise::sqrt(t), 1.0f);"),
     "vec4(sin(e_t), cos(e_t), sqrt(e_t), 1.0)"},
    {"mslConstant", effectWith("return float4(M_PI_F);"), "vec4(3.14159265358979)"},
    // Conversions MSL makes silently
    {"intToFloatInit", effectWith("float x = 2; return float4(x);"), "float e_x = 2.0;"},
    {"intToFloatArithmetic", effectWith("int n = 3; float2 v = p * n; return float4(v, 0, 1);"), "(e_p * float(e_n))"},
    {"intToUint", effectWith("uint k = 7; return float4(float(k));"), "uint e_k = 7u;"},
    {"returnConverted", "int k(float x) { return x; }\n" + effectWith("return float4(k(t));"), "return int(e_x);"},
    {"overloadByType",
     "float f(float x) { return x; }\nfloat2 f(float2 x) { return x * 2.0; }\n" + effectWith("return float4(f(p), f(t), 1);"),
     "vec4(e_f(e_p), e_f(e_t), 1.0)"},
    {"overloadConvertsArgument", "float f(float x) { return x; }\n" + effectWith("return float4(f(1));"), "e_f(1.0)"},
    {"conditionFromNumber", effectWith("int n = 1; if (n) return float4(1); return float4(0);"), "if ((e_n != 0))"},
    // Operators
    {"vectorLess", effectWith("bool2 b = p < float2(0); return float4(all(b) ? 1.0 : 0.0);"), "lessThan(e_p, vec2(0.0))"},
    {"vectorEqual", effectWith("return float4(any(p == 0.5) ? 1 : 0);"), "any(equal(e_p, vec2(0.5)))"},
    {"vectorNot", effectWith("bool2 b = !(p > 0.0); return float4(b.x);"), "not((greaterThan(e_p, vec2(0.0))))"},
    {"selectScalar", effectWith("return float4(select(0.0, 1.0, t > 1.0));"), "((e_t > 1.0) ? 1.0 : 0.0)"},
    {"selectVector", effectWith("return float4(select(p, -p, p < 0.0), 0, 1);"), "mix(e_p, (-e_p), lessThan(e_p, vec2(0.0)))"},
    {"intModulo", effectWith("int a = -7; return float4(float(a % 3));"), "ovra_mod(e_a, 3)"},
    {"intDivision", effectWith("int a = 7; int b = 0; return float4(float(a / b));"), "ovra_div(e_a, e_b)"},
    {"compoundDivision", effectWith("int a = 9; a /= 2; return float4(float(a));"), "(e_a = ovra_div(e_a, 2))"},
    {"compoundKeepsOperator", effectWith("float3 c = float3(1); c *= 2; return float4(c, 1);"), "(e_c *= 2.0)"},
    {"matrixTimesVector", effectWith("float2x2 m = float2x2(1, 0, 0, 1); float2 q = m * p; return float4(q, 0, 1);"), "(e_m * e_p)"},
    {"castInt", effectWith("int k = (int)(t * 3.0); return float4(float(k));"), "int e_k = int(((e_t * 3.0)));"},
    {"braceConstructor", effectWith("float3 c = float3{1, 0.5, 0}; return float4(c, 1);"), "vec3(1.0, 0.5, 0.0)"},
    {"declarationBraces", effectWith("float2 c{0.5, 1}; return float4(c, c);"), "vec2 e_c = vec2(0.5, 1.0);"},
    {"splatInit", effectWith("float3 c = 0.5; return float4(c, 1);"), "vec3 e_c = vec3(0.5);"},
    {"swizzleRgba", effectWith("float4 c = u.c1; c.rgb = c.bgr; return c;"), "(e_c.rgb = e_c.bgr)"},
    {"zeroConstructor", effectWith("float3 c = float3(); return float4(c, 1);"), "vec3 e_c = vec3(0.0);"},
    // Built-ins that differ
    {"atan2", effectWith("return float4(atan2(p.y, p.x));"), "atan(e_p.y, e_p.x)"},
    {"rsqrtSaturate", effectWith("return float4(rsqrt(t) + saturate(p.x));"), "(inversesqrt(e_t) + clamp(e_p.x, 0.0, 1.0))"},
    {"fmodHelper", effectWith("return float4(fmod(p, 0.3), 0, 1);"), "ovra_fmod(e_p, vec2(0.3))"},
    {"roundAwayFromZero", effectWith("return float4(round(t));"), "ovra_round(e_t)"},
    {"fminFmaxFabs", effectWith("return float4(fmin(t, 1), fmax(t, 0), fabs(p.x), 1);"), "min(e_t, 1.0), max(e_t, 0.0), abs(e_p.x)"},
    {"exp10Log10", effectWith("return float4(exp10(t) + log10(t));"), "exp2(e_t * 3.321928094887362)"},
    {"powrFma", effectWith("return float4(powr(t, 2.0) + fma(t, 2.0, 1.0));"), "(pow(e_t, 2.0) + (e_t * 2.0 + 1.0))"},
    {"derivatives", effectWith("return float4(dfdx(p.x), dfdy(p.y), fwidth(t), 1);"), "dFdx(e_p.x), dFdy(e_p.y), fwidth(e_t)"},
    {"mixWithInt", effectWith("return float4(mix(u.c1.rgb, u.c2.rgb, 1), 1);"), "mix(ub.c1.rgb, ub.c2.rgb, vec3(1.0))"},
    {"discard", effectWith("if (t > 3.0) discard_fragment(); return float4(1);"), "discard;"},
    // Statements and termination
    {"loopCounter", effectWith("float s = 0; for (int i = 0; i < 8; i++) { s += 1; } return float4(s);"),
     "for (int o_k1 = 0; o_k1 < 8 && ((e_i < 8)); ++o_k1, (e_i++))"},
    {"loopCounterLessEqual", effectWith("float s = 0; for (int i = 0; i <= 4; i += 0) s += 1; return float4(s);"),
     "o_k1 < 5 && ((e_i <= 4))"},
    {"loopWithoutCount", effectWith("float s = 0; for (;;) { s += 1; } return float4(s);"), "o_k1 < 64 && (true)"},
    {"arrayIndexClamped", effectWith("float a[3] = {1, 2}; int i = int(t); return float4(a[i]);"),
     "float e_a[3] = float[3](1.0, 2.0, 0.0);"},
    {"arrayIndexClampCode", effectWith("float a[3] = {1, 2, 3}; int i = int(t); return float4(a[i]);"), "e_a[clamp(e_i, 0, 2)]"},
    {"vectorIndexClamped", effectWith("uint i = 5; return float4(p[i]);"), "e_p[min(e_i, 1u)]"},
    {"openArray", effectWith("float a[] = {1, 2, 3, 4}; return float4(a[3]);"), "float e_a[4] = float[4](1.0, 2.0, 3.0, 4.0);"},
    {"structAndBraces",
     "struct Spot { float2 at; float r; };\n" + effectWith("Spot s = {float2(0), 0.2}; Spot q{p}; return float4(s.r + q.r);"),
     "e_Spot e_q = e_Spot(e_p, 0.0);"},
    {"switchEndsInBreak", effectWith("int k = int(t); float v = 0; switch (k) { case 0: v = 1; break; case -1: default: } return float4(v);"),
     "case -1:\ndefault:\nbreak;\n}"},
    {"prototype", "float helper(float x);\n" + effectWith("return float4(helper(t));") + "float helper(float x) { return x * 0.5; }\n",
     "float e_helper(float e_x);"},
    {"lineDirectives", effectWith("float a = t;\n\n  return float4(a);"), "#line 4 1\nreturn vec4(e_a);"},
    {"userNamesCantClash", effectWith("float mix = 0.5; float texture2 = mix; return float4(texture2);"), "float e_texture2 = e_mix;"},

    // Refused, with the line and column
    {"missingEffect", "float4 other(float2 uv) { return float4(1); }", "Define `float4 effect(", false},
    {"wrongSignature", "float4 effect(float2 uv, float t, constant U &u) { return float4(1); }", "effect:1:8: error: Write `float4 effect(", false},
    {"template", "template <typename T> T twice(T x) { return x; }\n" + effectWith("return float4(1);"), "effect:1:1: error: No templates", false},
    {"autoVariable", effectWith("auto x = 1.0; return float4(x);"), "effect:2:1: error: No `auto`", false},
    {"lambda", effectWith("float k = [](float x) { return x; }(t); return float4(k);"), "effect:2:11: error: Expected a value", false},
    {"method", "struct S { float v; float get() { return v; } };\n" + effectWith("return float4(1);"), "No methods", false},
    {"memberCall", effectWith("return float4(p.length());"), "effect:2:17: error: No methods", false},
    {"operatorOverload", "float2 operator+(float2 a, int b) { return a; }\n" + effectWith("return float4(1);"), "No operator definitions", false},
    {"outputArgument", "void split(float x, thread float &whole) { whole = x; }\n" + effectWith("return float4(1);"),
     "effect:1:34: error: No output arguments", false},
    {"modf", effectWith("float w = 0; float f = modf(t, w); return float4(f);"), "No output arguments: `modf`", false},
    {"sincos", effectWith("float c = 0; float s = sincos(t, c); return float4(s);"), "No output arguments: `sincos`", false},
    {"typedef", "typedef float2 vec;\n" + effectWith("return float4(1);"), "No `typedef`", false},
    {"defaultArgument", "float f(float x = 1.0) { return x; }\n" + effectWith("return float4(1);"), "No default arguments", false},
    {"recursion", "float f(float x) { return x < 1.0 ? x : f(x * 0.5); }\n" + effectWith("return float4(f(t));"),
     "`f` calls itself", false},
    {"mutualRecursion", "float g(float x);\nfloat f(float x) { return g(x); }\nfloat g(float x) { return f(x); }\n" + effectWith("return float4(f(t));"),
     "recursion isn't allowed", false},
    {"string", effectWith("float x = \"a\"; return float4(x);"), "effect:2:11: error: No strings", false},
    {"fileScopeVariable", "float k = 2.0;\n" + effectWith("return float4(k);"), "effect:1:7: error: No file-scope variables (`k`)", false},
    {"whileLoop", effectWith("while (true) {} return float4(1);"), "effect:2:1: error: No `while` loops", false},
    {"floatModulo", effectWith("return float4(t % 2.0);"), "use `fmod(x, y)`", false},
    {"vectorCondition", effectWith("if (p < 0.5) return float4(1); return float4(0);"), "wrap a vector comparison in `all(", false},
    {"constantIndexOutside", effectWith("float a[2] = {1, 2}; return float4(a[2]);"), "Index 2 is outside 0 to 1", false},
    {"undeclared", effectWith("return float4(nope);"), "effect:2:15: error: `nope` isn't declared.", false},
    {"unknownFunction", effectWith("return float4(wobble(t));"), "`wobble` isn't a function Ovra knows", false},
    {"sizeMismatch", effectWith("float3 c = p; return float4(c, 1);"), "A `float2` can't be used where a `float3` is needed.", false},
    {"assignConst", effectWith("const float k = 1; k = 2; return float4(k);"), "Only a variable", false},
    {"compoundNarrowing", effectWith("int i = 0; i += 0.5; return float4(float(i));"), "would turn the `int` into a `float`", false},
    {"hugeArray", effectWith("float a[4096]; float4 b[2000]; return float4(1);"), "holds more than 4096 numbers", false},
    {"deepNesting", effectWith(std::string(200, '(') + "t" + std::string(200, ')') + ";\nreturn float4(1);"), "nests too deeply", false},
    {"unterminatedComment", effectWith("/* open\nreturn float4(1);"), "effect:2:1: error: This comment never ends", false},
    {"breakOutsideLoop", effectWith("break; return float4(1);"), "`break` is only allowed", false},
};

// The generator turns each row's name into the test name, for example
// `EffectTranslator/Translation.GivesGlslOrSentence/atan2`, so a single row can be picked with a
// filter. GoogleTest refuses duplicate names and names with other characters.
INSTANTIATE_TEST_SUITE_P(EffectTranslator, Translation, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A source may define `display` beside `effect`, and the translator reports that in a flag as well
// as emitting the function. Both have to agree, so the flag and the text are checked together.
TEST(EffectTranslator, DisplayStageIsNoticed)
{
    // effectWith ends its text with a newline, so the second function can follow directly and
    // starts on a line of its own.
    auto out = EffectTranslator::translate(effectWith("return u.prev(uv);") +
                                           "float4 display(float2 uv, float2 p, float t, constant U &u) { return u.prev(uv); }");
    ASSERT_TRUE(out.ok);
    EXPECT_TRUE(out.hasDisplay);
    // The `constant U &u` parameter is gone from the GLSL signature; the three remaining ones keep
    // their order and get the prefix.
    EXPECT_NE(out.glsl.find("vec4 e_display(vec2 e_uv, vec2 e_p, float e_t)"), std::string::npos);
    // The flag has to stay false for a source with only `effect`; otherwise a translator that set
    // it every time would pass the checks above.
    EXPECT_FALSE(EffectTranslator::translate(effectWith("return float4(1);")).hasDisplay);
}

// Numbering runs on through the whole function instead of restarting with each nest. The `i` loop
// takes `o_k1`, the `j` loop inside it `o_k2`, and the `k` loop, which comes after both have
// closed, still gets `o_k3`.
TEST(EffectTranslator, EveryLoopGetsItsOwnCounter)
{
    auto out = EffectTranslator::translate(effectWith(
        "float s = 0; for (int i = 0; i < 4; i++) { for (int j = 0; j < 4; j++) { s += 1; } } for (int k = 0; k < 2; k++) s -= 1; return float4(s);"));
    ASSERT_TRUE(out.ok) << out.error.value_or("");
    // The bound is part of the searched text, so this checks that a counter belongs to its loop: 0
    // to below 4 gives 4 turns here, and the last loop gives 2.
    EXPECT_NE(out.glsl.find("o_k1 < 4"), std::string::npos);
    EXPECT_NE(out.glsl.find("o_k2 < 4"), std::string::npos);
    EXPECT_NE(out.glsl.find("o_k3 < 2"), std::string::npos);
}

TEST(EffectTranslator, CompilerLogNamesTheAuthorsLines)
{
    // Two log styles are mixed on purpose. `1:7(14): error:` has a line and a column and becomes
    // `effect:7:14: error:`. `ERROR: 1:9:` has no column, so column 1 is filled in and the
    // severity moves behind the position, giving `effect:9:1: error:`.
    std::string log = "0:12(3): error: something in the prelude\n"
                      "1:7(14): error: `e_x' undeclared\n"
                      "ERROR: 1:9: 'x' : undeclared identifier\n"
                      "2:9001(5): error: in the entry";
    std::string mapped = EffectTranslator::mapCompilerLog(log);
    // Compares the whole text, so a lost line, a reordered line or an added newline at the end
    // fails too.
    EXPECT_EQ(mapped, "0:12(3): error: something in the prelude\n"
                      "effect:7:14: error: `e_x' undeclared\n"
                      "effect:9:1: error: 'x' : undeclared identifier\n"
                      "2:9001(5): error: in the entry");
}

// The calls go 400 deep while each body stays shallow, so neither the refusal of recursion nor the
// one of deep nesting may trigger.
TEST(EffectTranslator, AChainOfHelpersTranslates)
{
    // 400 helpers calling each other in a chain: about 40,000 characters.
    std::string source;
    // The chain ends here: h0 calls nothing. It is written first so that each later helper finds
    // the one it calls already defined, which is also why the loop starts at 1.
    source += "float h0(float x) { return x; }\n";
    for (int i = 1; i < 400; ++i)
        source += "float h" + std::to_string(i) + "(float x) { return h" + std::to_string(i - 1) + "(x) * 0.5 + sin(x); }\n";
    source += effectWith("return float4(h399(t));");
    auto out = EffectTranslator::translate(source);
    ASSERT_TRUE(out.ok) << out.error.value_or("");
    // This text can only be the call inside h399, since the definition reads `e_h398(float e_x)`.
    // It shows that the last link of the chain was written out.
    EXPECT_NE(out.glsl.find("e_h398(e_x)"), std::string::npos);
}

} // namespace
