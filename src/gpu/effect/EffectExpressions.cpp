/*
 * Parses expressions and builds their GLSL text in the same pass, without a syntax tree. `E`
 * values travel upward with a type, the code, whether it can be assigned to and, for a bare
 * integer literal, its digits. Control runs from assignment() down through ternary(), binary() and
 * unary() to postfix() and primary(); on the way back combine() picks the rules for a binary
 * operator. convert() and condition() write out the type changes the source leaves implicit.
 * Binary operators put their result in parentheses or in a call, so pieces can be joined without
 * regard to GLSL's precedence. call() also feeds `calls_`, which checkRecursion() reads after
 * parsing.
 */
#include "gpu/effect/EffectTranslation.h"

#include <cerrno>

namespace ovra::effect {

// ---------------------------------------------------------------------------------------------
// Conversions

E Translator::convert(const Token& at, E e, const Type& to) const
{
    // An unchanged type returns the value whole, with its literal and assignable marks. The
    // conversions below build a new `E`, which loses both.
    if (e.type == to)
        return e;
    // Sizes must match, or the source must be a scalar that is spread over a vector. `float` to
    // `float3` is allowed; `float3` to `float2` isn't, so components aren't dropped silently.
    if (e.type.isPlain() && to.isPlain() && (e.type.size == to.size || e.type.size == 1)) {
        E r;
        r.type = to;
        // Literals are rewritten instead of wrapped: `3` becomes `3.0` or `3u`. A hex literal
        // can't take `.0`, so `0x10` becomes `float(0x10)`. A scalar that changes both base and
        // size is converted first and spread second: an int `i` going to `float3` gives
        // `vec3(float(i))`, and the literal `1` gives `vec3(1.0)`.
        if (e.intLiteral && to.isScalar() && to.base == Base::Float && e.literal.find_first_of("xX") == std::string::npos)
            r.code = e.literal + ".0";
        else if (e.intLiteral && to.isScalar() && to.base == Base::Uint)
            r.code = e.literal + "u";
        else if (e.type.size == 1 && to.size > 1 && e.type.base != to.base)
            r.code = glslType(to) + "(" + convert(at, e, scalar(to.base)).code + ")";
        else
            r.code = glslType(to) + "(" + e.code + ")";
        return r;
    }
    fail(at, "A `" + typeName(e.type) + "` can't be used where a `" + typeName(to) + "` is needed.");
}

// Changes the base and keeps the size, so a scalar beside a vector stays a scalar. Matrices and
// other types that aren't plain come back untouched.
E Translator::convertBase(const Token& at, E e, Base base) const
{
    if (e.type.base == base || !e.type.isPlain())
        return e;
    Type to = e.type;
    to.base = base;
    return convert(at, e, to);
}

// Finds the type both operands can be brought to. The base is the first of float, uint, int and
// bool that either side has, and a scalar takes the other side's size: `int3` with `float` gives
// `float3`, while `float2` with `float3` is refused.
Type Translator::common(const Token& at, const std::string& op, const Type& a, const Type& b) const
{
    if (!a.isPlain() || !b.isPlain())
        fail(at, "`" + op + "` can't combine a `" + typeName(a) + "` and a `" + typeName(b) + "`.");
    Type t;
    if (a.base == Base::Float || b.base == Base::Float)
        t.base = Base::Float;
    else if (a.base == Base::Uint || b.base == Base::Uint)
        t.base = Base::Uint;
    else if (a.base == Base::Int || b.base == Base::Int)
        t.base = Base::Int;
    else
        t.base = Base::Bool;
    if (a.size == b.size || b.size == 1)
        t.size = a.size;
    else if (a.size == 1)
        t.size = b.size;
    else
        fail(at, "`" + op + "` can't combine a `" + typeName(a) + "` and a `" + typeName(b) + "`: the sizes differ.");
    return t;
}

// Makes a single bool, as GLSL needs for `?:`, `&&` and `!`. An int `i` becomes `(i != 0)`, with
// the zero spelled to match the operand's base.
E Translator::condition(const Token& at, E e) const
{
    if (e.type.isScalar()) {
        if (e.type.base == Base::Bool)
            return e;
        E r;
        r.type = scalar(Base::Bool);
        r.code = "(" + e.code + (e.type.base == Base::Float ? " != 0.0)" : e.type.base == Base::Uint ? " != 0u)" : " != 0)");
        return r;
    }
    if (e.type.isVector())
        fail(at, "A condition needs one truth value; wrap a vector comparison in `all(…)` or `any(…)`.");
    fail(at, "A `" + typeName(e.type) + "` can't be a condition.");
}

// ---------------------------------------------------------------------------------------------
// Expressions

E Translator::expression()
{
    return assignment();
}

E Translator::assignment()
{
    // The target is parsed as an ordinary value first; whether it may stand on the left is known
    // only from its `lvalue` mark once an assignment operator follows.
    E lhs = ternary();
    static const std::set<std::string> ops = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};
    if (peek().kind != Tok::Punct || !ops.count(peek().text))
        return lhs;
    const Token& opTok = next();
    std::string op = opTok.text;
    if (!lhs.lvalue)
        fail(opTok, "Only a variable, a field, a component or an element can be assigned to.");
    // Recursing here makes assignment group from the right: `a = b = c` assigns `c` to `b` and
    // then that result to `a`.
    E rhs = assignment();
    E r;
    r.type = lhs.type;
    if (op == "=") {
        if (lhs.type.base == Base::View)
            fail(opTok, "`u` can't be assigned.");
        r.code = "(" + lhs.code + " = " + convert(opTok, rhs, lhs.type).code + ")";
        return r;
    }
    // Dropping the final `=` gives the plain operator, and combine() then works out what type `x
    // op y` would have. For an int `i`, `i += 0.5` yields a float and is refused, whereas `v *= 2`
    // on a `float3` keeps its type.
    std::string bin = op.substr(0, op.size() - 1);
    E value = combine(opTok, bin, lhs, rhs);
    if (!(value.type == lhs.type))
        fail(opTok, "`" + op + "` would turn the `" + typeName(lhs.type) + "` into a `" + typeName(value.type) +
                         "`; write `x = x " + bin + " …` with a conversion.");
    // Only the integer division helpers make combine()'s text begin with `ovra_`. GLSL has no
    // compound form for a call, so for an int parameter `i`, `i /= 2` is written as `(e_i =
    // ovra_div(e_i, 2))`. A target like `a[i++]` would step `i` twice. If the helpers are renamed,
    // this test must follow.
    if (value.code.rfind("ovra_", 0) == 0) {
        // Integer `/=` and `%=` repeat the target: it must not change anything itself.
        if (lhs.code.find('=') != std::string::npos || lhs.code.find("++") != std::string::npos ||
            lhs.code.find("--") != std::string::npos)
            fail(opTok, "Write this `" + op + "` out as `x = x " + bin + " y`.");
        r.code = "(" + lhs.code + " = " + value.code + ")";
        return r;
    }
    // A shift count may keep its own integer type. For the other operators the right side takes
    // the target's base, so `v += 1` on a float vector adds `1.0`.
    if (bin == "<<" || bin == ">>")
        r.code = "(" + lhs.code + " " + op + " " + rhs.code + ")";
    else
        r.code = "(" + lhs.code + " " + op + " " + convertBase(opTok, rhs, lhs.type.base).code + ")";
    return r;
}

