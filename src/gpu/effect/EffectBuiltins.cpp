/*
 * Turns calls of built-in functions, and named constants, into GLSL expression text with a type.
 * `builtin` wraps a call in a `BuiltinCall` and tries its groups in turn until one knows the name.
 * A group checks the argument count, converts the arguments in place and then pastes their code
 * into the result, so that order has to be kept. Some results call `ovra_` functions, which
 * `helperSource` defines and which must therefore stand in the shader before the generated code.
 */
#include "gpu/effect/EffectTranslation.h"

#include <cstring>

namespace ovra::effect {

namespace {

struct Constant {
    const char* name;
    const char* value;
};

// The values are pasted into the shader as text. Each needs a decimal point or an exponent,
// because GLSL ES doesn't convert an integer literal to float by itself.
const Constant constants[] = {
    {"M_PI_F", "3.14159265358979"},  {"M_PI_H", "3.14159265358979"},   {"M_PI_2_F", "1.57079632679490"},
    {"M_PI_2_H", "1.57079632679490"}, {"M_PI_4_F", "0.785398163397448"}, {"M_1_PI_F", "0.318309886183791"},
    {"M_2_PI_F", "0.636619772367581"}, {"M_E_F", "2.71828182845905"},    {"M_SQRT2_F", "1.41421356237310"},
    {"M_SQRT1_2_F", "0.707106781186548"}, {"FLT_MAX", "3.40282347e38"}, {"FLT_EPSILON", "1.1920929e-7"},
};

} // namespace

// Null means the name is no constant of this table.
const char* builtinConstant(const std::string& name)
{
    for (const Constant& c : constants)
        if (name == c.name)
            return c.value;
    return nullptr;
}

namespace {

// Maps a name to its GLSL name and argument count; integer arguments become floats. `rint` rounds
// halves to even, while `round` needs a helper because GLSL leaves the direction of halves open.
// `fmod` needs one because GLSL's `mod` floors: for -5.5 and 2 it gives 0.5, where the truncating
// helper gives -1.5.
const std::map<std::string, std::pair<std::string, int>> floats = {
    {"sin", {"sin", 1}},     {"cos", {"cos", 1}},       {"tan", {"tan", 1}},         {"asin", {"asin", 1}},
    {"acos", {"acos", 1}},   {"sinh", {"sinh", 1}},     {"cosh", {"cosh", 1}},       {"tanh", {"tanh", 1}},
    {"asinh", {"asinh", 1}}, {"acosh", {"acosh", 1}},   {"atanh", {"atanh", 1}},     {"exp", {"exp", 1}},
    {"exp2", {"exp2", 1}},   {"log", {"log", 1}},       {"log2", {"log2", 1}},       {"sqrt", {"sqrt", 1}},
    {"rsqrt", {"inversesqrt", 1}}, {"floor", {"floor", 1}}, {"ceil", {"ceil", 1}},   {"fract", {"fract", 1}},
    {"trunc", {"trunc", 1}}, {"pow", {"pow", 2}},       {"powr", {"pow", 2}},        {"atan2", {"atan", 2}},
    {"mix", {"mix", 3}},     {"step", {"step", 2}},     {"smoothstep", {"smoothstep", 3}}, {"fmod", {"ovra_fmod", 2}},
    {"round", {"ovra_round", 1}}, {"rint", {"roundEven", 1}}, {"normalize", {"normalize", 1}},
    {"faceforward", {"faceforward", 3}}, {"reflect", {"reflect", 2}}, {"dfdx", {"dFdx", 1}}, {"dfdy", {"dFdy", 1}},
    {"fwidth", {"fwidth", 1}}, {"fabs", {"abs", 1}},    {"fmin", {"min", 2}},        {"fmax", {"max", 2}},
};
// These keep integers as integers, so their names stay out of the float table, which is searched
// first and would convert them.
const std::map<std::string, int> numbers = {{"abs", 1}, {"min", 2}, {"max", 2}, {"clamp", 3}, {"sign", 1}};

} // namespace

// One call of a built-in function: its arguments checked and converted as the function takes them.
struct Translator::BuiltinCall {
    // All four refer to the caller's objects, so a call must not outlive them, and changes to
    // `args` reach the caller's vector.
    Translator& tr;
    const Token& at;
    const std::string& name;
    std::vector<E>& args;

