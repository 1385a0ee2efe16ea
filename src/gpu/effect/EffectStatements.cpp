/*
 * Turns the statements of a Metal-style shader function into GLSL text by recursive descent,
 * checking and emitting in one pass over the tokens. `statement` picks a case from the next token
 * and hands blocks, loops, switches and declarations to their own methods, which call back into it
 * for nested code. They share the token cursor, the stack of scopes and the counts of open loops
 * and switches, so whatever one of them pushes or increments must be undone before it returns.
 * After a failed check, the code relies on `fail` not returning.
 */
#include "gpu/effect/EffectTranslation.h"

#include <cerrno>

namespace ovra::effect {

// ---------------------------------------------------------------------------------------------
// Statements

std::string Translator::block(bool newScope)
{
    const Token& open = expect("{");
    // Paired with the `--depth_` near the end. A nested `{…}` passes through here and through
    // `statement`, so it enters twice and leaves twice.
    enter(open);
    if (newScope)
        scopes_.emplace_back();
    std::string s = "{\n";
    while (!is("}")) {
        if (peek().kind == Tok::End)
            fail(open, "This block never ends; close it with `}`.");
        s += statement();
    }
    next();
    if (newScope)
        scopes_.pop_back();
    --depth_;
    return s + "}\n";
}

std::string Translator::body()
{
    if (is("{"))
        return block(true);
    // A body without braces still gets a scope and braces of its own. One source statement can
    // become several in GLSL, as `int a = 1, b = 2;` does, and without the braces only the first
    // would belong to the `if` or loop.
    scopes_.emplace_back();
    std::string s = "{\n" + statement() + "}\n";
    scopes_.pop_back();
    return s;
}

std::string Translator::statement()
{
    const Token& at = peek();
    enter(at);
    std::string mark = lineMark(at);
    std::string s;
    refuseKeyword(at);
    if (is("{")) {
        s = block(true);
    } else if (is(";")) {
        next();
        s = ";\n";
    } else if (is("if")) {
        next();
        expect("(");
        E c = condition(at, expression());
        expect(")");
        s = "if (" + c.code + ")\n" + body();
        if (accept("else"))
            s += "else\n" + body();
    } else if (is("for")) {
        next();
        s = forLoop(at);
    } else if (is("switch")) {
        next();
        s = switchStatement(at);
    } else if (is("break")) {
        next();
        // Either count will do here, while `continue` looks at loops alone: inside a `switch` it
        // needs a loop further out.
        if (loops_ == 0 && switches_ == 0)
            fail(at, "`break` is only allowed inside a loop or `switch`.");
        expect(";");
        s = "break;\n";
    } else if (is("continue")) {
        next();
        if (loops_ == 0)
            fail(at, "`continue` is only allowed inside a loop.");
        expect(";");
        s = "continue;\n";
    } else if (is("return")) {
        next();
        if (accept(";")) {
            if (result_.base != Base::Void)
                fail(at, "This function must return a `" + typeName(result_) + "`.");
            s = "return;\n";
        } else {
            if (result_.base == Base::Void)
                fail(at, "A `void` function returns no value.");
            E v = convert(at, expression(), result_);
            expect(";");
            s = "return " + v.code + ";\n";
        }
    } else if (is("discard_fragment")) {
        next();
        expect("(");
        expect(")");
        expect(";");
        s = "discard;\n";
    } else if (is("case") || is("default")) {
        // `switchStatement` takes its own labels before calling `statement`, so a label that gets
        // here is outside any `switch` or buried in a nested statement of one.
        fail(at, "`" + at.text + "` belongs inside a `switch`.");
    } else if (is("struct")) {
        fail(at, "Declare structs at the top level, outside functions.");
    } else if (is("else")) {
        fail(at, "`else` without an `if`.");
    } else if (is("const") || is("constexpr") || is("thread") || is("static") || (startsType() && peek(1).kind == Tok::Ident) ||
               (is("metal") && is("::", 1) && startsType(2) && peek(3).kind == Tok::Ident)) {
        // The name after the type tells a declaration from an expression: `float3 c` comes here,
        // while `float3(1.0)` has `(` in second place and falls through to the expression case.
        s = declaration(false);
    } else {
        E e = expression();
        expect(";");
        s = e.code + ";\n";
    }
    --depth_;
    return mark + s;
}

// The number of top-level elements of the `{…}` list ahead, counted without taking it.
int Translator::listLength()
{
    // Pure lookahead: the cursor is put back before returning, so `braceList` can then parse the
    // same list from its `{`.
    std::size_t save = pos_;
    next();
    int n = 0, level = 0;
    bool any = false;
    while (peek().kind != Tok::End) {
        if (is("{") || is("(") || is("["))
            ++level;
        else if (is("}") || is(")") || is("]")) {
            // A closing bracket at level 0 is the list's own `}`.
            if (level == 0)
                break;
            --level;
        } else if (is(",") && level == 0) {
            ++n;
            next();
            // Cleared at each separator so that a trailing comma adds no element. `{1, f(2, 3),}`
            // gives 2: the comma inside the call is at level 1, and nothing follows the last one.
            // `{}` gives 0, which the caller refuses.
            any = false;
            continue;
        }
        any = true;
        next();
    }
    pos_ = save;
    return n + (any ? 1 : 0);
}

std::string Translator::declaration(bool forInit)
{
    const Token& at = peek();
    Qualifiers q = qualifiers();
    if (is("struct"))
        fail(peek(), "Declare structs at the top level, outside functions.");
    Type base = typeSpec();
    if (base.base == Base::View)
        fail(at, "`U` is only a parameter (`constant U &u`).");
    if (base.base == Base::Void)
        fail(at, "A variable can't be `void`.");
    std::string s;
    // Each declarator becomes a GLSL statement of its own, since array size and initializer vary
    // per name: `float a = 1.0, b[2]` gives one line for `e_a` and one for `e_b[2]`.
    for (;;) {
        const Token& name = peek();
        if (name.kind != Tok::Ident)
            fail(name, "Expected a variable name, found " + describe(name) + ".");
        refuseKeyword(name);
        if (builtinTypeNamed(name.text) || recordNamed(name.text))
            fail(name, "`" + name.text + "` is a type, not a variable name.");
        next();
        if (is("("))
            fail(name, "Functions can't be declared inside functions.");
        Type ty = base;
        bool openSize = false;
        if (accept("[")) {
            if (accept("]")) {
                openSize = true;
            } else {
                ty.array = arraySize("An array's size must be a number written out (local arrays of literal size).");
            }
            if (accept("["))
                fail(name, "No arrays of arrays; use a struct or a longer array.");
        }
        checkSize(name, ty);
        std::optional<E> init;
        if (accept("=")) {
            if (is("{")) {
                if (openSize) {
                    int n = listLength();
                    if (n <= 0 || n > 4096)
                        fail(name, "An array holds 1 to 4096 elements.");
                    ty.array = n;
                    // The earlier check ran before the length was known, so the size is checked
                    // again with the counted one.
                    checkSize(name, ty);
                }
                init = braceList(name, ty);
            } else {
                if (openSize)
                    fail(name, "An array of open size needs a list of values (`= {…}`).");
                // Parses an assignment, not a full expression, so that a following comma is left
                // to start the next variable.
                init = convert(name, assignment(), ty);
            }
        } else if (is("{")) {
            if (openSize)
                fail(name, "An array of open size needs a list of values (`= {…}`).");
            init = braceList(name, ty);
        } else if (openSize) {
            fail(name, "An array of open size needs a list of values (`= {…}`).");
        } else if (q.isConst) {
            fail(name, "A `const` value needs a value (`= …`).");
        }
        // Declared only after its initializer is parsed, so in `int x = x;` the right-hand `x`
        // can't find the new variable.
        declare(name, name.text, Var{ty, q.isConst, "e_" + name.text});
        s += glslType(ty.element()) + " e_" + name.text + (ty.isArray() ? "[" + std::to_string(ty.array) + "]" : "");
        if (init)
            s += " = " + init->code;
        s += ";\n";
        if (!accept(","))
            break;
    }
    (void)forInit;
    expect(";");
    return s;
}

std::string Translator::forLoop(const Token& at)
{
    expect("(");
    // Holds the loop variables, which last through condition, step and body; the outer braces in
    // the emitted text confine them the same way.
    scopes_.emplace_back();
    std::string init;
    if (accept(";")) {
    } else if (is("const") || is("constexpr") || is("thread") || (startsType() && peek(1).kind == Tok::Ident)) {
        init = declaration(true);
    } else {
        E e = expression();
        expect(";");
        init = e.code + ";\n";
    }
    // The declared count: `name < N` or `name <= N` (N + 1); otherwise 64, as the lint allows.
    long count = 64;
    // Looks ahead without taking anything; the condition is still parsed in full below. The `;` in
    // fourth place makes sure the comparison is the whole condition, so `i < 8 && go` keeps the
    // default.
    if (peek().kind == Tok::Ident && (is("<", 1) || is("<=", 1)) && peek(2).kind == Tok::Int && is(";", 3)) {
        std::string digits = peek(2).text;
        if (!digits.empty() && digits.back() == 'u')
            digits.pop_back();
        errno = 0;
        long long v = std::strtoll(digits.c_str(), nullptr, 0);
        // `i < 8` gives 8 and `i <= 8` gives 9. A literal above 64 leaves the count at 64.
        if (errno == 0 && v >= 0 && v <= 64)
            count = long(v) + (is("<=", 1) ? 1 : 0);
    }
    std::string cond = "true";
    if (!is(";"))
        cond = condition(at, expression()).code;
    expect(";");
    std::string step;
    while (!is(")")) {
        if (!step.empty())
            expect(",");
        E e = expression();
        step += (step.empty() ? "" : ", ") + e.code;
    }
    next();
    // A fresh number per loop keeps nested counters apart, and the `o_k` prefix can't meet a
    // declared variable, which is written with `e_`.
    std::string k = "o_k" + std::to_string(++counters_);
    ++loops_;
    std::string b = body();
    --loops_;
    scopes_.pop_back();
    // The initializer goes before the `for` because it may be several statements and the header's
    // own slot holds the counter. The loop runs while both the count and the source condition
    // hold. The step stays in the header so that `continue` still performs it.
    return "{\n" + init + "for (int " + k + " = 0; " + k + " < " + std::to_string(count) + " && (" + cond + "); ++" + k +
           (step.empty() ? "" : ", " + step) + ")\n" + b + "}\n";
}

std::string Translator::switchStatement(const Token& at)
{
    expect("(");
    E v = expression();
    expect(")");
    if (!v.type.isScalar() || !v.type.isInteger())
        fail(at, "`switch` takes an `int` or `uint`; this is a `" + typeName(v.type) + "`.");
    const Token& open = expect("{");
    // One scope serves all the labels, so a name declared under one `case` stays visible under the
    // next.
    scopes_.emplace_back();
    ++switches_;
    std::string s = "switch (" + v.code + ") {\n";
    std::set<long long> seen;
    bool labelLast = false;
    bool any = false;
    while (!is("}")) {
        const Token& t = peek();
        if (t.kind == Tok::End)
            fail(open, "This `switch` never ends; close it with `}`.");
        if (is("case")) {
            next();
            bool negative = accept("-");
            const Token& n = peek();
            if (n.kind != Tok::Int)
                fail(n, "A `case` takes a whole number written out.");
            next();
            expect(":");
            std::string digits = n.text;
            if (!digits.empty() && digits.back() == 'u')
                digits.pop_back();
            // Base 0 also reads hexadecimal, so `16` and `0x10` count as duplicates. A literal too
            // large for `long long` saturates and is then caught by the range check.
            long long value = std::strtoll(digits.c_str(), nullptr, 0) * (negative ? -1 : 1);
            // A first range wide enough for both `int` and `uint`; the branches below narrow it to
            // the type of the switched value.
            if (value > 4294967295LL || value < -2147483648LL)
                fail(n, "This `case` number doesn't fit an `int`.");
            if (!seen.insert(value).second)
                fail(n, "`case " + std::to_string(value) + "` appears twice.");
            if (v.type.base == Base::Uint) {
                if (value < 0)
                    fail(n, "A `uint` switch can't have a negative `case`.");
                s += "case " + std::to_string(value) + "u:\n";
            } else {
                if (value > 2147483647LL)
                    fail(n, "This `case` number doesn't fit an `int`.");
                s += "case " + std::to_string(value) + ":\n";
            }
            labelLast = true;
            any = true;
        } else if (is("default")) {
            next();
            expect(":");
            // `INT64_MIN` stands for `default` in the set. Case values are at least -2147483648,
            // so none can collide with it.
            if (seen.count(INT64_MIN))
                fail(t, "`default` appears twice.");
            seen.insert(INT64_MIN);
            s += "default:\n";
            labelLast = true;
            any = true;
        } else {
            if (!any)
                fail(t, "A `switch` body starts with a `case` label.");
            s += statement();
            labelLast = false;
        }
    }
    next();
    // GLSL doesn't allow a label with no statement before the closing brace, so a trailing label
    // gets a `break`.
    if (labelLast)
        s += "break;\n";
    --switches_;
    scopes_.pop_back();
    return s + "}\n";
}

} // namespace ovra::effect
