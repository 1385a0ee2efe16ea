/*
 * Checks an effect's source as plain text and wraps it into a complete shader. `lint` works on a
 * copy without the permitted `u` parameter, so that what is left of `constant` or `&` is a
 * violation, and estimates the loop work only when nothing else was wrong. The estimate finds the
 * function bodies, then scans them repeatedly until work inside helpers has reached their callers.
 * `wrap` does no checking: it puts the inputs and noise functions before the source and the entry
 * points after it.
 */
#include "backgrounds/EffectLint.h"

#include "platform/Text.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

namespace ovra {

namespace {

// Compared with `text::characterCount`, not with the size in bytes.
constexpr std::size_t maxCharacters = 16000;
// An 8-step loop around a 64-step one makes 512 and passes; 9 around 64 makes 576 and is refused.
constexpr std::int64_t maxWork = 512;
// A ceiling of 2 to the 50th, far above `maxWork` yet low enough that adding two capped values
// can't overflow 64 bits.
constexpr std::int64_t saturation = std::int64_t(1) << 50;

// Word characters as a Unicode-aware `\w` sees them: every non-ASCII byte counts as part of a word.
bool word(char c)
{
    // Where char is signed, bytes from 0x80 up are negative and would fail the last comparison
    // without this cast.
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// Product capped at `saturation`. The division tests the size before multiplying, so nothing
// overflows: with b at 10^18 the quotient is 0 and even a = 1 gives the cap. Zero or a negative
// factor gives 0.
std::int64_t times(std::int64_t a, std::int64_t b)
{
    if (a <= 0 || b <= 0)
        return std::max<std::int64_t>(std::min(a, b), 0);
    if (a > saturation / b)
        return saturation;
    return a * b;
}

// Sum with the same cap. Both arguments must already be at or below it, as the results of `times`
// and `scan` are; then the subtraction stays at zero or above.
std::int64_t plus(std::int64_t a, std::int64_t b)
{
    return a > saturation - b ? saturation : a + b;
}

std::size_t skipSpaces(std::string_view s, std::size_t i)
{
    while (i < s.size() && space(s[i]))
        ++i;
    return i;
}

// `\bword\b` (or `\bword\w*` when `prefix`) anywhere in the text.
bool hasWord(std::string_view s, std::string_view w, bool prefix = false)
{
    // A hit inside a longer word doesn't end the search, which goes on one character further.
    // `mydevice` is passed over and a later `device` still found; with `prefix`, `texture` also
    // matches `texture2d`.
    for (std::size_t at = s.find(w); at != std::string_view::npos; at = s.find(w, at + 1)) {
        if (at > 0 && word(s[at - 1]))
            continue;
        std::size_t end = at + w.size();
        if (prefix || end >= s.size() || !word(s[end]))
            return true;
    }
    return false;
}

// Removes every match of "constant\s+U\s*&\s*u", then every "&&".
std::string workingCopy(std::string_view s)
{
    // The result serves only for searching: its offsets no longer match the source, so they must
    // not be used to name places in it.
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 8, "constant") == 0) {
            std::size_t j = i + 8;
            std::size_t k = skipSpaces(s, j);
            // At least one space is required after `constant`, and the match must reach the `u`;
            // otherwise the text is copied unchanged and the word remains for the ban on
            // `constant` to find.
            if (k > j && k < s.size() && s[k] == 'U') {
                k = skipSpaces(s, k + 1);
                if (k < s.size() && s[k] == '&') {
                    k = skipSpaces(s, k + 1);
                    if (k < s.size() && s[k] == 'u') {
                        i = k + 1;
                        continue;
                    }
                }
            }
        }
        out += s[i++];
    }
    std::string copy;
    copy.reserve(out.size());
    // Drops the logical "and" in pairs, so a remaining `&` means a reference, an address or a
    // bitwise "and". `a && b` leaves none, `&&&` leaves one.
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (out[k] == '&' && k + 1 < out.size() && out[k + 1] == '&') {
            ++k;
            continue;
        }
        copy += out[k];
    }
    return copy;
}