    void arity(std::size_t n) const
    {
        if (args.size() != n)
            fail(at, "`" + name + "` takes " + std::to_string(n) + (n == 1 ? " argument" : " arguments") + ".");
    }
    // Every argument converted to one float (or kept numeric) type, scalars spread to its size.
    Type unify(bool toFloat)
    {
        // Reads the first argument straight away, so callers must have made sure that there is
        // one.
        Type t = args[0].type;
        if (!t.isPlain())
            fail(at, "`" + name + "` takes numbers or vectors.");
        // The common type is settled over all arguments before any is converted. In `pow(v, 2.0)`
        // with a `float3` v it is `float3`, and the 2.0 is then spread to three components, as
        // GLSL's `pow` wants equal types.
        for (const E& a : args)
            t = tr.common(at, name, t, a.type);
        if (t.base == Base::Bool)
            fail(at, "`" + name + "` takes numbers, not truth values.");
        if (toFloat)
            t.base = Base::Float;
        for (E& a : args)
            a = tr.convert(at, a, t);
        return t;
    }
    Type operands(std::size_t n, bool toFloat)
    {
        // The count comes first, because `unify` can't take an empty list.
        arity(n);
        return unify(toFloat);
    }
    // Joins the code as it stands now, so call it after the conversion or the old text is used.
    std::string list() const
    {
        std::string s;
        for (std::size_t i = 0; i < args.size(); ++i)
            s += (i ? ", " : "") + args[i].code;
        return s;
    }
    static E make(const std::string& code, Type type)
    {
        E r;
        r.code = code;
        r.type = type;
        return r;
    }

    // The functions of the two tables, which GLSL has under their own or another name.
    std::optional<E> tabled()
    {
        if (auto it = floats.find(name); it != floats.end()) {
            Type t = operands(std::size_t(it->second.second), true);
            return make(it->second.first + "(" + list() + ")", t);
        }
        if (auto it = numbers.find(name); it != numbers.end()) {
            Type t = operands(std::size_t(it->second), false);
            // GLSL has no `abs` for unsigned values, and such a value is its own absolute.
            if (t.base == Base::Uint && name == "abs")
                return make(args[0].code, t);
            // GLSL has no unsigned `sign` either. The smaller of the value and 1 does it: 0 stays
            // 0 and 7 becomes 1. Adding `1u` to a zero of type `t` makes a one of the right size.
            if (t.base == Base::Uint && name == "sign")
                return make("min(" + args[0].code + ", " + tr.zero(t) + " + 1u)", t);
            return make(name + "(" + list() + ")", t);
        }
        return std::nullopt;
    }

    // Functions GLSL writes otherwise.
    std::optional<E> rewritten()
    {
        if (name == "atan") {
            // Two arguments select GLSL's quadrant-aware form; any count but one or two is refused
            // by `operands` below.
            if (args.size() == 2) {
                Type t = unify(true);
                return make("atan(" + list() + ")", t);
            }
            Type t = operands(1, true);
            return make("atan(" + list() + ")", t);
        }
        if (name == "saturate") {
            Type t = operands(1, true);
            // GLSL's `clamp` takes scalar bounds for a vector, so the bounds need no spreading.
            return make("clamp(" + args[0].code + ", 0.0, 1.0)", t);
        }
        if (name == "exp10") {
            Type t = operands(1, true);
            // Uses 10^x = 2^(x · log2 10): for 2 the exponent is about 6.644 and the result 100.
            return make("exp2(" + args[0].code + " * 3.321928094887362)", t);
        }
        if (name == "log10") {
            Type t = operands(1, true);
            // The inverse factor, log10 2: for 1000, `log2` gives about 9.966 and the product is
            // 3.
            return make("(log2(" + args[0].code + ") * 0.3010299956639812)", t);
        }
        if (name == "fma") {
            Type t = operands(3, true);
            // Spelled out because GLSL ES has `fma` only from 3.20; the product may be rounded
            // before the sum.
            return make("(" + args[0].code + " * " + args[1].code + " + " + args[2].code + ")", t);
        }
        return std::nullopt;
    }