// Both arms are read with assignment(), so `a ? b : c ? d : e` nests to the right. Plain arms are
// brought to one type, since GLSL wants them equal: `c ? 1 : 0.5` selects between `1.0` and `0.5`.
// Structs, arrays and matrices must already match.
E Translator::ternary()
{
    E c = binary(1);
    if (!is("?"))
        return c;
    const Token& q = next();
    c = condition(q, c);
    E a = assignment();
    expect(":");
    E b = assignment();
    E r;
    if (a.type.isPlain() && b.type.isPlain()) {
        Type t = common(q, "?:", a.type, b.type);
        a = convert(q, a, t);
        b = convert(q, b, t);
        r.type = t;
    } else if (a.type == b.type && a.type.base != Base::View) {
        r.type = a.type;
    } else {
        fail(q, "The two sides of `?:` differ: `" + typeName(a.type) + "` and `" + typeName(b.type) + "`.");
    }
    r.code = "(" + c.code + " ? " + a.code + " : " + b.code + ")";
    return r;
}

namespace {

// Gives a binary operator's binding strength from 1 for `||` to 10 for `*`, `/` and `%`. 0 means
// the token doesn't continue a binary expression, which is what ends the loop in binary().
int precedence(const Token& t)
{
    if (t.kind != Tok::Punct)
        return 0;
    const std::string& s = t.text;
    char a = s[0];
    char b = s.size() > 1 ? s[1] : 0;
    // Three-character tokens such as `<<=` are assignments and belong to assignment().
    // Two-character ones such as `+=` fall out through the test of the second character.
    if (s.size() > 2)
        return 0;
    switch (a) {
    case '|': return b == '|' ? 1 : b == 0 ? 3 : 0;
    case '^': return b == 0 ? 4 : 0;
    case '&': return b == '&' ? 2 : b == 0 ? 5 : 0;
    case '=': return b == '=' ? 6 : 0;
    case '!': return b == '=' ? 6 : 0;
    case '<': return b == 0 || b == '=' ? 7 : b == '<' ? 8 : 0;
    case '>': return b == 0 || b == '=' ? 7 : b == '>' ? 8 : 0;
    case '+':
    case '-': return b == 0 ? 9 : 0;
    case '*':
    case '/':
    case '%': return b == 0 ? 10 : 0;
    default: return 0;
    }
}

} // namespace

// Precedence climbing: the loop takes operators at least as strong as `minPrec`, and the right
// side must bind more strongly than the current one. In `a - b - c` the right side is read with
// level 10, stops at the second minus, and the result is `((a - b) - c)`. In `a + b * c` the same
// level lets the `*` be taken first.
E Translator::binary(int minPrec)
{
    E left = unary();
    for (;;) {
        const Token& op = peek();
        int p = precedence(op);
        if (p == 0 || p < minPrec)
            return left;
        next();
        // `op` is still used after this call has moved on through the tokens, so the reference
        // from peek() has to stay valid while parsing goes on.
        E right = binary(p + 1);
        left = combine(op, op.text, left, right);
    }
}

