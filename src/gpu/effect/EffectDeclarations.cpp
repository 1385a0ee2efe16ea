/*
 * Translates the top level of an effect, its structs and functions in a Metal-like language, into
 * GLSL text gathered in `out_`. run() loops over topLevel(), which hands a struct to structDecl()
 * and a function to function(). typeSpec() turns source words into `Type` values; glslType()
 * spells those for the output and typeName() for error messages. Records and functions are
 * referred to by their index in `records_` and `functions_`, so entries are appended and must not
 * move. Once the input is read, the calls noted in `calls_` are searched for recursion. fail()
 * must not return, since functions with a result end in it.
 */
#include "gpu/effect/EffectTranslation.h"

#include <functional>

namespace ovra::effect {

// Spells a type as the author would write it, for messages: 4 columns of 3 floats give `float4x3`,
// and an array of five 3-int vectors gives `int3[5]`.
std::string Translator::typeName(const Type& t) const
{
    std::string s;
    switch (t.base) {
    case Base::Void: s = "void"; break;
    case Base::Bool: s = "bool"; break;
    case Base::Int: s = "int"; break;
    case Base::Uint: s = "uint"; break;
    case Base::Float: s = "float"; break;
    case Base::Record: s = records_[std::size_t(t.record)].name; break;
    case Base::View: s = "U"; break;
    }
    // A matrix also uses `size`, as its row count, so `cols` is tested first. The other way round,
    // a `float4x3` would be reported as `float3`.
    if (t.cols > 0)
        s += std::to_string(t.cols) + "x" + std::to_string(t.size);
    else if (t.size > 1)
        s += std::to_string(t.size);
    if (t.array > 0)
        s += "[" + std::to_string(t.array) + "]";
    return s;
}

std::string Translator::glslType(const Type& t) const
{
    std::string s;
    if (t.cols > 0) {
        // GLSL also names columns before rows, so the numbers aren't swapped: `float4x3` becomes
        // `mat4x3`, and a square `float3x3` takes the short form `mat3`.
        s = t.cols == t.size ? "mat" + std::to_string(t.cols) : "mat" + std::to_string(t.cols) + "x" + std::to_string(t.size);
    } else if (t.size > 1) {
        const char* prefix = t.base == Base::Bool ? "bvec" : t.base == Base::Int ? "ivec" : t.base == Base::Uint ? "uvec" : "vec";
        s = prefix + std::to_string(t.size);
    } else {
        switch (t.base) {
        case Base::Void: s = "void"; break;
        case Base::Bool: s = "bool"; break;
        case Base::Int: s = "int"; break;
        case Base::Uint: s = "uint"; break;
        case Base::Float: s = "float"; break;
        case Base::Record: s = "e_" + records_[std::size_t(t.record)].name; break;
        case Base::View: s = "U"; break;
        }
    }
    if (t.array > 0)
        s += "[" + std::to_string(t.array) + "]";
    return s;
}

// Builds a zero value as a constructor expression, descending into elements and fields. A struct
// `S` with a float and an `int2` gives `e_S(0.0, ivec2(0))`. construct() and braceList() use it
// for the values an author leaves out.
std::string Translator::zero(const Type& t) const
{
    // Arrays come first because an array of structs has the base `Record` too; testing the base
    // first would produce one struct instead of the whole array.
    if (t.isArray()) {
        std::string s = glslType(t) + "(";
        std::string z = zero(t.element());
        for (int i = 0; i < t.array; ++i)
            s += (i ? ", " : "") + z;
        return s + ")";
    }
    if (t.base == Base::Record) {
        std::string s = glslType(t) + "(";
        const Record& r = records_[std::size_t(t.record)];
        for (std::size_t i = 0; i < r.fields.size(); ++i)
            s += (i ? ", " : "") + zero(r.fields[i].type);
        return s + ")";
    }
    std::string one = t.base == Base::Bool ? "false" : t.base == Base::Int ? "0" : t.base == Base::Uint ? "0u" : "0.0";
    if (t.cols > 0 || t.size > 1)
        return glslType(t) + "(" + one + ")";
    return one;
}

// Gives known but unsupported words a message of their own. Callers run it before they treat a
// word as a type or a name; a word that isn't in the table passes without effect.
void Translator::refuseKeyword(const Token& t)
{
    static const std::map<std::string, std::string> refused = {
        {"template", "No templates; write each function out for the types it takes."},
        {"typename", "No templates; write each function out for the types it takes."},
        {"auto", "No `auto`; write the type out."},
        {"typedef", "No `typedef` or `using`; write the type out."},
        {"using", "No `typedef` or `using`; write the type out."},
        {"namespace", "No namespaces; write functions at the top level."},
        {"class", "No classes; use a plain `struct`."},
        {"operator", "No operator definitions; write a helper function instead."},
        {"while", "No `while` loops; use `for` with a fixed count of 64 or fewer."},
        {"do", "No `do` loops; use `for` with a fixed count of 64 or fewer."},
        {"goto", "No `goto`."},
        {"enum", "No enums; use `int` constants inside the function."},
        {"union", "No unions."},
        {"sizeof", "No `sizeof`."},
        {"new", "No `new` or `delete`: effects have no memory of their own."},
        {"delete", "No `new` or `delete`: effects have no memory of their own."},
        {"this", "No methods; write helper functions that take their values."},
        {"device", "No `device` memory."},
        {"threadgroup", "No `threadgroup` memory."},
        {"extern", "No `extern` declarations."},
        {"asm", "No `asm`."},
    };
    auto it = refused.find(t.text);
    if (it != refused.end())
        fail(t, it->second);
}

std::string Translator::run()
{
    // The outermost scope stays for the whole run; function() pushes its own on top and pops just
    // that one.
    scopes_.emplace_back();
    while (peek().kind != Tok::End)
        topLevel();
    // A prototype leaves `defined` false until its body turns up, which may be much later, so this
    // check has to wait for the end of the input.
    for (const Function& f : functions_)
        if (!f.defined)
            fail(f.line, 1, "`" + f.name + "` is declared but never defined.");
    checkRecursion();
    return out_;
}

void Translator::checkRecursion()
{
    // Depth-first search over the call graph; any cycle is recursion.
    std::vector<int> state(functions_.size(), 0);
    std::function<void(int)> visit = [&](int f) {
        // State 0 is unvisited, 1 is on the current path and 2 is finished. If `a` calls `b` and
        // `b` calls `a`, then `a` is still 1 when the search comes back to it, and that is the
        // cycle. A helper shared by two callers is already 2 the second time and passes.
        state[std::size_t(f)] = 1;
        for (int g : calls_[f]) {
            if (state[std::size_t(g)] == 1)
                fail(functions_[std::size_t(g)].line, 1,
                     "`" + functions_[std::size_t(g)].name + "` calls itself (directly or through other functions); recursion isn't allowed.");
            if (state[std::size_t(g)] == 0)
                visit(g);
        }
        state[std::size_t(f)] = 2;
    };
    for (std::size_t f = 0; f < functions_.size(); ++f)
        if (state[f] == 0)
            visit(int(f));
}

// Takes qualifiers in any order and number, including none. `const` is reported to the caller; the
// address-space and linkage words are dropped, as the generated declarations don't carry them.
Translator::Qualifiers Translator::qualifiers()
{
    Qualifiers q;
    for (;;) {
        if (is("const") || is("constexpr")) {
            q.isConst = true;
            next();
        } else if (is("thread") || is("inline") || is("static") || is("constant")) {
            next();
        } else {
            return q;
        }
    }
}

// Reads a type name without any array size: that stands after the declared name, so callers fill
// in `array` themselves. Records are found only once structDecl() has stored them, so a struct
// must be declared before its first use.
Type Translator::typeSpec()
{
    if (is("metal") && is("::", 1)) {
        next();
        next();
    }
    const Token& t = peek();
    if (t.kind != Tok::Ident)
        fail(t, "Expected a type here, found " + describe(t) + ".");
    refuseKeyword(t);
    if (auto b = builtinTypeNamed(t.text)) {
        next();
        return *b;
    }
    if (auto r = recordNamed(t.text)) {
        next();
        Type ty;
        ty.base = Base::Record;
        ty.record = *r;
        return ty;
    }
    if (t.text == "U") {
        next();
        Type ty;
        ty.base = Base::View;
        return ty;
    }
    if (t.text == "vec" && is("<", 1))
        fail(t, "No templates; write the vector type as `float3`, `int2` and so on.");
    fail(t, "`" + t.text + "` isn't a type Ovra knows.");
}

void Translator::topLevel()
{
    const Token& t = peek();
    refuseKeyword(t);
    if (is("struct")) {
        structDecl();
        return;
    }
    if (is("[") && is("[", 1))
        fail(t, "No attributes (`[[...]]`).");
    if (is("vertex") || is("fragment") || is("kernel"))
        fail(t, "Only write `effect` and helper functions; Ovra adds the shader entry points.");
    if (is(";")) {
        next();
        return;
    }
    qualifiers();
    Type result = typeSpec();
    if (result.base == Base::View)
        fail(t, "`U` is only a parameter (`constant U &u`).");
    const Token& name = peek();
    if (name.kind != Tok::Ident)
        fail(name, "Expected a function name after the type, found " + describe(name) + ".");
    refuseKeyword(name);
    next();
    // A constant such as `const float k = 1.0;` gets this far, because the qualifiers' result is
    // ignored above, and is refused here since no `(` follows its name.
    if (!is("("))
        fail(name, "No file-scope variables (`" + name.text + "`); declare values inside the function that uses them.");
    function(result, name);
}

void Translator::structDecl()
{
    const Token& at = next(); // struct
    const Token& name = peek();
    if (name.kind != Tok::Ident)
        fail(name, "A `struct` needs a name.");
    refuseKeyword(name);
    if (builtinTypeNamed(name.text) || recordNamed(name.text) || name.text == "U")
        fail(name, "`" + name.text + "` is already a type.");
    next();
    expect("{");
    Record r;
    r.name = name.text;
    while (!is("}")) {
        // Without this test an unclosed struct would be reported as a missing type at the end of
        // the input, not at the `struct` that was left open.
        if (peek().kind == Tok::End)
            fail(at, "This `struct` never ends; close it with `};`.");
        Qualifiers q = qualifiers();
        if (q.isConst)
            fail(peek(), "Struct fields can't be `const`.");
        Type ft = typeSpec();
        if (ft.base == Base::View || ft.base == Base::Void)
            fail(peek(), "A struct field can't be of type `" + typeName(ft) + "`.");
        for (;;) {
            const Token& fn = peek();
            if (fn.kind != Tok::Ident)
                fail(fn, "Expected a field name, found " + describe(fn) + ".");
            refuseKeyword(fn);
            next();
            if (is("("))
                fail(fn, "No methods; write helper functions that take the struct.");
            // Each name starts from a fresh copy of the type, so in `float a[2], b;` the array
            // size stays with `a`.
            Type ty = ft;
            if (accept("["))
                ty.array = arraySize("An array's size must be a number.");
            for (const Field& f : r.fields)
                if (f.name == fn.text)
                    fail(fn, "The field `" + fn.text + "` is declared twice.");
            checkSize(fn, ty);
            r.fields.push_back({fn.text, ty});
            if (!accept(","))
                break;
        }
        if (is("="))
            fail(peek(), "No default values for struct fields.");
        expect(";");
    }
    next();
    expect(";");
    if (r.fields.empty())
        fail(name, "A struct needs at least one field.");
    // The record is stored after its fields are read, so a struct can't contain itself: typeSpec()
    // doesn't know its name yet. zero() relies on this to come to an end.
    records_.push_back(r);
    std::string s = lineMark(name) + "struct e_" + r.name + " {\n";
    for (const Field& f : r.fields) {
        Type e = f.type.element();
        s += glslType(e) + " e_" + f.name + (f.type.isArray() ? "[" + std::to_string(f.type.array) + "]" : "") + ";\n";
    }
    out_ += s + "};\n";
}

std::vector<Translator::Param> Translator::parameters()
{
    expect("(");
    std::vector<Param> params;
    // `(void)` means an empty list. A `void` followed by anything else falls through to the
    // refusal in the loop.
    if (is("void") && is(")", 1))
        next();
    while (!is(")")) {
        if (!params.empty())
            expect(",");
        qualifiers();
        Type ty = typeSpec();
        qualifiers();
        if (ty.base == Base::Void)
            fail(peek(), "A parameter can't be `void`.");
        if (is("&")) {
            if (ty.base != Base::View)
                fail(peek(), "No output arguments (`&`): return a value instead.");
            next();
        } else if (is("*")) {
            fail(peek(), "No pointers.");
        }
        const Token& pn = peek();
        if (pn.kind != Tok::Ident)
            fail(pn, "Expected a parameter name, found " + describe(pn) + ".");
        refuseKeyword(pn);
        next();
        if (accept("["))
            ty.array = arraySize("An array's size must be a number.");
        if (is("="))
            fail(peek(), "No default arguments.");
        checkSize(pn, ty);
        params.push_back({ty, pn.text, pn});
    }
    next(); // )
    return params;
}

// Finds or adds the entry for a name with exactly these parameter types. A prototype and its body
// therefore share one index, while `f(float)` and `f(float2)` get two and may call one another
// without counting as recursion.
int Translator::functionIndex(const Type& result, const Token& name, const std::vector<Type>& types)
{
    int index = -1;
    for (std::size_t i = 0; i < functions_.size(); ++i) {
        if (functions_[i].name == name.text && functions_[i].params == types) {
            if (!(functions_[i].result == result))
                fail(name, "`" + name.text + "` is declared again with another result type.");
            index = int(i);
        }
    }
    if (index < 0) {
        functions_.push_back({name.text, result, types, false, name.line});
        index = int(functions_.size()) - 1;
    }
    return index;
}

// Leaves out the `U` parameter, because viewMember() reads the uniforms from the global `ub`.
// `float f(constant U &u, float a[2])` becomes `float e_f(float e_a[2])`. call() has to skip the
// same arguments, or the two would disagree.
std::string Translator::signature(const Type& result, const Token& name, const std::vector<Param>& params) const
{
    std::string signature = glslType(result) + " e_" + name.text + "(";
    bool first = true;
    for (const Param& p : params) {
        if (p.type.base == Base::View)
            continue;
        signature += (first ? "" : ", ") + glslType(p.type.element()) + " e_" + p.name +
                     (p.type.isArray() ? "[" + std::to_string(p.type.array) + "]" : "");
        first = false;
    }
    return signature + ")";
}

void Translator::function(Type result, const Token& name)
{
    std::vector<Param> params = parameters();
    if (is("const"))
        fail(peek(), "No methods; write helper functions.");

    std::vector<Type> types;
    for (const Param& p : params)
        types.push_back(p.type);
    if (name.text == "effect" || name.text == "display") {
        std::vector<Type> want = {vector(Base::Float, 2), vector(Base::Float, 2), scalar(Base::Float), Type{Base::View}};
        if (!(result == vector(Base::Float, 4)) || types != want)
            fail(name, "Write `float4 " + name.text + "(float2 uv, float2 p, float t, constant U &u)`.");
    }
    if (name.text == "main")
        fail(name, "Only write `effect` and helper functions; Ovra adds the shader entry points.");

    // Registered before the body is read, so that a call to the function from inside itself
    // resolves and checkRecursion() can report it.
    int index = functionIndex(result, name, types);
    std::string head = signature(result, name, params);
    if (accept(";")) {
        out_ += lineMark(name) + head + ";\n";
        return;
    }
    if (!is("{"))
        fail(peek(), "Expected the function's body `{ … }` after its parameters.");
    if (functions_[std::size_t(index)].defined)
        fail(name, "`" + name.text + "` is defined twice.");
    functions_[std::size_t(index)].defined = true;
    if (name.text == "display")
        hasDisplay = true;
    if (name.text == "effect")
        hasEffect = true;

    current_ = index;
    result_ = result;
    scopes_.emplace_back();
    // Parameters aren't marked const, so the body may assign to its own copies. The view gets
    // empty GLSL text since it has no counterpart in the output; its members are spelled out by
    // viewMember().
    for (const Param& p : params)
        declare(p.at, p.name, Var{p.type, false, p.type.base == Base::View ? "" : "e_" + p.name});
    head = lineMark(name) + head + "\n";
    std::string b = block(false);
    scopes_.pop_back();
    // -1 stands for being outside any function; call() tests for it before it records an edge.
    current_ = -1;
    out_ += head + b;
}

} // namespace ovra::effect