// "^\w+\s*<=?\s*(\d+)$" with its number at most 64 ("$" also before one final line break).
bool countedCondition(std::string_view c)
{
    std::size_t end = c.size();
    if (end > 0 && c[end - 1] == '\n')
        --end;
    // Strips a carriage return only together with the line feed after it.
    if (end > 0 && c[end - 1] == '\r' && end == c.size() - 1)
        --end;
    std::size_t i = 0;
    // Only ASCII names pass here, although `word` accepts other bytes.
    while (i < end && word(c[i]) && static_cast<unsigned char>(c[i]) < 0x80)
        ++i;
    if (i == 0)
        return false;
    i = skipSpaces(c.substr(0, end), i);
    if (i >= end || c[i] != '<')
        return false;
    ++i;
    if (i < end && c[i] == '=')
        ++i;
    i = skipSpaces(c.substr(0, end), i);
    std::size_t digits = i;
    while (i < end && digit(c[i]))
        ++i;
    if (i == digits || i != end)
        return false;
    std::string_view number = c.substr(digits, i - digits);
    // Leading zeros don't count towards the size, so `i < 064` is read as 64 and passes. A number
    // made only of zeros passes as well.
    std::size_t first = number.find_first_not_of('0');
    if (first == std::string_view::npos)
        return true;
    number = number.substr(first);
    // Three digits or more are over 64 in any case, and leaving here keeps `stoi` within its
    // range.
    if (number.size() > 2)
        return false;
    return std::stoi(std::string(number)) <= 64;
}

// Strips spaces and tabs but not line breaks; text of nothing else gives an empty string.
std::string trimmed(std::string_view s)
{
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos)
        return {};
    std::size_t b = s.find_last_not_of(" \t");
    return std::string(s.substr(a, b - a + 1));
}

// The top-level functions' bodies: name → (open brace, close brace).
std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> functionBodies(std::string_view s)
{
    // A brace at depth 0 opens a function when a closing parenthesis comes before it. For `float
    // goEnv(float decay) {` the walk goes back over the parameters to the matching parenthesis and
    // takes the word before it, `goEnv`. A struct's brace leaves the name empty, so it is not
    // listed. Overloads appear once each, under the same name.
    std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> out;
    int depth = 0;
    std::size_t open = 0;
    std::string name;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '{') {
            if (depth == 0) {
                open = i;
                name.clear();
                std::size_t k = i;
                while (k > 0 && space(s[k - 1]))
                    --k;
                if (k > 0 && s[k - 1] == ')') {
                    // Counts parentheses while going backwards, so a pair inside the parameter
                    // list doesn't end the walk early.
                    int parens = 0;
                    std::size_t j = k;
                    while (j > 0) {
                        --j;
                        if (s[j] == ')')
                            ++parens;
                        else if (s[j] == '(' && --parens == 0)
                            break;
                    }
                    while (j > 0 && space(s[j - 1]))
                        --j;
                    std::size_t e = j;
                    while (j > 0 && word(s[j - 1]))
                        --j;
                    name = std::string(s.substr(j, e - j));
                }
            }
            ++depth;
        } else if (s[i] == '}') {
            // A stray closing brace is ignored at depth 0, which keeps later functions at the
            // right depth. A body that isn't closed is not listed.
            if (depth > 0 && --depth == 0 && !name.empty())
                out.push_back({name, {open, i}});
        }
    }
    return out;
}