// Keeps the operator itself in the output, so the right side is still evaluated only when the left
// doesn't decide the result.
E Translator::logical(const Token& at, const std::string& op, E a, E b)
{
    E r;
    if (a.type.isVector() || b.type.isVector())
        fail(at, "`" + op + "` needs single truth values; combine vectors with `all(…)` or `any(…)`.");
    a = condition(at, a);
    b = condition(at, b);
    r.type = scalar(Base::Bool);
    r.code = "(" + a.code + " " + op + " " + b.code + ")";
    return r;
}

E Translator::comparison(const Token& at, const std::string& op, E a, E b)
{
    E r;
    if (!a.type.isPlain() || !b.type.isPlain())
        fail(at, "`" + op + "` compares numbers and vectors only.");
    Type t = common(at, op, a.type, b.type);
    if (t.base == Base::Bool && op != "==" && op != "!=")
        fail(at, "`" + op + "` compares numbers, not truth values.");
    a = convert(at, a, t);
    b = convert(at, b, t);
    // On vectors GLSL's `==` gives one bool and `<` isn't defined at all. The named functions
    // compare component by component, so two `float3` values give a three-part bool vector that
    // `all(…)` or `any(…)` can reduce.
    if (t.size > 1) {
        static const std::map<std::string, std::string> fn = {{"==", "equal"},         {"!=", "notEqual"},
                                                              {"<", "lessThan"},       {">", "greaterThan"},
                                                              {"<=", "lessThanEqual"}, {">=", "greaterThanEqual"}};
        r.type = vector(Base::Bool, t.size);
        r.code = fn.at(op) + "(" + a.code + ", " + b.code + ")";
    } else {
        r.type = scalar(Base::Bool);
        r.code = "(" + a.code + " " + op + " " + b.code + ")";
    }
    return r;
}

E Translator::bitwise(const Token& at, const std::string& op, E a, E b)
{
    E r;
    if (!a.type.isInteger() || !b.type.isInteger())
        fail(at, "`" + op + "` takes whole numbers (`int`, `uint`).");
    if (op == "<<" || op == ">>") {
        if (b.type.size != 1 && b.type.size != a.type.size)
            fail(at, "`" + op + "` can't combine a `" + typeName(a.type) + "` and a `" + typeName(b.type) + "`.");
        // GLSL doesn't accept a scalar shifted by a vector, so the left side is spread first: `1
        // << n` with an `int3` on the right shifts `ivec3(1)`. The count isn't converted, as
        // signed and unsigned may be mixed in a shift.
        if (a.type.size == 1 && b.type.size > 1)
            a = convert(at, a, vector(a.type.base, b.type.size));
        r.type = a.type;
    } else {
        Type t = common(at, op, a.type, b.type);
        // Only the bases are matched; GLSL itself applies a scalar to every component of a vector.
        a = convertBase(at, a, t.base);
        b = convertBase(at, b, t.base);
        r.type = t;
    }
    r.code = "(" + a.code + " " + op + " " + b.code + ")";
    return r;
}

// + - * / with a matrix on either side.
E Translator::matrixArithmetic(const Token& at, const std::string& op, E a, E b)
{
    E r;
    if (op == "%")
        fail(at, "`%` takes whole numbers.");
    // Matrices hold floats, so a number or vector beside one is turned into float before the
    // shapes are compared. `m * 2` thus becomes a product with `2.0`. Bool scalars are left alone
    // and end in the refusal below.
    if (a.type.isScalar() && a.type.base != Base::Bool)
        a = convert(at, a, scalar(Base::Float));
    if (b.type.isScalar() && b.type.base != Base::Bool)
        b = convert(at, b, scalar(Base::Float));
    if (a.type.isVector())
        a = convertBase(at, a, Base::Float);
    if (b.type.isVector())
        b = convertBase(at, b, Base::Float);
    const Type& x = a.type;
    const Type& y = b.type;
    if (x.isMatrix() && y.isMatrix()) {
        if (op == "*") {
            // The left side's columns must equal the right side's rows. A `float2x3` (2 columns, 3
            // rows) times a `float4x2` gives 4 columns and 3 rows, a `float4x3`.
            if (x.cols != y.size)
                fail(at, "A `" + typeName(x) + "` can't multiply a `" + typeName(y) + "`.");
            r.type = matrix(y.cols, x.size);
        } else {
            if (!(x == y))
                fail(at, "`" + op + "` needs two matrices of one size.");
            r.type = x;
        }
    } else if (x.isMatrix() && y.isScalar() && y.base == Base::Float) {
        r.type = x;
    } else if (y.isMatrix() && x.isScalar() && x.base == Base::Float && op != "/") {
        r.type = y;
    } else if (op == "*" && x.isMatrix() && y.isVector() && x.cols == y.size) {
        // With the vector on the right it needs one component per column, and the result has one
        // per row: `float4x3` times `float4` gives `float3`.
        r.type = vector(Base::Float, x.size);
    } else if (op == "*" && y.isMatrix() && x.isVector() && y.size == x.size) {
        // With the vector on the left the roles swap: it counts as a row, matches the rows and
        // yields one component per column, so `float3` times `float4x3` gives `float4`.
        r.type = vector(Base::Float, y.cols);
    } else {
        fail(at, "`" + op + "` can't combine a `" + typeName(x) + "` and a `" + typeName(y) + "`.");
    }
    r.code = "(" + a.code + " " + op + " " + b.code + ")";
    return r;
}