    std::optional<E> geometric()
    {
        if (name == "length") {
            // Called for its checks and conversions; its type is dropped, since the result is one
            // float whatever the vector's size.
            operands(1, true);
            return make("length(" + list() + ")", scalar(Base::Float));
        }
        if (name == "distance" || name == "dot") {
            operands(2, true);
            return make(name + "(" + list() + ")", scalar(Base::Float));
        }
        if (name == "cross") {
            Type t = operands(2, true);
            if (t.size != 3)
                fail(at, "`cross` takes two `float3`s.");
            return make("cross(" + list() + ")", t);
        }
        if (name == "refract") {
            arity(3);
            // The ratio is taken off the list before `unify`, which would spread it to the
            // vectors' size, while GLSL's `refract` wants a single float there.
            E eta = tr.convert(at, args[2], scalar(Base::Float));
            args.pop_back();
            Type t = unify(true);
            return make("refract(" + list() + ", " + eta.code + ")", t);
        }
        return std::nullopt;
    }

    std::optional<E> truths()
    {
        if (name == "all" || name == "any") {
            arity(1);
            if (args[0].type.base != Base::Bool || !args[0].type.isPlain())
                fail(at, "`" + name + "` takes truth values, such as a vector comparison.");
            // GLSL's `all` and `any` accept only vectors, and a single truth value is already the
            // answer.
            if (args[0].type.size == 1)
                return make(args[0].code, scalar(Base::Bool));
            return make(name + "(" + args[0].code + ")", scalar(Base::Bool));
        }
        if (name == "isnan" || name == "isinf") {
            Type t = operands(1, true);
            // The test is made per component, so a `float3` gives three truth values.
            return make(name + "(" + list() + ")", t.size > 1 ? vector(Base::Bool, t.size) : scalar(Base::Bool));
        }
        if (name == "select") {
            arity(3);
            // The condition leaves the list before `unify`, so that its truth type plays no part
            // in the values' common type.
            E c = args[2];
            args.pop_back();
            Type t = unify(false);
            if (c.type.base != Base::Bool || !c.type.isPlain())
                fail(at, "The third argument of `select` is a truth value (or a vector of them).");
            // The second value is the one for true: `select(1.0, 2.0, c)` becomes `(c ? 2.0 :
            // 1.0)`. One condition picks the whole value, so integers and vectors work here too.
            if (c.type.size == 1)
                return make("(" + c.code + " ? " + args[1].code + " : " + args[0].code + ")", t);
            if (c.type.size != t.size)
                fail(at, "`select` needs a condition of the values' size.");
            // GLSL's `?:` takes no vector condition, so `mix` with a boolean vector picks per
            // component, and ES 3.00 has that form for floats only.
            if (t.base != Base::Float)
                fail(at, "`select` with a vector condition takes float vectors.");
            return make("mix(" + args[0].code + ", " + args[1].code + ", " + c.code + ")", t);
        }
        return std::nullopt;
    }