// The text without its `//` and `/* */` comments.
std::string withoutComments(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "//") == 0) {
            // Stops at the line break, which the next round copies, so the lines around the
            // comment stay apart.
            i = std::min(s.find('\n', i), s.size());
        } else if (s.compare(i, 2, "/*") == 0) {
            std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? s.size() : close + 2;
            // A space takes the comment's place, or the words on both sides would join into one.
            out += ' ';
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The loop scan over raw text; `calls` gives the work of a called function's body. Calls one
// after another in the same loop body (or outside any loop) add up: a helper's work runs at each.
std::int64_t scan(std::string_view s, const std::map<std::string, std::int64_t>& calls)
{
    // The largest work found at one point, not a total: two loops of 64 after each other give 64,
    // one inside the other 4096. It starts at 1, so code without loops counts as a single step.
    std::int64_t result = 1;
    int depth = 0;
    struct Loop {
        // The brace depth of the loop's body, by which its closing brace is recognised.
        int depth;
        std::int64_t count;
        std::int64_t calls = 0;  // the work of the calls in its body so far
    };
    std::vector<Loop> stack;
    std::int64_t outsideCalls = 0;    // calls outside any loop
    std::int64_t statementCalls = 0;  // calls in the single statement of a braceless loop
    // The count of a loop whose header has been read but whose body hasn't begun. An opening brace
    // turns it into an entry on the stack; a semicolon ends it as a loop of one statement.
    std::int64_t pending = 0;
    bool hasPending = false;
    auto product = [&] {
        std::int64_t p = 1;
        for (const auto& entry : stack)
            p = times(p, entry.count);
        return p;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (word(c) && (i == 0 || !word(s[i - 1]))) {
            std::size_t e = i;
            while (e < s.size() && word(s[e]))
                ++e;
            std::string_view w = s.substr(i, e - i);
            if (w == "for") {
                // The bound is taken from the digits between the first `<` and the next semicolon:
                // `i < 8; i++` gives 8. `lint` has refused other forms of loop before it asks for
                // this estimate.
                std::size_t lt = s.find('<', e);
                if (lt == std::string_view::npos)
                    return result;
                std::size_t semi = s.find(';', lt);
                std::string digits;
                for (std::size_t k = lt + 1; k < (semi == std::string_view::npos ? s.size() : semi); ++k)
                    if (digit(s[k]))
                        digits += s[k];
                // Without a readable number the loop counts as the largest permitted one. `stoll`
                // throws on overflow, and 18 digits are sure to fit.
                std::int64_t count = 64;
                if (!digits.empty()) {
                    std::size_t first = digits.find_first_not_of('0');
                    std::string d = first == std::string::npos ? "0" : digits.substr(first);
                    count = d.size() > 18 ? 64 : std::stoll(d);
                }
                if (semi == std::string_view::npos)
                    return result;
                // Finds the parenthesis that closes the header, passing over pairs inside the step
                // expression. Scanning goes on after it, so the header's own semicolons aren't
                // taken for the end of the loop's statement.
                int parens = 0;
                std::size_t k = semi;
                for (; k < s.size(); ++k) {
                    if (s[k] == '(')
                        ++parens;
                    else if (s[k] == ')') {
                        if (parens == 0)
                            break;
                        --parens;
                    }
                }
                i = k + 1;
                pending = count;
                hasPending = true;
                statementCalls = 0;
                continue;
            }
            // Outside every body a name before "(" is a function being defined, not a call.
            auto called = depth > 0 ? calls.find(std::string(w)) : calls.end();
            // Functions with a work of 1 are passed over, so plain helpers add nothing however
            // often they are called. Names missing from `calls`, such as `fbm` from the prelude,
            // add nothing either.
            if (called != calls.end() && called->second > 1) {
                std::size_t k = skipSpaces(s, e);
                if (k < s.size() && s[k] == '(') {
                    // The call stands in the statement of a braceless loop, which isn't on the
                    // stack yet, so its count is multiplied in separately.
                    if (hasPending) {
                        statementCalls = plus(statementCalls, called->second);
                        result = std::max(result, times(times(product(), pending), statementCalls));
                    } else {
                        // Calls add up within the innermost loop, then are multiplied by all the
                        // loops around them. A helper of 32 steps called twice in an 8-step loop
                        // gives 8 * (32 + 32) = 512.
                        std::int64_t& run = stack.empty() ? outsideCalls : stack.back().calls;
                        run = plus(run, called->second);
                        result = std::max(result, times(product(), run));
                    }
                }
            }
            i = e;
            continue;
        }
        if (c == '{') {
            ++depth;
            if (hasPending) {
                stack.push_back({depth, pending});
                statementCalls = 0;
                result = std::max(result, product());
                hasPending = false;
            }
        } else if (c == '}') {
            // Only the brace that closes the loop's own body ends it; those of an `if` inside it
            // have a greater depth.
            if (!stack.empty() && stack.back().depth == depth)
                stack.pop_back();
            // Work outside loops is added up per function, so the calls of one function don't
            // weigh on the next.
            if (--depth == 0)
                outsideCalls = 0;  // the end of a function's body
        } else if (c == ';') {
            if (hasPending) {
                result = std::max(result, times(product(), pending));
                hasPending = false;
            }
        }
        ++i;
    }
    return result;
}

// Goes before the author's source. UB is the buffer the entry points receive; U is what the author
// sees, with the textures behind methods so that helpers need only one parameter. `v_main` needs
// no vertex data: ids 0, 1 and 2 give the corners (-1,-1), (3,-1) and (-1,3), a triangle that
// covers the screen, with uv (0,0) at the top left. The `#line` must stay last, so that compiler
// messages count from the author's first line and name it "effect".
const char* prelude = R"(#include <metal_stdlib>
using namespace metal;
struct UB {
    float4 c1;
    float4 c2;
    float4 accent;
    float2 res;
    float2 mouse;
    float time;
    float urgency;
    int kind;
    float pad;
    float4 click;
    float4 params0;
    float4 params1;
    float4 music;
    float4 extra;
    float light;
};
constexpr sampler ovraLinear(filter::linear, mip_filter::linear, address::clamp_to_edge);
constexpr sampler ovraRepeat(filter::linear, mip_filter::linear, address::repeat);
struct U {
    float4 c1;
    float4 c2;
    float4 accent;
    float2 res;
    float2 mouse;
    float time;
    float urgency;
    int kind;
    float pad;
    float4 click;
    float4 params0;
    float4 params1;
    float4 music;
    float dt;
    texture2d<float> prevTex;
    texture2d<float> img0;
    texture2d<float> img1;
    texture2d<float> img2;
    texture2d<float> img3;
    float4 prev(float2 uv) const { return prevTex.sample(ovraLinear, uv); }
    texture2d<float> pick(int i) const { return i <= 0 ? img0 : i == 1 ? img1 : i == 2 ? img2 : img3; }
    float4 img(int i, float2 uv) const { return pick(i).sample(ovraLinear, uv); }
    float4 imgTiled(int i, float2 uv) const { return pick(i).sample(ovraRepeat, uv); }
};
struct VOut {
    float4 pos [[position]];
    float2 uv;
};
vertex VOut v_main(uint vid [[vertex_id]]) {
    float2 q = float2((vid << 1) & 2, vid & 2);
    VOut o;
    o.pos = float4(q * 2.0 - 1.0, 0.0, 1.0);
    o.uv = float2(q.x, 1.0 - q.y);
    return o;
}
float hash(float2 p) {
    float3 p3 = fract(float3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}
float noise(float2 p) {
    float2 i = floor(p);
    float2 f = fract(p);
    float2 w = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    return mix(mix(hash(i), hash(i + float2(1, 0)), w.x), mix(hash(i + float2(0, 1)), hash(i + float2(1, 1)), w.x), w.y);
}
float fbm(float2 p) {
    const float2x2 M = float2x2(float2(0.8, 0.6), float2(-0.6, 0.8));
    float v = 0.0;
    float a = 0.5;
    for (int o = 0; o < 5; o++) {
        v += a * noise(p);
        p = M * p * 2.02 + 17.0;
        a *= 0.5;
    }
    return v;
}
#line 1 "effect"
)";

// Begins with a line break because `#line` needs a line of its own even when the source doesn't
// end with one; errors from here on name "ovra". `ovraShown` clears NaN, limits colour to 1 or 64
// and keeps it within alpha times that limit: at alpha 0.5 and limit 1, colour stops at 0.5.
// Adding 0.04 * m undoes the shift in `p`, so the glow sits at the cursor. With `extra.w` set,
// `f_main` returns raw state, limited to -64 to 64 and unlit, since light added there would build
// up through feedback.
const char* epilogue = R"(
#line 9000 "ovra"
U ovraU(constant UB &ub, texture2d<float> prevTex, texture2d<float> i0, texture2d<float> i1, texture2d<float> i2,
        texture2d<float> i3) {
    U u;
    u.c1 = ub.c1;
    u.c2 = ub.c2;
    u.accent = ub.accent;
    u.res = ub.res;
    u.mouse = ub.mouse;
    u.time = ub.time;
    u.urgency = ub.urgency;
    u.kind = ub.kind;
    u.pad = ub.pad;
    u.click = ub.click;
    u.params0 = ub.params0;
    u.params1 = ub.params1;
    u.music = ub.music;
    u.dt = ub.extra.x;
    u.prevTex = prevTex;
    u.img0 = i0;
    u.img1 = i1;
    u.img2 = i2;
    u.img3 = i3;
    return u;
}
float4 ovraShown(float4 out, float2 p, float2 m, constant UB &ub, bool light) {
    out = select(out, float4(0.0), isnan(out));
    float top = ub.extra.y > 0.5 ? 64.0 : 1.0;
    out = clamp(out, float4(0.0), float4(top, top, top, 1.0));
    if (light && ub.kind >= 0) {
        float glow = exp(-length(p + 0.04 * m - m) * 3.5) * 0.07 * ub.light;
        out.rgb += ub.accent.rgb * glow * out.a;
        out.rgb *= 1.0 + 0.12 * ub.urgency;
    }
    out.rgb = min(out.rgb, float3(out.a * top));
    return out;
}
fragment float4 f_main(VOut in [[stage_in]], constant UB &ub [[buffer(0)]], texture2d<float> prevTex [[texture(0)]],
                       texture2d<float> i0 [[texture(1)]], texture2d<float> i1 [[texture(2)]],
                       texture2d<float> i2 [[texture(3)]], texture2d<float> i3 [[texture(4)]]) {
    U u = ovraU(ub, prevTex, i0, i1, i2, i3);
    float2 uv = in.uv;
    float aspect = ub.res.x / max(ub.res.y, 1.0);
    float2 m = (ub.mouse - 0.5) * float2(aspect, 1.0);
    float2 p = (uv - 0.5) * float2(aspect, 1.0) - m * 0.04;
    float4 out = effect(uv, p, ub.time, u);
    if (ub.extra.w > 0.5)
        return clamp(select(out, float4(0.0), isnan(out)), float4(-64.0), float4(64.0));
    return ovraShown(out, p, m, ub, ub.extra.z < 0.5);
}
)";