// + - * / % of numbers and vectors.
E Translator::arithmetic(const Token& at, const std::string& op, E a, E b)
{
    E r;
    if (!a.type.isNumeric() || !b.type.isNumeric())
        fail(at, "`" + op + "` takes numbers; this is a `" + typeName(a.type.isNumeric() ? b.type : a.type) + "`.");
    Type t = common(at, op, a.type, b.type);
    if (op == "%" && t.base == Base::Float)
        fail(at, "`%` takes whole numbers; use `fmod(x, y)` for floats.");
    if ((op == "/" || op == "%") && t.base != Base::Float) {
        // Integer division through helpers that are defined for a zero divisor.
        a = convert(at, a, t);
        // Both operands take the full common type, size included, so the helper gets two arguments
        // of one type: `v / 2` on an `int3` passes `ivec3(2)` as the divisor.
        b = convert(at, b, t);
        r.type = t;
        r.code = std::string(op == "/" ? "ovra_div(" : "ovra_mod(") + a.code + ", " + b.code + ")";
        return r;
    }
    // The size is left alone here because GLSL's own operators take a scalar with a vector. An
    // `int3` times `0.5` becomes `(vec3(…) * 0.5)`.
    a = convertBase(at, a, t.base);
    b = convertBase(at, b, t.base);
    r.type = t;
    r.code = "(" + a.code + " " + op + " " + b.code + ")";
    return r;
}