    // Matrices and the noise helpers; the functions that write through a reference are refused.
    std::optional<E> others()
    {
        if (name == "determinant" || name == "transpose") {
            arity(1);
            const Type& m = args[0].type;
            if (!m.isMatrix() || (name == "determinant" && m.cols != m.size))
                fail(at, "`" + name + "` takes a " + std::string(name == "determinant" ? "square " : "") + "matrix.");
            // Transposing exchanges the column count and the column size, so the two are passed
            // swapped.
            return make(name + "(" + args[0].code + ")", name == "determinant" ? scalar(Base::Float) : matrix(m.size, m.cols));
        }
        if (name == "hash" || name == "noise" || name == "fbm") {
            arity(1);
            // Converted straight to a `float2`, not through `unify`, which would keep the
            // argument's own size.
            E p = tr.convert(at, args[0], vector(Base::Float, 2));
            return make(name + "(" + p.code + ")", scalar(Base::Float));
        }
        // Caught by name so the user learns the reason, instead of the name passing as unknown.
        if (name == "modf" || name == "sincos" || name == "frexp")
            fail(at, "No output arguments: `" + name + "` writes through a reference; compute the parts separately.");
        return std::nullopt;
    }
};

std::optional<E> Translator::builtin(const Token& at, const std::string& name, std::vector<E>& args)
{
    // Runs before the name is looked up, so an argument that is neither plain nor a matrix is
    // refused even for a name no group knows.
    for (const E& a : args)
        if (!a.type.isPlain() && !a.type.isMatrix())
            fail(at, "`" + name + "` can't take a `" + typeName(a.type) + "`.");
    BuiltinCall call{*this, at, name, args};
    // A group answers with nothing for a name it doesn't handle, and no name is in two groups, so
    // their order doesn't change the result. Nothing from all of them means the name is no
    // built-in.
    for (auto group : {&BuiltinCall::tabled, &BuiltinCall::rewritten, &BuiltinCall::geometric, &BuiltinCall::truths,
                       &BuiltinCall::others})
        if (std::optional<E> e = (call.*group)())
            return e;
    return std::nullopt;
}

// GLSL leaves integer division by zero undefined, so these give 0. A divisor of -1 is handled
// apart because the smallest int divided by it overflows. The signed remainder avoids `%`,
// undefined for negative operands in GLSL ES: -7 and 3 give -7 - 3 · (-2) = -1. Wider vectors are
// built from the narrower overloads, which must stay declared before them. `ovra_round` takes
// halves away from zero, so -2.5 becomes -3.
const char* const helperSource = R"(int ovra_div(int a, int b) { return b == 0 ? 0 : (b == -1 ? -a : a / b); }
uint ovra_div(uint a, uint b) { return b == 0u ? 0u : a / b; }
int ovra_mod(int a, int b) { return b == 0 ? 0 : (b == -1 ? 0 : a - b * (a / b)); }
uint ovra_mod(uint a, uint b) { return b == 0u ? 0u : a % b; }
ivec2 ovra_div(ivec2 a, ivec2 b) { return ivec2(ovra_div(a.x, b.x), ovra_div(a.y, b.y)); }
ivec3 ovra_div(ivec3 a, ivec3 b) { return ivec3(ovra_div(a.xy, b.xy), ovra_div(a.z, b.z)); }
ivec4 ovra_div(ivec4 a, ivec4 b) { return ivec4(ovra_div(a.xy, b.xy), ovra_div(a.zw, b.zw)); }
uvec2 ovra_div(uvec2 a, uvec2 b) { return uvec2(ovra_div(a.x, b.x), ovra_div(a.y, b.y)); }
uvec3 ovra_div(uvec3 a, uvec3 b) { return uvec3(ovra_div(a.xy, b.xy), ovra_div(a.z, b.z)); }
uvec4 ovra_div(uvec4 a, uvec4 b) { return uvec4(ovra_div(a.xy, b.xy), ovra_div(a.zw, b.zw)); }
ivec2 ovra_mod(ivec2 a, ivec2 b) { return ivec2(ovra_mod(a.x, b.x), ovra_mod(a.y, b.y)); }
ivec3 ovra_mod(ivec3 a, ivec3 b) { return ivec3(ovra_mod(a.xy, b.xy), ovra_mod(a.z, b.z)); }
ivec4 ovra_mod(ivec4 a, ivec4 b) { return ivec4(ovra_mod(a.xy, b.xy), ovra_mod(a.zw, b.zw)); }
uvec2 ovra_mod(uvec2 a, uvec2 b) { return uvec2(ovra_mod(a.x, b.x), ovra_mod(a.y, b.y)); }
uvec3 ovra_mod(uvec3 a, uvec3 b) { return uvec3(ovra_mod(a.xy, b.xy), ovra_mod(a.z, b.z)); }
uvec4 ovra_mod(uvec4 a, uvec4 b) { return uvec4(ovra_mod(a.xy, b.xy), ovra_mod(a.zw, b.zw)); }
float ovra_fmod(float x, float y) { return x - y * trunc(x / y); }
vec2 ovra_fmod(vec2 x, vec2 y) { return x - y * trunc(x / y); }
vec3 ovra_fmod(vec3 x, vec3 y) { return x - y * trunc(x / y); }
vec4 ovra_fmod(vec4 x, vec4 y) { return x - y * trunc(x / y); }
float ovra_round(float x) { return sign(x) * floor(abs(x) + 0.5); }
vec2 ovra_round(vec2 x) { return sign(x) * floor(abs(x) + 0.5); }
vec3 ovra_round(vec3 x) { return sign(x) * floor(abs(x) + 0.5); }
vec4 ovra_round(vec4 x) { return sign(x) * floor(abs(x) + 0.5); }
)";

} // namespace ovra::effect