// Kept apart because it calls `display`, which would not compile in an effect that doesn't define
// it. Its first texture is the state `effect` wrote, passed where `f_main` has the previous frame,
// so `u.prev` reads the state here. The cursor light is applied at this stage without looking at
// `extra.z`.
const char* displayEpilogue = R"(fragment float4 f_display(VOut in [[stage_in]], constant UB &ub [[buffer(0)]],
                          texture2d<float> state [[texture(0)]], texture2d<float> i0 [[texture(1)]],
                          texture2d<float> i1 [[texture(2)]], texture2d<float> i2 [[texture(3)]],
                          texture2d<float> i3 [[texture(4)]]) {
    U u = ovraU(ub, state, i0, i1, i2, i3);
    float2 uv = in.uv;
    float aspect = ub.res.x / max(ub.res.y, 1.0);
    float2 m = (ub.mouse - 0.5) * float2(aspect, 1.0);
    float2 p = (uv - 0.5) * float2(aspect, 1.0) - m * 0.04;
    return ovraShown(display(uv, p, ub.time, u), p, m, ub, true);
}
)";

} // namespace

// Matches `float4`, at least one space, the name and an opening parenthesis, so `float4 effects(`
// is not taken for `effect`. It doesn't look for a body: a mere declaration matches too, which is
// why `lint` also asks `effectReturns`.
bool CustomEffects::hasEntry(std::string_view s, std::string_view name)
{
    for (std::size_t at = s.find("float4"); at != std::string_view::npos; at = s.find("float4", at + 1)) {
        std::size_t i = skipSpaces(s, at + 6);
        if (i == at + 6 || s.substr(i, name.size()) != name)
            continue;
        i = skipSpaces(s, i + name.size());
        if (i < s.size() && s[i] == '(')
            return true;
    }
    return false;
}