E Translator::combine(const Token& at, const std::string& op, E a, E b)
{
    if (op == "||" || op == "&&")
        return logical(at, op, std::move(a), std::move(b));
    if (op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=")
        return comparison(at, op, std::move(a), std::move(b));
    if (op == "<<" || op == ">>" || op == "|" || op == "^" || op == "&")
        return bitwise(at, op, std::move(a), std::move(b));
    // Matrices are looked for after the comparison, logical and bit operators, which refuse them
    // with their own messages; what is left for matrixArithmetic() is `+ - * / %`.
    if (a.type.isMatrix() || b.type.isMatrix())
        return matrixArithmetic(at, op, std::move(a), std::move(b));
    return arithmetic(at, op, std::move(a), std::move(b));
}

E Translator::unary()
{
    const Token& at = peek();
    // Pairs with the decrement of `depth_` at the end, which the branches that succeed all reach.
    // A new early return here would leave the depth too high for the rest of the parse.
    enter(at);
    E r;
    if (is("-") || is("+")) {
        next();
        E e = unary();
        if (!(e.type.isNumeric() || e.type.isMatrix()))
            fail(at, "`" + at.text + "` takes a number.");
        r.type = e.type;
        // The parentheses keep two signs apart: `a - -b` would otherwise risk forming `--`. The
        // new `E` isn't marked as a literal, so the index in `a[-1]` goes down the clamping path.
        r.code = at.text == "-" ? "(-" + e.code + ")" : e.code;
    } else if (is("!")) {
        next();
        E e = unary();
        if (e.type.isVector()) {
            if (e.type.base != Base::Bool)
                fail(at, "`!` takes truth values; compare the vector first.");
            r.type = e.type;
            // GLSL's `!` works on one bool; for bool vectors it offers `not()`.
            r.code = "not(" + e.code + ")";
        } else {
            e = condition(at, e);
            r.type = e.type;
            r.code = "(!" + e.code + ")";
        }
    } else if (is("~")) {
        next();
        E e = unary();
        if (!e.type.isInteger())
            fail(at, "`~` takes whole numbers.");
        r.type = e.type;
        r.code = "(~" + e.code + ")";
    } else if (is("++") || is("--")) {
        next();
        E e = unary();
        if (!e.lvalue || !(e.type.isNumeric() || e.type.isMatrix()))
            fail(at, "`" + at.text + "` changes a numeric variable.");
        r.type = e.type;
        r.code = "(" + at.text + e.code + ")";
    } else if (is("&")) {
        fail(at, "No pointers or references (`&`) apart from the `u` parameter.");
    } else if (is("*")) {
        fail(at, "No pointers.");
    } else if (is("(") && startsType(1) && (is(")", 2) || (is("::", 2) && is(")", 4)))) {
        // A cast is recognised by the closing parenthesis straight after the type, as in
        // `(float)x` or `(metal::float)x`. In `(float(x) + 1)` another `(` follows instead, so
        // that goes to primary(). The operand is read with unary(), so `(int)a + b` casts `a`
        // alone.
        next();
        Type to = typeSpec();
        expect(")");
        E e = unary();
        if (!to.isPlain() || !e.type.isPlain() || !(e.type.size == to.size || e.type.size == 1))
            fail(at, "A `" + typeName(e.type) + "` can't be cast to `" + typeName(to) + "`.");
        r = convert(at, e, to);
        // convert() supplies the resulting type, while the text is replaced by a direct
        // constructor around the operand: `(float)3` is written `float(3)`.
        if (!(e.type == to))
            r.code = glslType(to) + "(" + e.code + ")";
    } else {
        r = postfix(primary());
    }
    --depth_;
    return r;
}

// `e.member`: a view's uniform, a struct's field or a swizzle, after the `.`.
E Translator::member(E e)
{
    const Token& m = peek();
    if (m.kind != Tok::Ident)
        fail(m, "Expected a member name after `.`.");
    next();
    // The view is handled before the check for `(` because it is the one value with methods, such
    // as `u.prev(uv)`.
    if (e.type.base == Base::View && !e.type.isArray())
        return viewMember(m, m.text);
    if (is("("))
        fail(m, "No methods; call `" + m.text + "(…)` with the value as an argument.");
    if (e.type.base == Base::Record && !e.type.isArray()) {
        const Record& rec = records_[std::size_t(e.type.record)];
        const Field* f = nullptr;
        for (const Field& x : rec.fields)
            if (x.name == m.text)
                f = &x;
        if (!f)
            fail(m, "`" + rec.name + "` has no field `" + m.text + "`.");
        E r;
        r.type = f->type;
        // The same `e_` prefix that structDecl() gives the field. A field can be assigned to when
        // the struct holding it can.
        r.code = e.code + ".e_" + m.text;
        r.lvalue = e.lvalue;
        return r;
    }
    if (e.type.isVector()) {
        const std::string& sw = m.text;
        // A swizzle must stay within one naming set: `.xy` and `.rg` pass, `.xg` is in neither set
        // and is refused.
        bool xyzw = sw.find_first_not_of("xyzw") == std::string::npos;
        bool rgba = sw.find_first_not_of("rgba") == std::string::npos;
        if (sw.size() > 4 || (!xyzw && !rgba))
            fail(m, "`." + sw + "` isn't a swizzle; use up to four of x, y, z, w (or r, g, b, a).");
        std::set<char> seen;
        bool repeats = false;
        for (char c : sw) {
            // The letter's place in its set is the component number, so `.z` is 2 and is refused
            // on a `float2`, whose size is 2.
            int index = int(std::string(xyzw ? "xyzw" : "rgba").find(c));
            if (index >= e.type.size)
                fail(m, "A `" + typeName(e.type) + "` has no `" + std::string(1, c) + "` component.");
            repeats |= !seen.insert(c).second;
        }
        E r;
        r.type = sw.size() == 1 ? scalar(e.type.base) : vector(e.type.base, int(sw.size()));
        r.code = e.code + "." + sw;
        // `v.xx` may be read, but an assignment would write one component twice, so a repeated
        // letter takes the assignable mark away.
        r.lvalue = e.lvalue && !repeats;
        return r;
    }
    fail(m, "A `" + typeName(e.type) + "` has no member `" + m.text + "`.");
}

// `e[index]` after the `[`: a literal index is checked, any other is clamped.
E Translator::indexed(const Token& at, E e)
{
    E index = expression();
    expect("]");
    if (!index.type.isScalar() || !index.type.isInteger())
        fail(at, "An index must be an `int` or `uint`.");
    int n = 0;
    E r;
    if (e.type.isArray()) {
        n = e.type.array;
        r.type = e.type.element();
    } else if (e.type.isMatrix()) {
        // Indexing a matrix picks a column, so the limit is the column count and the result has as
        // many components as there are rows.
        n = e.type.cols;
        r.type = vector(Base::Float, e.type.size);
    } else if (e.type.isVector()) {
        n = e.type.size;
        r.type = scalar(e.type.base);
    } else {
        fail(at, "A `" + typeName(e.type) + "` can't be indexed.");
    }
    std::string idx;
    // For three elements, `a[2]` stays as it is and `a[3]` is an error at translation time. Any
    // other index is limited when the shader runs: an int becomes `clamp(i, 0, 2)`, while a uint
    // can't be negative and needs just `min(i, 2u)`. The literal is printed in decimal, so `0x2`
    // and `2u` both give `2`.
    if (index.intLiteral) {
        long long v = std::strtoll(index.literal.c_str(), nullptr, 0);
        if (v < 0 || v >= n)
            fail(at, "Index " + std::to_string(v) + " is outside 0 to " + std::to_string(n - 1) + ".");
        idx = std::to_string(v);
    } else if (index.type.base == Base::Uint) {
        idx = "min(" + index.code + ", " + std::to_string(n - 1) + "u)";
    } else {
        idx = "clamp(" + index.code + ", 0, " + std::to_string(n - 1) + ")";
    }
    r.code = e.code + "[" + idx + "]";
    r.lvalue = e.lvalue;
    return r;
}

// Applies suffixes from left to right, each to the result so far, so `s.a[1].xy` works. Function
// calls were already taken by primary(); a `(` met here follows a value and is an error.
E Translator::postfix(E e)
{
    for (;;) {
        const Token& at = peek();
        if (is(".")) {
            next();
            e = member(std::move(e));
        } else if (is("[")) {
            next();
            e = indexed(at, std::move(e));
        } else if (is("++") || is("--")) {
            next();
            if (!e.lvalue || !(e.type.isNumeric() || e.type.isMatrix()))
                fail(at, "`" + at.text + "` changes a numeric variable.");
            // The result is a fresh `E` without the assignable mark, so `x++ = 1` and a second
            // `++` are refused.
            E r;
            r.type = e.type;
            r.code = "(" + e.code + at.text + ")";
            e = r;
        } else if (is("->")) {
            fail(at, "No pointers (`->`).");
        } else if (is("(")) {
            fail(at, "Only functions can be called.");
        } else {
            return e;
        }
    }
}

// Maps a member of the view to its place in the uniforms, or a method to a sampling helper. None
// of the results is marked assignable, which makes the uniforms read-only for effects.
E Translator::viewMember(const Token& at, const std::string& member)
{
    struct Member {
        const char* name;
        const char* code;
        Type type;
    };
    // The types must agree with how `ub` is declared in the shader, as the type checks on
    // expressions go by this table. `dt` has no field of its own and is read from `extra.x`.
    static const Member members[] = {
        {"c1", "ub.c1", vector(Base::Float, 4)},           {"c2", "ub.c2", vector(Base::Float, 4)},
        {"accent", "ub.accent", vector(Base::Float, 4)},   {"res", "ub.res", vector(Base::Float, 2)},
        {"mouse", "ub.mouse", vector(Base::Float, 2)},     {"time", "ub.time", scalar(Base::Float)},
        {"urgency", "ub.urgency", scalar(Base::Float)},    {"kind", "ub.kind", scalar(Base::Int)},
        {"pad", "ub.pad", scalar(Base::Float)},            {"click", "ub.click", vector(Base::Float, 4)},
        {"params0", "ub.params0", vector(Base::Float, 4)}, {"params1", "ub.params1", vector(Base::Float, 4)},
        {"music", "ub.music", vector(Base::Float, 4)},     {"dt", "ub.extra.x", scalar(Base::Float)},
    };
    if (is("(")) {
        if (member != "prev" && member != "img" && member != "imgTiled")
            fail(at, "`u` has no method `" + member + "`; it has `prev(uv)`, `img(i, uv)` and `imgTiled(i, uv)`.");
        next();
        std::vector<E> args = arguments(")");
        E r;
        r.type = vector(Base::Float, 4);
        if (member == "prev") {
            if (args.size() != 1)
                fail(at, "`u.prev` takes one argument: `u.prev(uv)`.");
            r.code = "ovra_prev(" + convert(at, args[0], vector(Base::Float, 2)).code + ")";
        } else {
            if (args.size() != 2)
                fail(at, "`u." + member + "` takes two arguments: `u." + member + "(i, uv)`.");
            if (!args[0].type.isScalar() || args[0].type.base == Base::Bool)
                fail(at, "The picture number of `u." + member + "` is a number.");
            // A float picture number is accepted and cut to an int, so `u.img(1.0, uv)` passes
            // `int(1.0)`.
            r.code = "ovra_" + member + "(" + convert(at, args[0], scalar(Base::Int)).code + ", " +
                     convert(at, args[1], vector(Base::Float, 2)).code + ")";
        }
        return r;
    }
    for (const Member& m : members) {
        if (member == m.name) {
            E r;
            r.type = m.type;
            r.code = m.code;
            return r;
        }
    }
    if (member == "prevTex" || member.rfind("img", 0) == 0)
        fail(at, "Read pictures with `u.img(i, uv)` and the previous frame with `u.prev(uv)`.");
    fail(at, "`u` has no member `" + member + "`.");
}

// Reads up to the closing token and consumes it; the caller has already taken the opening one. A
// trailing comma isn't accepted, because the next assignment() would find no value.
std::vector<E> Translator::arguments(const char* close)
{
    std::vector<E> args;
    while (!is(close)) {
        if (!args.empty())
            expect(",");
        // At the end of the input this expect() must fail, and its message names the missing
        // closing token.
        if (peek().kind == Tok::End)
            expect(close);
        args.push_back(assignment());
    }
    next();
    return args;
}

// An `int`, `uint` or `float` literal, checked to fit its type.
E Translator::number(const Token& at)
{
    E r;
    next();
    if (at.kind == Tok::Float) {
        r.type = scalar(Base::Float);
        r.code = at.text;
        // A float spelled without a point or exponent, such as `3`, would be an int in GLSL, so it
        // becomes `3.0`.
        if (r.code.find_first_of(".eE") == std::string::npos)
            r.code += ".0";
        return r;
    }
    std::string text = at.text;
    bool isUint = !text.empty() && text.back() == 'u';
    if (isUint)
        text.pop_back();
    // strtoull() sets `errno` on overflow but doesn't clear it on success, so an old value would
    // make a good number look too large.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 0);
    bool hex = text.find_first_of("xX") != std::string::npos;
    // Without a `u`, a decimal number must fit a signed int: `2147483647` passes and `2147483648`
    // doesn't. A hex number may fill all 32 bits, so `0xFFFFFFFF` is accepted as an int.
    if (errno != 0 || v > 4294967295ULL || (!isUint && !hex && v > 2147483647ULL))
        fail(at, "The number " + at.text + " doesn't fit an `" + std::string(isUint ? "uint" : "int") + "`.");
    r.type = scalar(isUint ? Base::Uint : Base::Int);
    r.code = isUint ? text + "u" : text;
    r.intLiteral = true;
    // Kept without the suffix, so that convert() can add `.0` or `u` and indexed() can read the
    // value.
    r.literal = text;
    return r;
}

// The order of the tests decides what a name means: type, struct, variable, built-in constant,
// then function. A variable therefore hides a function of the same name, and postfix() refuses the
// `(` after it.
E Translator::primary()
{
    const Token& at = peek();
    E r;
    if (at.kind == Tok::Int || at.kind == Tok::Float)
        return number(at);
    if (at.kind == Tok::Punct && at.text == "(") {
        next();
        E e = expression();
        expect(")");
        e.code = "(" + e.code + ")";
        // Parentheses end the special treatment of literals: `a[(3)]` is clamped instead of
        // checked, and `(3)` used as a float becomes `float((3))`. The assignable mark stays, so
        // `(x) = 1` works.
        e.intLiteral = false;
        return e;
    }
    if (at.kind == Tok::Punct && at.text == "{")
        fail(at, "A value list `{…}` needs its type in front: `float3{…}`.");
    if (at.kind != Tok::Ident)
        fail(at, "Expected a value here, found " + describe(at) + ".");
    refuseKeyword(at);
    // These prefixes have no GLSL counterpart and are skipped: `fast::sin(x)` is read as `sin(x)`.
    if ((at.text == "metal" || at.text == "fast" || at.text == "precise") && is("::", 1)) {
        next();
        next();
        return primary();
    }
    if (at.text == "true" || at.text == "false") {
        next();
        r.type = scalar(Base::Bool);
        r.code = at.text;
        return r;
    }
    if (auto t = builtinTypeNamed(at.text)) {
        next();
        if (is("("))
            return construct(at, *t, false);
        if (is("{"))
            return construct(at, *t, true);
        fail(at, "`" + at.text + "` is a type; write `" + at.text + "(…)` to make a value.");
    }
    if (auto rec = recordNamed(at.text)) {
        next();
        Type t;
        t.base = Base::Record;
        t.record = *rec;
        if (is("(") || is("{"))
            return construct(at, t, is("{"));
        fail(at, "`" + at.text + "` is a type; write `" + at.text + "{…}` to make a value.");
    }
    if (const Var* v = lookup(at.text)) {
        next();
        r.type = v->type;
        r.code = v->glsl;
        // Fields, swizzles and elements inherit this mark, so a const variable is protected in all
        // its parts.
        r.lvalue = !v->isConst && v->type.base != Base::View;
        return r;
    }
    if (const char* value = builtinConstant(at.text)) {
        next();
        r.type = scalar(Base::Float);
        r.code = value;
        return r;
    }
    next();
    if (is("(")) {
        next();
        std::vector<E> args = arguments(")");
        return call(at, at.text, std::move(args));
    }
    if (at.text == "u")
        fail(at, "`u` is only there when the function takes `constant U &u`.");
    fail(at, "`" + at.text + "` isn't declared.");
}

// Makes a value from `type(…)` or `type{…}`, starting at the opening token, which it consumes.
// With no arguments the value is zero.
E Translator::construct(const Token& at, const Type& type, bool braces)
{
    next(); // ( or {
    std::vector<E> args = arguments(braces ? "}" : ")");
    E r;
    r.type = type;
    if (type.base == Base::Void || type.base == Base::View)
        fail(at, "No values of type `" + typeName(type) + "`.");
    if (args.empty()) {
        r.code = zero(type);
        return r;
    }
    if (type.base == Base::Record) {
        const Record& rec = records_[std::size_t(type.record)];
        if (args.size() > rec.fields.size())
            fail(at, "`" + rec.name + "` has " + std::to_string(rec.fields.size()) + " fields; this gives " +
                         std::to_string(args.size()) + " values.");
        r.code = glslType(type) + "(";
        // Values fill the fields in order and the rest become zero: `S{1}` for two float fields
        // gives `e_S(1.0, 0.0)`.
        for (std::size_t i = 0; i < rec.fields.size(); ++i)
            r.code += (i ? ", " : "") + (i < args.size() ? convert(at, args[i], rec.fields[i].type).code : zero(rec.fields[i].type));
        r.code += ")";
        return r;
    }
    // Counts components over all arguments: `float3(xy, 1)` has 2 + 1 = 3, which fits, and a
    // `float2x2` takes 4, be it as four numbers or two vectors.
    int want = type.cols > 0 ? type.cols * type.size : type.size;
    int have = 0;
    for (const E& a : args) {
        if (!a.type.isPlain() && !a.type.isMatrix())
            fail(at, "A `" + typeName(a.type) + "` can't go into a `" + typeName(type) + "`.");
        have += a.type.isMatrix() ? a.type.cols * a.type.size : a.type.size;
    }
    bool single = args.size() == 1;
    bool fits;
    // One scalar also fits a matrix, where GLSL puts it on the diagonal, or a vector, where it is
    // repeated. One matrix may build another of a different size. A scalar accepts a single
    // scalar, so `float(v)` on a vector is refused.
    if (type.cols > 0)
        fits = (single && (have == 1 || args[0].type.isMatrix())) || (have == want && !args[0].type.isMatrix());
    else if (type.size > 1)
        fits = !args[0].type.isMatrix() && ((single && have == 1) || have == want);
    else
        fits = single && args[0].type.isScalar();
    if (!fits)
        fail(at, "A `" + typeName(type) + "` needs " + std::to_string(want) + " components; this gives " + std::to_string(have) + ".");
    if (type.isScalar())
        return convert(at, args[0], type);
    r.code = glslType(type) + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        E a = args[i];
        // Integer literals are rewritten so that `float3(1, 2, 3)` reads `vec3(1.0, 2.0, 3.0)`.
        // Other arguments stay as they are, since GLSL constructors convert their arguments
        // themselves.
        if (a.intLiteral && type.base == Base::Float)
            a = convert(at, a, scalar(Base::Float));
        r.code += (i ? ", " : "") + a.code;
    }
    r.code += ")";
    return r;
}

