#include "gpu/EffectTranslator.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ovra {

namespace {

// ---------------------------------------------------------------------------------------------
// Tokens

enum class Tok { End, Ident, Int, Float, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;
    int line = 1;
    int col = 1;
};

struct Failure {
    std::string message;
};

[[noreturn]] void fail(int line, int col, const std::string& text)
{
    throw Failure{"effect:" + std::to_string(line) + ":" + std::to_string(col) + ": error: " + text};
}

[[noreturn]] void fail(const Token& at, const std::string& text)
{
    fail(at.line, at.col, text);
}

bool identStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool identPart(char c)
{
    return identStart(c) || (c >= '0' && c <= '9');
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

bool hexDigit(char c)
{
    return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> out;
    out.reserve(s.size() / 3 + 1);
    int line = 1;
    int col = 1;
    std::size_t i = 0;
    auto advance = [&](std::size_t n) {
        for (std::size_t k = 0; k < n && i < s.size(); ++k, ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '\n') {
                ++line;
                col = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++col; // columns count code points
            }
        }
    };
    static const char* longPuncts[] = {"<<=", ">>=", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||",
                                       "+=",  "-=",  "*=", "/=", "%=", "&=", "|=", "^=", "::"};
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            advance(1);
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                advance(1);
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            int l = line, cl = col;
            std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos)
                fail(l, cl, "This comment never ends; close it with `*/`.");
            advance(end + 2 - i);
            continue;
        }
        Token t;
        t.line = line;
        t.col = col;
        if (identStart(c)) {
            std::size_t j = i;
            while (j < s.size() && identPart(s[j]))
                ++j;
            t.kind = Tok::Ident;
            t.text = std::string(s.substr(i, j - i));
            advance(j - i);
            out.push_back(std::move(t));
            continue;
        }
        if (digit(c) || (c == '.' && i + 1 < s.size() && digit(s[i + 1]))) {
            std::size_t j = i;
            bool isFloat = false;
            if (c == '0' && j + 1 < s.size() && (s[j + 1] == 'x' || s[j + 1] == 'X')) {
                j += 2;
                std::size_t start = j;
                while (j < s.size() && hexDigit(s[j]))
                    ++j;
                if (j == start)
                    fail(line, col, "A hexadecimal number needs digits after `0x`.");
            } else {
                while (j < s.size() && digit(s[j]))
                    ++j;
                if (j < s.size() && s[j] == '.') {
                    isFloat = true;
                    ++j;
                    while (j < s.size() && digit(s[j]))
                        ++j;
                }
                if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
                    std::size_t k = j + 1;
                    if (k < s.size() && (s[k] == '+' || s[k] == '-'))
                        ++k;
                    if (k < s.size() && digit(s[k])) {
                        isFloat = true;
                        j = k;
                        while (j < s.size() && digit(s[j]))
                            ++j;
                    }
                }
            }
            std::string text(s.substr(i, j - i));
            if (j < s.size() && (s[j] == 'f' || s[j] == 'F' || s[j] == 'h' || s[j] == 'H') &&
                text.find_first_of("xX") == std::string::npos) {
                isFloat = true;
                ++j;
            } else if (!isFloat && j < s.size() && (s[j] == 'u' || s[j] == 'U')) {
                text += 'u';
                ++j;
            }
            if (j < s.size() && (identPart(s[j]) || s[j] == '.'))
                fail(line, col, "`" + std::string(s.substr(i, j + 1 - i)) + "` isn't a number.");
            t.kind = isFloat ? Tok::Float : Tok::Int;
            t.text = text;
            advance(j - i);
            out.push_back(std::move(t));
            continue;
        }
        bool matched = false;
        for (const char* p : longPuncts) {
            std::size_t n = std::char_traits<char>::length(p);
            if (s.substr(i, n) == p) {
                t.kind = Tok::Punct;
                t.text = p;
                advance(n);
                out.push_back(std::move(t));
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (std::string_view("+-*/%<>=!~&|^?:;,.()[]{}").find(c) != std::string_view::npos) {
            t.kind = Tok::Punct;
            t.text = std::string(1, c);
            advance(1);
            out.push_back(std::move(t));
            continue;
        }
        if (c == '"' || c == '\'')
            fail(line, col, "No strings or characters; effects work with numbers only.");
        if (c == '#')
            fail(line, col, "No preprocessor lines (`#include`, `#define`, `#pragma`).");
        fail(line, col, "Unexpected character in the effect.");
    }
    Token end;
    end.line = line;
    end.col = col;
    out.push_back(end);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Types

enum class Base : std::uint8_t { Void, Bool, Int, Uint, Float, Record, View };

struct Type {
    Base base = Base::Void;
    int size = 1;   // vector components, or a matrix's rows
    int cols = 0;   // matrix columns; 0 for no matrix
    int array = 0;  // array length; 0 for no array
    int record = -1;

    bool operator==(const Type&) const = default;
    bool isArray() const { return array > 0; }
    bool isMatrix() const { return cols > 0 && !isArray(); }
    bool isPlain() const // scalar or vector of bool, int, uint or float
    {
        return !isArray() && cols == 0 && (base == Base::Bool || base == Base::Int || base == Base::Uint || base == Base::Float);
    }
    bool isScalar() const { return isPlain() && size == 1; }
    bool isVector() const { return isPlain() && size > 1; }
    bool isNumeric() const { return isPlain() && base != Base::Bool; }
    bool isInteger() const { return isPlain() && (base == Base::Int || base == Base::Uint); }
    Type element() const
    {
        Type t = *this;
        t.array = 0;
        return t;
    }
};

Type scalar(Base b)
{
    Type t;
    t.base = b;
    return t;
}

Type vector(Base b, int n)
{
    Type t;
    t.base = b;
    t.size = n;
    return t;
}

Type matrix(int cols, int rows)
{
    Type t;
    t.base = Base::Float;
    t.size = rows;
    t.cols = cols;
    return t;
}

struct Field {
    std::string name;
    Type type;
};

struct Record {
    std::string name;
    std::vector<Field> fields;
};

struct Function {
    std::string name;
    Type result;
    std::vector<Type> params;
    bool defined = false;
    int line = 0;
};

struct Var {
    Type type;
    bool isConst = false;
    std::string glsl;
};

// A translated expression.
struct E {
    std::string code;
    Type type;
    bool lvalue = false;
    bool intLiteral = false; // a decimal or hexadecimal literal without a sign
    std::string literal;     // its text without a suffix
};

std::optional<Type> builtinTypeNamed(const std::string& n)
{
    static const std::unordered_map<std::string, Type> table = [] {
        std::unordered_map<std::string, Type> m;
        m["void"] = scalar(Base::Void);
        m["bool"] = scalar(Base::Bool);
        m["int"] = scalar(Base::Int);
        m["uint"] = scalar(Base::Uint);
        m["float"] = scalar(Base::Float);
        m["half"] = scalar(Base::Float);
        for (int n = 2; n <= 4; ++n) {
            std::string k = std::to_string(n);
            m["float" + k] = vector(Base::Float, n);
            m["half" + k] = vector(Base::Float, n);
            m["int" + k] = vector(Base::Int, n);
            m["uint" + k] = vector(Base::Uint, n);
            m["bool" + k] = vector(Base::Bool, n);
            for (int r = 2; r <= 4; ++r) {
                std::string kr = k + "x" + std::to_string(r);
                m["float" + kr] = matrix(n, r);
                m["half" + kr] = matrix(n, r);
            }
        }
        return m;
    }();
    auto it = table.find(n);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

struct Constant {
    const char* name;
    const char* value;
};

const Constant constants[] = {
    {"M_PI_F", "3.14159265358979"},  {"M_PI_H", "3.14159265358979"},   {"M_PI_2_F", "1.57079632679490"},
    {"M_PI_2_H", "1.57079632679490"}, {"M_PI_4_F", "0.785398163397448"}, {"M_1_PI_F", "0.318309886183791"},
    {"M_2_PI_F", "0.636619772367581"}, {"M_E_F", "2.71828182845905"},    {"M_SQRT2_F", "1.41421356237310"},
    {"M_SQRT1_2_F", "0.707106781186548"}, {"FLT_MAX", "3.40282347e38"}, {"FLT_EPSILON", "1.1920929e-7"},
};

// ---------------------------------------------------------------------------------------------
// The translator: parses, checks and emits in one pass (an expression's type follows from its
// parts, and MSL declares before use).

class Translator {
public:
    explicit Translator(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::string run();
    bool hasDisplay = false;
    bool hasEffect = false;

private:
    std::vector<Token> t_;
    std::size_t pos_ = 0;
    std::string out_;
    std::vector<Record> records_;
    std::vector<Function> functions_;
    std::vector<std::unordered_map<std::string, Var>> scopes_;
    std::map<int, std::set<int>> calls_;
    int current_ = -1; // function being defined
    Type result_;
    int loops_ = 0;
    int switches_ = 0;
    int depth_ = 0;
    int counters_ = 0;
    int lastLine_ = -1;

    // Tokens
    const Token& peek(std::size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
    const Token& next()
    {
        const Token& t = t_[pos_];
        if (pos_ + 1 < t_.size())
            ++pos_;
        return t;
    }
    bool is(const char* text, std::size_t ahead = 0) const
    {
        const Token& t = peek(ahead);
        return (t.kind == Tok::Punct || t.kind == Tok::Ident) && !t.text.empty() && t.text[0] == text[0] && t.text == text;
    }
    bool accept(const char* text)
    {
        if (!is(text))
            return false;
        next();
        return true;
    }
    const Token& expect(const char* text)
    {
        if (!is(text)) {
            const Token& t = peek();
            fail(t, "Expected `" + std::string(text) + "` here, found " + describe(t) + ".");
        }
        return next();
    }
    // The element count of `[N]` after its `[`, through the `]`.
    int arraySize(const char* notANumber)
    {
        const Token& n = peek();
        if (n.kind != Tok::Int)
            fail(n, notANumber);
        next();
        long v = std::strtol(n.text.c_str(), nullptr, 0);
        if (v <= 0 || v > 4096)
            fail(n, "An array holds 1 to 4096 elements.");
        expect("]");
        return int(v);
    }
    static std::string describe(const Token& t)
    {
        if (t.kind == Tok::End)
            return "the end of the effect";
        return "`" + t.text + "`";
    }
    std::string lineMark(const Token& at)
    {
        if (at.line == lastLine_)
            return {};
        lastLine_ = at.line;
        return "#line " + std::to_string(at.line) + " 1\n";
    }
    void enter(const Token& at)
    {
        if (++depth_ > 96)
            fail(at, "The effect nests too deeply; split it into helper functions.");
    }

    // Names
    std::string typeName(const Type& t) const;
    std::string glslType(const Type& t) const;
    std::string zero(const Type& t) const;
    std::optional<int> recordNamed(const std::string& n) const
    {
        for (std::size_t i = 0; i < records_.size(); ++i)
            if (records_[i].name == n)
                return int(i);
        return std::nullopt;
    }
    bool startsType(std::size_t ahead = 0) const
    {
        const Token& t = peek(ahead);
        if (t.kind != Tok::Ident)
            return false;
        if (t.text == "metal" && is("::", ahead + 1))
            return startsType(ahead + 2);
        return builtinTypeNamed(t.text) || recordNamed(t.text) || t.text == "U";
    }
    const Var* lookup(const std::string& n) const
    {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            auto f = it->find(n);
            if (f != it->end())
                return &f->second;
        }
        return nullptr;
    }
    void declare(const Token& at, const std::string& name, Var v)
    {
        if (scopes_.back().count(name))
            fail(at, "`" + name + "` is declared twice in the same block.");
        scopes_.back()[name] = std::move(v);
    }

    // Top level
    void topLevel();
    void structDecl();
    void function(Type result, const Token& name);
    struct Qualifiers {
        bool isConst = false;
    };
    Qualifiers qualifiers();
    Type typeSpec();
    void refuseKeyword(const Token& t);

    // Statements
    std::string statement();
    std::string block(bool newScope);
    std::string body(); // a sub-statement, always braced in the output
    std::string declaration(bool forInit);
    std::string forLoop(const Token& at);
    std::string switchStatement(const Token& at);

    // Expressions
    E expression();
    E assignment();
    E ternary();
    E binary(int minPrec);
    E unary();
    E postfix(E e);
    E primary();
    E construct(const Token& at, const Type& type, bool braces);
    E braceList(const Token& at, const Type& type);
    std::vector<E> arguments(const char* close);
    E call(const Token& at, const std::string& name, std::vector<E> args);
    std::optional<E> builtin(const Token& at, const std::string& name, std::vector<E>& args);
    E viewMember(const Token& at, const std::string& member);
    E combine(const Token& at, const std::string& op, E a, E b);

    // Conversions
    E convert(const Token& at, E e, const Type& to) const;
    E convertBase(const Token& at, E e, Base base) const;
    Type common(const Token& at, const std::string& op, const Type& a, const Type& b) const;
    E condition(const Token& at, E e) const;
    void checkRecursion();
    long components(const Type& t) const
    {
        long n = t.base == Base::Record ? 0 : (t.cols > 0 ? t.cols * t.size : t.size);
        if (t.base == Base::Record)
            for (const Field& f : records_[std::size_t(t.record)].fields)
                n += components(f.type);
        return t.isArray() ? n * t.array : n;
    }
    void checkSize(const Token& at, const Type& t) const
    {
        if (components(t) > 4096)
            fail(at, "A value of type `" + typeName(t) + "` holds more than 4096 numbers; keep arrays and structs smaller.");
    }
};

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

std::string Translator::zero(const Type& t) const
{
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
    scopes_.emplace_back();
    while (peek().kind != Tok::End)
        topLevel();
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
    records_.push_back(r);
    std::string s = lineMark(name) + "struct e_" + r.name + " {\n";
    for (const Field& f : r.fields) {
        Type e = f.type.element();
        s += glslType(e) + " e_" + f.name + (f.type.isArray() ? "[" + std::to_string(f.type.array) + "]" : "") + ";\n";
    }
    out_ += s + "};\n";
}

void Translator::function(Type result, const Token& name)
{
    expect("(");
    struct Param {
        Type type;
        std::string name;
        Token at;
    };
    std::vector<Param> params;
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

    std::string signature = glslType(result) + " e_" + name.text + "(";
    bool first = true;
    for (const Param& p : params) {
        if (p.type.base == Base::View)
            continue;
        signature += (first ? "" : ", ") + glslType(p.type.element()) + " e_" + p.name +
                     (p.type.isArray() ? "[" + std::to_string(p.type.array) + "]" : "");
        first = false;
    }
    signature += ")";

    if (accept(";")) {
        out_ += lineMark(name) + signature + ";\n";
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
    for (const Param& p : params)
        declare(p.at, p.name, Var{p.type, false, p.type.base == Base::View ? "" : "e_" + p.name});
    std::string head = lineMark(name) + signature + "\n";
    std::string b = block(false);
    scopes_.pop_back();
    current_ = -1;
    out_ += head + b;
}

// ---------------------------------------------------------------------------------------------
// Statements

std::string Translator::block(bool newScope)
{
    const Token& open = expect("{");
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
        fail(at, "`" + at.text + "` belongs inside a `switch`.");
    } else if (is("struct")) {
        fail(at, "Declare structs at the top level, outside functions.");
    } else if (is("else")) {
        fail(at, "`else` without an `if`.");
    } else if (is("const") || is("constexpr") || is("thread") || is("static") || (startsType() && peek(1).kind == Tok::Ident) ||
               (is("metal") && is("::", 1) && startsType(2) && peek(3).kind == Tok::Ident)) {
        s = declaration(false);
    } else {
        E e = expression();
        expect(";");
        s = e.code + ";\n";
    }
    --depth_;
    return mark + s;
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
                    // Count the list's top-level elements first.
                    std::size_t save = pos_;
                    next();
                    int n = 0, level = 0;
                    bool any = false;
                    while (peek().kind != Tok::End) {
                        if (is("{") || is("(") || is("["))
                            ++level;
                        else if (is("}") || is(")") || is("]")) {
                            if (level == 0)
                                break;
                            --level;
                        } else if (is(",") && level == 0) {
                            ++n;
                            next();
                            any = false;
                            continue;
                        }
                        any = true;
                        next();
                    }
                    n += any ? 1 : 0;
                    pos_ = save;
                    if (n <= 0 || n > 4096)
                        fail(name, "An array holds 1 to 4096 elements.");
                    ty.array = n;
                    checkSize(name, ty);
                }
                init = braceList(name, ty);
            } else {
                if (openSize)
                    fail(name, "An array of open size needs a list of values (`= {…}`).");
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
    if (peek().kind == Tok::Ident && (is("<", 1) || is("<=", 1)) && peek(2).kind == Tok::Int && is(";", 3)) {
        std::string digits = peek(2).text;
        if (!digits.empty() && digits.back() == 'u')
            digits.pop_back();
        errno = 0;
        long long v = std::strtoll(digits.c_str(), nullptr, 0);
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
    std::string k = "o_k" + std::to_string(++counters_);
    ++loops_;
    std::string b = body();
    --loops_;
    scopes_.pop_back();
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
            long long value = std::strtoll(digits.c_str(), nullptr, 0) * (negative ? -1 : 1);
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
    if (labelLast)
        s += "break;\n";
    --switches_;
    scopes_.pop_back();
    return s + "}\n";
}

// ---------------------------------------------------------------------------------------------
// Conversions

E Translator::convert(const Token& at, E e, const Type& to) const
{
    if (e.type == to)
        return e;
    if (e.type.isPlain() && to.isPlain() && (e.type.size == to.size || e.type.size == 1)) {
        E r;
        r.type = to;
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

E Translator::convertBase(const Token& at, E e, Base base) const
{
    if (e.type.base == base || !e.type.isPlain())
        return e;
    Type to = e.type;
    to.base = base;
    return convert(at, e, to);
}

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
    E lhs = ternary();
    static const std::set<std::string> ops = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};
    if (peek().kind != Tok::Punct || !ops.count(peek().text))
        return lhs;
    const Token& opTok = next();
    std::string op = opTok.text;
    if (!lhs.lvalue)
        fail(opTok, "Only a variable, a field, a component or an element can be assigned to.");
    E rhs = assignment();
    E r;
    r.type = lhs.type;
    if (op == "=") {
        if (lhs.type.base == Base::View)
            fail(opTok, "`u` can't be assigned.");
        r.code = "(" + lhs.code + " = " + convert(opTok, rhs, lhs.type).code + ")";
        return r;
    }
    std::string bin = op.substr(0, op.size() - 1);
    E value = combine(opTok, bin, lhs, rhs);
    if (!(value.type == lhs.type))
        fail(opTok, "`" + op + "` would turn the `" + typeName(lhs.type) + "` into a `" + typeName(value.type) +
                         "`; write `x = x " + bin + " …` with a conversion.");
    if (value.code.rfind("ovra_", 0) == 0) {
        // Integer `/=` and `%=` repeat the target: it must not change anything itself.
        if (lhs.code.find('=') != std::string::npos || lhs.code.find("++") != std::string::npos ||
            lhs.code.find("--") != std::string::npos)
            fail(opTok, "Write this `" + op + "` out as `x = x " + bin + " y`.");
        r.code = "(" + lhs.code + " = " + value.code + ")";
        return r;
    }
    if (bin == "<<" || bin == ">>")
        r.code = "(" + lhs.code + " " + op + " " + rhs.code + ")";
    else
        r.code = "(" + lhs.code + " " + op + " " + convertBase(opTok, rhs, lhs.type.base).code + ")";
    return r;
}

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

int precedence(const Token& t)
{
    if (t.kind != Tok::Punct)
        return 0;
    const std::string& s = t.text;
    char a = s[0];
    char b = s.size() > 1 ? s[1] : 0;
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

E Translator::binary(int minPrec)
{
    E left = unary();
    for (;;) {
        const Token& op = peek();
        int p = precedence(op);
        if (p == 0 || p < minPrec)
            return left;
        next();
        E right = binary(p + 1);
        left = combine(op, op.text, left, right);
    }
}

E Translator::combine(const Token& at, const std::string& op, E a, E b)
{
    E r;
    if (op == "||" || op == "&&") {
        if (a.type.isVector() || b.type.isVector())
            fail(at, "`" + op + "` needs single truth values; combine vectors with `all(…)` or `any(…)`.");
        a = condition(at, a);
        b = condition(at, b);
        r.type = scalar(Base::Bool);
        r.code = "(" + a.code + " " + op + " " + b.code + ")";
        return r;
    }
    if (op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=") {
        if (!a.type.isPlain() || !b.type.isPlain())
            fail(at, "`" + op + "` compares numbers and vectors only.");
        Type t = common(at, op, a.type, b.type);
        if (t.base == Base::Bool && op != "==" && op != "!=")
            fail(at, "`" + op + "` compares numbers, not truth values.");
        a = convert(at, a, t);
        b = convert(at, b, t);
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
    if (op == "<<" || op == ">>" || op == "|" || op == "^" || op == "&") {
        if (!a.type.isInteger() || !b.type.isInteger())
            fail(at, "`" + op + "` takes whole numbers (`int`, `uint`).");
        if (op == "<<" || op == ">>") {
            if (b.type.size != 1 && b.type.size != a.type.size)
                fail(at, "`" + op + "` can't combine a `" + typeName(a.type) + "` and a `" + typeName(b.type) + "`.");
            if (a.type.size == 1 && b.type.size > 1)
                a = convert(at, a, vector(a.type.base, b.type.size));
            r.type = a.type;
        } else {
            Type t = common(at, op, a.type, b.type);
            a = convertBase(at, a, t.base);
            b = convertBase(at, b, t.base);
            r.type = t;
        }
        r.code = "(" + a.code + " " + op + " " + b.code + ")";
        return r;
    }
    // + - * / %
    if (a.type.isMatrix() || b.type.isMatrix()) {
        if (op == "%")
            fail(at, "`%` takes whole numbers.");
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
            r.type = vector(Base::Float, x.size);
        } else if (op == "*" && y.isMatrix() && x.isVector() && y.size == x.size) {
            r.type = vector(Base::Float, y.cols);
        } else {
            fail(at, "`" + op + "` can't combine a `" + typeName(x) + "` and a `" + typeName(y) + "`.");
        }
        r.code = "(" + a.code + " " + op + " " + b.code + ")";
        return r;
    }
    if (!a.type.isNumeric() || !b.type.isNumeric())
        fail(at, "`" + op + "` takes numbers; this is a `" + typeName(a.type.isNumeric() ? b.type : a.type) + "`.");
    Type t = common(at, op, a.type, b.type);
    if (op == "%" && t.base == Base::Float)
        fail(at, "`%` takes whole numbers; use `fmod(x, y)` for floats.");
    if ((op == "/" || op == "%") && t.base != Base::Float) {
        // Integer division through helpers that are defined for a zero divisor.
        a = convert(at, a, t);
        b = convert(at, b, t);
        r.type = t;
        r.code = std::string(op == "/" ? "ovra_div(" : "ovra_mod(") + a.code + ", " + b.code + ")";
        return r;
    }
    a = convertBase(at, a, t.base);
    b = convertBase(at, b, t.base);
    r.type = t;
    r.code = "(" + a.code + " " + op + " " + b.code + ")";
    return r;
}

E Translator::unary()
{
    const Token& at = peek();
    enter(at);
    E r;
    if (is("-") || is("+")) {
        next();
        E e = unary();
        if (!(e.type.isNumeric() || e.type.isMatrix()))
            fail(at, "`" + at.text + "` takes a number.");
        r.type = e.type;
        r.code = at.text == "-" ? "(-" + e.code + ")" : e.code;
    } else if (is("!")) {
        next();
        E e = unary();
        if (e.type.isVector()) {
            if (e.type.base != Base::Bool)
                fail(at, "`!` takes truth values; compare the vector first.");
            r.type = e.type;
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
        next();
        Type to = typeSpec();
        expect(")");
        E e = unary();
        if (!to.isPlain() || !e.type.isPlain() || !(e.type.size == to.size || e.type.size == 1))
            fail(at, "A `" + typeName(e.type) + "` can't be cast to `" + typeName(to) + "`.");
        r = convert(at, e, to);
        if (!(e.type == to))
            r.code = glslType(to) + "(" + e.code + ")";
    } else {
        r = postfix(primary());
    }
    --depth_;
    return r;
}

E Translator::postfix(E e)
{
    for (;;) {
        const Token& at = peek();
        if (is(".")) {
            next();
            const Token& m = peek();
            if (m.kind != Tok::Ident)
                fail(m, "Expected a member name after `.`.");
            next();
            if (e.type.base == Base::View && !e.type.isArray()) {
                e = viewMember(m, m.text);
                continue;
            }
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
                r.code = e.code + ".e_" + m.text;
                r.lvalue = e.lvalue;
                e = r;
                continue;
            }
            if (e.type.isVector()) {
                const std::string& sw = m.text;
                bool xyzw = sw.find_first_not_of("xyzw") == std::string::npos;
                bool rgba = sw.find_first_not_of("rgba") == std::string::npos;
                if (sw.size() > 4 || (!xyzw && !rgba))
                    fail(m, "`." + sw + "` isn't a swizzle; use up to four of x, y, z, w (or r, g, b, a).");
                std::set<char> seen;
                bool repeats = false;
                for (char c : sw) {
                    int index = int(std::string(xyzw ? "xyzw" : "rgba").find(c));
                    if (index >= e.type.size)
                        fail(m, "A `" + typeName(e.type) + "` has no `" + std::string(1, c) + "` component.");
                    repeats |= !seen.insert(c).second;
                }
                E r;
                r.type = sw.size() == 1 ? scalar(e.type.base) : vector(e.type.base, int(sw.size()));
                r.code = e.code + "." + sw;
                r.lvalue = e.lvalue && !repeats;
                e = r;
                continue;
            }
            fail(m, "A `" + typeName(e.type) + "` has no member `" + m.text + "`.");
        } else if (is("[")) {
            next();
            E index = expression();
            const Token& close = expect("]");
            (void)close;
            if (!index.type.isScalar() || !index.type.isInteger())
                fail(at, "An index must be an `int` or `uint`.");
            int n = 0;
            E r;
            if (e.type.isArray()) {
                n = e.type.array;
                r.type = e.type.element();
            } else if (e.type.isMatrix()) {
                n = e.type.cols;
                r.type = vector(Base::Float, e.type.size);
            } else if (e.type.isVector()) {
                n = e.type.size;
                r.type = scalar(e.type.base);
            } else {
                fail(at, "A `" + typeName(e.type) + "` can't be indexed.");
            }
            std::string idx;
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
            e = r;
        } else if (is("++") || is("--")) {
            next();
            if (!e.lvalue || !(e.type.isNumeric() || e.type.isMatrix()))
                fail(at, "`" + at.text + "` changes a numeric variable.");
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

E Translator::viewMember(const Token& at, const std::string& member)
{
    struct Member {
        const char* name;
        const char* code;
        Type type;
    };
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

std::vector<E> Translator::arguments(const char* close)
{
    std::vector<E> args;
    while (!is(close)) {
        if (!args.empty())
            expect(",");
        if (peek().kind == Tok::End)
            expect(close);
        args.push_back(assignment());
    }
    next();
    return args;
}

E Translator::primary()
{
    const Token& at = peek();
    E r;
    if (at.kind == Tok::Int) {
        next();
        std::string text = at.text;
        bool isUint = !text.empty() && text.back() == 'u';
        if (isUint)
            text.pop_back();
        errno = 0;
        unsigned long long v = std::strtoull(text.c_str(), nullptr, 0);
        bool hex = text.find_first_of("xX") != std::string::npos;
        if (errno != 0 || v > 4294967295ULL || (!isUint && !hex && v > 2147483647ULL))
            fail(at, "The number " + at.text + " doesn't fit an `" + std::string(isUint ? "uint" : "int") + "`.");
        r.type = scalar(isUint ? Base::Uint : Base::Int);
        r.code = isUint ? text + "u" : text;
        r.intLiteral = true;
        r.literal = text;
        return r;
    }
    if (at.kind == Tok::Float) {
        next();
        r.type = scalar(Base::Float);
        r.code = at.text;
        if (r.code.find_first_of(".eE") == std::string::npos)
            r.code += ".0";
        return r;
    }
    if (at.kind == Tok::Punct && at.text == "(") {
        next();
        E e = expression();
        expect(")");
        e.code = "(" + e.code + ")";
        e.intLiteral = false;
        return e;
    }
    if (at.kind == Tok::Punct && at.text == "{")
        fail(at, "A value list `{…}` needs its type in front: `float3{…}`.");
    if (at.kind != Tok::Ident)
        fail(at, "Expected a value here, found " + describe(at) + ".");
    refuseKeyword(at);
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
        r.lvalue = !v->isConst && v->type.base != Base::View;
        return r;
    }
    for (const Constant& c : constants) {
        if (at.text == c.name) {
            next();
            r.type = scalar(Base::Float);
            r.code = c.value;
            return r;
        }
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
        for (std::size_t i = 0; i < rec.fields.size(); ++i)
            r.code += (i ? ", " : "") + (i < args.size() ? convert(at, args[i], rec.fields[i].type).code : zero(rec.fields[i].type));
        r.code += ")";
        return r;
    }
    int want = type.cols > 0 ? type.cols * type.size : type.size;
    int have = 0;
    for (const E& a : args) {
        if (!a.type.isPlain() && !a.type.isMatrix())
            fail(at, "A `" + typeName(a.type) + "` can't go into a `" + typeName(type) + "`.");
        have += a.type.isMatrix() ? a.type.cols * a.type.size : a.type.size;
    }
    bool single = args.size() == 1;
    bool fits;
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
        if (a.intLiteral && type.base == Base::Float)
            a = convert(at, a, scalar(Base::Float));
        r.code += (i ? ", " : "") + a.code;
    }
    r.code += ")";
    return r;
}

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
    return construct(at, type, true);
}

E Translator::call(const Token& at, const std::string& name, std::vector<E> args)
{
    if (name == "effect" || name == "display" || name == "main")
        if (current_ >= 0 && functions_[std::size_t(current_)].name == name)
            fail(at, "`" + name + "` calls itself; recursion isn't allowed.");
    // The author's functions first: an exact match, else one the arguments convert to.
    int found = -1;
    bool named = false;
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
        if (current_ >= 0)
            calls_[current_].insert(found);
        E r;
        r.type = f.result;
        r.code = "e_" + name + "(";
        bool first = true;
        for (std::size_t k = 0; k < args.size(); ++k) {
            if (f.params[k].base == Base::View)
                continue;
            r.code += (first ? "" : ", ") + convert(at, args[k], f.params[k]).code;
            first = false;
        }
        r.code += ")";
        return r;
    }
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

std::optional<E> Translator::builtin(const Token& at, const std::string& name, std::vector<E>& args)
{
    auto arity = [&](std::size_t n) {
        if (args.size() != n)
            fail(at, "`" + name + "` takes " + std::to_string(n) + (n == 1 ? " argument" : " arguments") + ".");
    };
    for (const E& a : args)
        if (!a.type.isPlain() && !a.type.isMatrix())
            fail(at, "`" + name + "` can't take a `" + typeName(a.type) + "`.");
    // Every argument converted to one float (or kept numeric) type, scalars spread to its size.
    auto unify = [&](bool toFloat) {
        Type t = args[0].type;
        if (!t.isPlain())
            fail(at, "`" + name + "` takes numbers or vectors.");
        for (const E& a : args)
            t = common(at, name, t, a.type);
        if (t.base == Base::Bool)
            fail(at, "`" + name + "` takes numbers, not truth values.");
        if (toFloat)
            t.base = Base::Float;
        for (E& a : args)
            a = convert(at, a, t);
        return t;
    };
    auto operands = [&](std::size_t n, bool toFloat) {
        arity(n);
        return unify(toFloat);
    };
    auto list = [&]() {
        std::string s;
        for (std::size_t i = 0; i < args.size(); ++i)
            s += (i ? ", " : "") + args[i].code;
        return s;
    };
    auto make = [&](const std::string& code, Type type) {
        E r;
        r.code = code;
        r.type = type;
        return r;
    };
    static const std::map<std::string, std::pair<std::string, int>> floats = {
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
    static const std::map<std::string, int> numbers = {{"abs", 1}, {"min", 2}, {"max", 2}, {"clamp", 3}, {"sign", 1}};

    if (auto it = floats.find(name); it != floats.end()) {
        Type t = operands(std::size_t(it->second.second), true);
        return make(it->second.first + "(" + list() + ")", t);
    }
    if (auto it = numbers.find(name); it != numbers.end()) {
        Type t = operands(std::size_t(it->second), false);
        if (t.base == Base::Uint && name == "abs")
            return make(args[0].code, t);
        if (t.base == Base::Uint && name == "sign")
            return make("min(" + args[0].code + ", " + zero(t) + " + 1u)", t);
        return make(name + "(" + list() + ")", t);
    }
    if (name == "atan") {
        if (args.size() == 2) {
            Type t = unify(true);
            return make("atan(" + list() + ")", t);
        }
        Type t = operands(1, true);
        return make("atan(" + list() + ")", t);
    }
    if (name == "saturate") {
        Type t = operands(1, true);
        return make("clamp(" + args[0].code + ", 0.0, 1.0)", t);
    }
    if (name == "exp10") {
        Type t = operands(1, true);
        return make("exp2(" + args[0].code + " * 3.321928094887362)", t);
    }
    if (name == "log10") {
        Type t = operands(1, true);
        return make("(log2(" + args[0].code + ") * 0.3010299956639812)", t);
    }
    if (name == "fma") {
        Type t = operands(3, true);
        return make("(" + args[0].code + " * " + args[1].code + " + " + args[2].code + ")", t);
    }
    if (name == "length") {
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
        E eta = convert(at, args[2], scalar(Base::Float));
        args.pop_back();
        Type t = unify(true);
        return make("refract(" + list() + ", " + eta.code + ")", t);
    }
    if (name == "all" || name == "any") {
        arity(1);
        if (args[0].type.base != Base::Bool || !args[0].type.isPlain())
            fail(at, "`" + name + "` takes truth values, such as a vector comparison.");
        if (args[0].type.size == 1)
            return make(args[0].code, scalar(Base::Bool));
        return make(name + "(" + args[0].code + ")", scalar(Base::Bool));
    }
    if (name == "isnan" || name == "isinf") {
        Type t = operands(1, true);
        return make(name + "(" + list() + ")", t.size > 1 ? vector(Base::Bool, t.size) : scalar(Base::Bool));
    }
    if (name == "select") {
        arity(3);
        E c = args[2];
        args.pop_back();
        Type t = unify(false);
        if (c.type.base != Base::Bool || !c.type.isPlain())
            fail(at, "The third argument of `select` is a truth value (or a vector of them).");
        if (c.type.size == 1)
            return make("(" + c.code + " ? " + args[1].code + " : " + args[0].code + ")", t);
        if (c.type.size != t.size)
            fail(at, "`select` needs a condition of the values' size.");
        if (t.base != Base::Float)
            fail(at, "`select` with a vector condition takes float vectors.");
        return make("mix(" + args[0].code + ", " + args[1].code + ", " + c.code + ")", t);
    }
    if (name == "determinant" || name == "transpose") {
        arity(1);
        const Type& m = args[0].type;
        if (!m.isMatrix() || (name == "determinant" && m.cols != m.size))
            fail(at, "`" + name + "` takes a " + std::string(name == "determinant" ? "square " : "") + "matrix.");
        return make(name + "(" + args[0].code + ")", name == "determinant" ? scalar(Base::Float) : matrix(m.size, m.cols));
    }
    if (name == "hash" || name == "noise" || name == "fbm") {
        arity(1);
        E p = convert(at, args[0], vector(Base::Float, 2));
        return make(name + "(" + p.code + ")", scalar(Base::Float));
    }
    if (name == "modf" || name == "sincos" || name == "frexp")
        fail(at, "No output arguments: `" + name + "` writes through a reference; compute the parts separately.");
    return std::nullopt;
}

const char* helperSource = R"(int ovra_div(int a, int b) { return b == 0 ? 0 : (b == -1 ? -a : a / b); }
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

} // namespace

EffectTranslator::Output EffectTranslator::translate(std::string_view source)
{
    Output out;
    try {
        Translator t(tokenize(source));
        out.glsl = t.run();
        if (!t.hasEffect)
            throw Failure{"effect:1:1: error: Define `float4 effect(float2 uv, float2 p, float t, constant U &u)`."};
        out.hasDisplay = t.hasDisplay;
        out.ok = true;
    } catch (const Failure& f) {
        out.error = f.message;
        out.glsl.clear();
    }
    return out;
}

const std::string& EffectTranslator::helpers()
{
    static const std::string source = helperSource;
    return source;
}

std::string EffectTranslator::mapCompilerLog(std::string_view log)
{
    std::string out;
    std::size_t start = 0;
    while (start <= log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string_view::npos)
            end = log.size();
        std::string line(log.substr(start, end - start));
        // Mesa: "1:LINE(COL): error: …"; glslang: "ERROR: 1:LINE: …".
        std::size_t at = line.find("1:");
        bool mapped = false;
        while (at != std::string::npos) {
            bool boundary = at == 0 || line[at - 1] == ' ';
            std::size_t i = at + 2;
            std::size_t digitsStart = i;
            while (i < line.size() && digit(line[i]))
                ++i;
            if (boundary && i > digitsStart) {
                std::string lineNo = line.substr(digitsStart, i - digitsStart);
                std::string col = "1";
                std::size_t j = i;
                if (j < line.size() && line[j] == '(') {
                    std::size_t k = j + 1;
                    while (k < line.size() && digit(line[k]))
                        ++k;
                    if (k < line.size() && line[k] == ')' && k > j + 1) {
                        col = line.substr(j + 1, k - j - 1);
                        j = k + 1;
                    }
                }
                if (j < line.size() && line[j] == ':') {
                    std::string rest = line.substr(j + 1);
                    std::size_t lead = rest.find_first_not_of(' ');
                    rest = lead == std::string::npos ? std::string() : rest.substr(lead);
                    std::string prefix = line.substr(0, at);
                    bool isError = prefix.find("ERROR") != std::string::npos || rest.rfind("error", 0) == 0;
                    if (rest.rfind("error:", 0) == 0)
                        rest = rest.substr(6);
                    else if (rest.rfind("warning:", 0) == 0)
                        rest = rest.substr(8);
                    lead = rest.find_first_not_of(' ');
                    rest = lead == std::string::npos ? std::string() : rest.substr(lead);
                    line = "effect:" + lineNo + ":" + col + (isError ? ": error: " : ": warning: ") + rest;
                    mapped = true;
                    break;
                }
            }
            at = line.find("1:", at + 1);
        }
        (void)mapped;
        out += line;
        if (end < log.size())
            out += '\n';
        start = end + 1;
    }
    return out;
}

} // namespace ovra
