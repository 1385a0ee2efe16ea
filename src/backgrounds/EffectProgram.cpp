/*
 * Turns a wrapped effect library into GLSL ES fragment programs. The author's text is cut out from
 * between two line directives, translated, and set among shared GLSL pieces; an entry point for
 * each kind of target closes the program. The entry points read `ub.extra` at run time to decide
 * whether a pass finishes its colour or leaves it raw for a display stage.
 */
#include "backgrounds/EffectProgram.h"

#include "backgrounds/BuiltInShaders.h"
#include "gpu/EffectTranslator.h"

namespace ovra {

namespace {

const char* samplers = R"(uniform sampler2D ovraPrev;
uniform sampler2D ovraImg0;
uniform sampler2D ovraImg1;
uniform sampler2D ovraImg2;
uniform sampler2D ovraImg3;
uniform sampler2D ovraTile0;
uniform sampler2D ovraTile1;
uniform sampler2D ovraTile2;
uniform sampler2D ovraTile3;
vec4 ovra_prev(vec2 uv) { return texture(ovraPrev, uv); }
// Gradients taken before the branch: a picture's mipmap level stays defined wherever it is read.
vec4 ovra_img(int i, vec2 uv) {
    vec2 dx = dFdx(uv);
    vec2 dy = dFdy(uv);
    if (i <= 0) return textureGrad(ovraImg0, uv, dx, dy);
    if (i == 1) return textureGrad(ovraImg1, uv, dx, dy);
    if (i == 2) return textureGrad(ovraImg2, uv, dx, dy);
    return textureGrad(ovraImg3, uv, dx, dy);
}
vec4 ovra_imgTiled(int i, vec2 uv) {
    vec2 dx = dFdx(uv);
    vec2 dy = dFdy(uv);
    if (i <= 0) return textureGrad(ovraTile0, uv, dx, dy);
    if (i == 1) return textureGrad(ovraTile1, uv, dx, dy);
    if (i == 2) return textureGrad(ovraTile2, uv, dx, dy);
    return textureGrad(ovraTile3, uv, dx, dy);
}
)";

// The leading newline puts the directive on a line of its own, whatever the translated text ends
// with. ovraShown turns NaN into 0 and ends with rgb at most alpha times top. The glow is centred
// on the mouse: p already has 0.04 * m taken off, so that is added back before m is subtracted.
const char* shown = R"(
#line 9000 2
in vec2 uv;
out vec4 ovraOut;
vec4 ovraClean(vec4 c) {
    bvec4 n = isnan(c);
    return vec4(n.x ? 0.0 : c.x, n.y ? 0.0 : c.y, n.z ? 0.0 : c.z, n.w ? 0.0 : c.w);
}
vec4 ovraShown(vec4 c, vec2 p, vec2 m, bool light) {
    c = ovraClean(c);
    float top = ub.extra.y > 0.5 ? 64.0 : 1.0;
    c = clamp(c, vec4(0.0), vec4(top, top, top, 1.0));
    if (light && ub.kind >= 0) {
        float glow = exp(-length(p + 0.04 * m - m) * 3.5) * 0.07 * ub.light;
        c.rgb += ub.accent.rgb * glow * c.a;
        c.rgb *= 1.0 + 0.12 * ub.urgency;
    }
    c.rgb = min(c.rgb, vec3(c.a * top));
    return c;
}
)";

std::string entry(bool display, bool bgra)
{
    std::string s = R"(void main() {
    float aspect = ub.res.x / max(ub.res.y, 1.0);
    vec2 m = (ub.mouse - 0.5) * vec2(aspect, 1.0);
    vec2 p = (uv - 0.5) * vec2(aspect, 1.0) - m * 0.04;
)";
    if (display) {
        s += "    vec4 c = ovraShown(e_display(uv, p, ub.time), p, m, true);\n";
    } else {
        // With a display stage to follow, values stay raw within ±64, negatives included.
        // Otherwise this pass finishes the colour, and under feedback it leaves out the glow,
        // which would add up from frame to frame.
        s += R"(    vec4 c = e_effect(uv, p, ub.time);
    if (ub.extra.w > 0.5)
        c = clamp(ovraClean(c), vec4(-64.0), vec4(64.0));
    else
        c = ovraShown(c, p, m, ub.extra.z < 0.5);
)";
    }
    s += bgra ? "    ovraOut = c.bgra;\n}\n" : "    ovraOut = c;\n}\n";
    return s;
}

} // namespace

const std::vector<std::string>& EffectProgram::samplerNames()
{
    // A name's index is its unit: ovraImg0 at 1 and ovraTile0 at 5 must agree with imageUnit and
    // tiledUnit.
    static const std::vector<std::string> names = {"ovraPrev",  "ovraImg0",  "ovraImg1",  "ovraImg2", "ovraImg3",
                                                   "ovraTile0", "ovraTile1", "ovraTile2", "ovraTile3"};
    return names;
}

EffectProgram EffectProgram::fromLibrary(std::string_view wrapped)
{
    EffectProgram out;
    // The author's part: from the line after the prelude's line directive to the epilogue's.
    std::string_view start = "#line 1 \"effect\"\n";
    std::string_view stop = "\n#line 9000 \"ovra\"";
    std::size_t a = wrapped.find(start);
    // Searching from the end keeps a like directive inside the author's text from cutting it
    // short.
    std::size_t b = wrapped.rfind(stop);
    if (a == std::string_view::npos || b == std::string_view::npos || b < a + start.size()) {
        out.error = "effect:1:1: error: The library text isn't a wrapped effect.";
        return out;
    }
    std::string_view author = wrapped.substr(a + start.size(), b - a - start.size());
    EffectTranslator::Output t = EffectTranslator::translate(author);
    if (!t.ok) {
        out.error = t.error;
        return out;
    }
    // GLSL wants the version directive first, and a piece can only use what is declared before it.
    std::string body = BuiltInShaders::versionAndPrecision() + BuiltInShaders::uniformBlock("ub") + samplers +
                       BuiltInShaders::helpers() + EffectTranslator::helpers() + t.glsl + shown;
    out.main = body + entry(false, true);
    out.mainFloat = body + entry(false, false);
    out.hasDisplay = t.hasDisplay;
    if (t.hasDisplay)
        out.display = body + entry(true, false);
    out.ok = true;
    return out;
}

} // namespace ovra