// Reads a `{…}` list whose type is known from the context, recursing for nested lists. Unlike
// arguments(), the array and struct branches allow a trailing comma.
E Translator::braceList(const Token& at, const Type& type)
{
    if (type.isArray()) {
        expect("{");
        Type elem = type.element();
        std::vector<std::string> items;
        while (!is("}")) {
            if (!items.empty())
                expect(",");
            if (is("}"))
                break; // a trailing comma
            if (peek().kind == Tok::End)
                expect("}");
            if (is("{"))
                items.push_back(braceList(at, elem).code);
            else
                items.push_back(convert(at, assignment(), elem).code);
            if (int(items.size()) > type.array)
                fail(at, "The list holds more than " + std::to_string(type.array) + " values.");
        }
        next();
        E r;
        r.type = type;
        r.code = glslType(type) + "(";
        // Elements that weren't given become zero: a float array of 3 with `{1, 2}` gives
        // `float[3](1.0, 2.0, 0.0)`.
        for (int i = 0; i < type.array; ++i)
            r.code += (i ? ", " : "") + (std::size_t(i) < items.size() ? items[std::size_t(i)] : zero(elem));
        r.code += ")";
        return r;
    }
    if (type.base == Base::Record) {
        const Token& open = expect("{");
        const Record& rec = records_[std::size_t(type.record)];
        std::vector<std::string> items;
        while (!is("}")) {
            if (!items.empty())
                expect(",");
            if (is("}"))
                break;
            if (peek().kind == Tok::End)
                expect("}");
            // Must come before the field lookup below, which uses the number of values read so far
            // as its index and would run past the last field.
            if (items.size() >= rec.fields.size())
                fail(open, "`" + rec.name + "` has " + std::to_string(rec.fields.size()) + " fields; the list gives more.");
            const Type& ft = rec.fields[items.size()].type;
            if (is("{"))
                items.push_back(braceList(at, ft).code);
            else
                items.push_back(convert(at, assignment(), ft).code);
        }
        next();
        E r;
        r.type = type;
        r.code = glslType(type) + "(";
        for (std::size_t i = 0; i < rec.fields.size(); ++i)
            r.code += (i ? ", " : "") + (i < items.size() ? items[i] : zero(rec.fields[i].type));
        r.code += ")";
        return r;
    }
    // The `{` is still unread here, because construct() consumes the opening token itself.
    return construct(at, type, true);
}