// Comments are removed from the body first, so a `return` that is commented out doesn't count. One
// in a helper doesn't count either, as only bodies named `effect` are searched.
bool CustomEffects::effectReturns(std::string_view s)
{
    for (const auto& [name, braces] : functionBodies(s))
        if (name == "effect" && hasWord(withoutComments(s.substr(braces.first, braces.second - braces.first + 1)), "return"))
            return true;
    return false;
}

std::vector<std::string> CustomEffects::lint(std::string_view source)
{
    // Problems are gathered rather than returned at the first one, so the author sees them
    // together. An empty list means the source passed.
    std::vector<std::string> problems;
    std::size_t characters = text::characterCount(source);
    if (characters > maxCharacters)
        problems.push_back("The effect is too long (" + std::to_string(characters) + " characters, limit " +
                           std::to_string(maxCharacters) + ").");
    if (!hasEntry(source, "effect"))
        problems.push_back("Define `float4 effect(float2 uv, float2 p, float t, constant U &u)`.");

    std::string copy = workingCopy(source);
    // A view into `copy`, which must stay alive and unchanged while `w` is in use.
    std::string_view w = copy;
    // Asked only when the function is there, so a missing `effect` gives one message and not two.
    if (hasEntry(source, "effect") && !effectReturns(source))
        problems.push_back("Give `effect` a body that returns its colour (`return float4(…);`).");
    struct Ban {
        bool found;
        const char* message;
    };
    // Tested on the copy, where the `u` parameter and `&&` are gone. Comments are still in it, so
    // a banned word counts there as well. `texture` and `atomic` match as prefixes, to catch names
    // such as `texture2d` and `atomic_int`.
    const Ban bans[] = {
        {w.find('#') != std::string_view::npos, "No preprocessor lines (`#include`, `#define`, `#pragma`)."},
        {hasWord(w, "device"), "No `device` memory."},
        {hasWord(w, "constant"), "No other `constant` data."},
        {hasWord(w, "threadgroup"), "No `threadgroup` memory."},
        {hasWord(w, "texture", true), "No textures."},
        {hasWord(w, "sampler"), "No samplers."},
        {w.find("[[") != std::string_view::npos, "No attributes (`[[...]]`)."},
        {hasWord(w, "atomic", true), "No atomics."},
        {hasWord(w, "while"), "No `while` loops; use `for` with a fixed count of 64 or fewer."},
        {hasWord(w, "goto"), "No `goto`."},
        {w.find("__") != std::string_view::npos, "No double-underscore names."},
        {w.find('&') != std::string_view::npos, "No pointers or references (`&`) apart from the `u` parameter."},
        {w.find("->") != std::string_view::npos, "No pointers (`->`)."},
        {hasWord(w, "asm"), "No `asm`."},
        {hasWord(w, "vertex") || hasWord(w, "fragment") || hasWord(w, "kernel"),
         "Only write `effect` and helper functions; Ovra adds the shader entry points."},
    };
    for (const Ban& ban : bans)
        if (ban.found)
            problems.push_back(ban.message);

    // "\bfor\s*\(([^;]*);([^;]*);", non-overlapping, in text order.
    std::size_t i = 0;
    while (i + 3 <= w.size()) {
        std::size_t at = w.find("for", i);
        if (at == std::string_view::npos)
            break;
        // Passes over `for` at the end or in the middle of a word, as in `transform`. The
        // parenthesis test further down does the same for words that begin with it, such as
        // `format`.
        if (at > 0 && word(w[at - 1])) {
            i = at + 1;
            continue;
        }
        std::size_t open = skipSpaces(w, at + 3);
        if (open >= w.size() || w[open] != '(') {
            i = at + 1;
            continue;
        }
        std::size_t first = w.find(';', open + 1);
        std::size_t second = first == std::string_view::npos ? first : w.find(';', first + 1);
        // With fewer than two semicolons left, no later loop can have a full header either, so the
        // search ends.
        if (second == std::string_view::npos)
            break;
        std::string condition = trimmed(w.substr(first + 1, second - first - 1));
        if (!countedCondition(condition))
            problems.push_back("Loop condition `" + condition + "` must be `i < N` with a number N of 64 or less.");
        // Goes on after the second semicolon, so a loop nested in the body is found and tested in
        // its turn.
        i = second + 1;
    }

    // The estimate relies on loop bounds being plain numbers, which holds only once the loop
    // conditions above have passed.
    if (problems.empty()) {
        std::int64_t n = nestedLoopWork(copy);
        if (n > maxWork)
            problems.push_back("Nested loops multiply to " + std::to_string(n) +
                               " steps per pixel; keep the product of nested loop counts to 512 or less.");
    }
    return problems;
}