E Translator::call(const Token& at, const std::string& name, std::vector<E> args)
{
    // Gives these names a message at the call itself. Other functions that call themselves are
    // caught by checkRecursion() when all input has been read.
    if (name == "effect" || name == "display" || name == "main")
        if (current_ >= 0 && functions_[std::size_t(current_)].name == name)
            fail(at, "`" + name + "` calls itself; recursion isn't allowed.");
    // The author's functions first: an exact match, else one the arguments convert to.
    int found = -1;
    bool named = false;
    // The first pass wants equal types; the second also accepts plain types of equal size, so
    // `f(1)` finds `f(float)`. A scalar isn't spread to reach a vector parameter here. If several
    // functions suit the second pass, the one declared first wins.
    for (int pass = 0; pass < 2 && found < 0; ++pass) {
        for (std::size_t i = 0; i < functions_.size(); ++i) {
            const Function& f = functions_[i];
            if (f.name != name)
                continue;
            named = true;
            if (f.params.size() != args.size())
                continue;
            bool ok = true;
            for (std::size_t k = 0; k < args.size() && ok; ++k) {
                const Type& p = f.params[k];
                const Type& a = args[k].type;
                ok = pass == 0 ? a == p : (a == p || (a.isPlain() && p.isPlain() && a.size == p.size));
            }
            if (ok) {
                found = int(i);
                break;
            }
        }
    }
    if (found >= 0) {
        const Function& f = functions_[std::size_t(found)];
        // Edges use indices instead of names, so one overload calling another isn't mistaken for
        // recursion.
        if (current_ >= 0)
            calls_[current_].insert(found);
        E r;
        r.type = f.result;
        r.code = "e_" + name + "(";
        bool first = true;
        for (std::size_t k = 0; k < args.size(); ++k) {
            // signature() drops this parameter too, so `f(u, x)` is written with `x` alone.
            if (f.params[k].base == Base::View)
                continue;
            r.code += (first ? "" : ", ") + convert(at, args[k], f.params[k]).code;
            first = false;
        }
        r.code += ")";
        return r;
    }
    // Built-ins come after the author's functions, so an author may replace one or add an
    // overload. If neither fits, `named` decides between a message about argument types and one
    // about an unknown name.
    if (auto b = builtin(at, name, args))
        return *b;
    if (named) {
        std::string types;
        for (const E& a : args)
            types += (types.empty() ? "" : ", ") + typeName(a.type);
        fail(at, "No `" + name + "` takes (" + types + ").");
    }
    fail(at, "`" + name + "` isn't a function Ovra knows; define it above its first use.");
}

} // namespace ovra::effect