std::int64_t CustomEffects::nestedLoopWork(std::string_view text)
{
    // Works out each function's cost from the functions it calls, repeating until nothing grows.
    // With a 16-step loop in f, g calling f in an 8-step loop and `effect` calling g in a 4-step
    // one, the works become 16, 128 and 512. Overloads share one entry, which keeps the largest
    // value.
    auto bodies = functionBodies(text);
    std::map<std::string, std::int64_t> works;
    for (const auto& b : bodies)
        works[b.first] = 1;
    // Each pass lets work flow one call deeper; recursion (refused elsewhere) only saturates.
    for (std::size_t pass = 0; pass <= bodies.size() + 64; ++pass) {
        bool changed = false;
        for (const auto& b : bodies) {
            // Includes the outer braces, so that `scan` is at depth 1 inside the body and treats
            // names there as calls.
            std::string_view body = text.substr(b.second.first, b.second.second - b.second.first + 1);
            std::int64_t w = scan(body, works);
            if (w > works[b.first]) {
                works[b.first] = w;
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    return scan(text, works);
}

std::string CustomEffects::wrap(std::string_view source)
{
    // The author's parameter is rewritten because `u` is a local variable of the entry point,
    // which a reference to `constant` memory can't bind to.
    std::string s = prelude;
    // "constant\s+U\s*&\s*u\b" → "thread const U &u"
    std::size_t i = 0;
    while (i < source.size()) {
        if (source.compare(i, 8, "constant") == 0) {
            std::size_t j = skipSpaces(source, i + 8);
            if (j > i + 8 && j < source.size() && source[j] == 'U') {
                std::size_t k = skipSpaces(source, j + 1);
                if (k < source.size() && source[k] == '&') {
                    k = skipSpaces(source, k + 1);
                    // The name must end after `u`, so a parameter such as `constant U &uv` is left
                    // as written.
                    if (k < source.size() && source[k] == 'u' && (k + 1 >= source.size() || !word(source[k + 1]))) {
                        s += "thread const U &u";
                        i = k + 1;
                        continue;
                    }
                }
            }
        }
        s += source[i++];
    }
    // Has to come before the display part, which uses `ovraU` and `ovraShown` from it, and after
    // the source, whose `effect` it calls.
    s += epilogue;
    if (hasEntry(source, "display"))
        s += displayEpilogue;
    return s;
}

} // namespace ovra
