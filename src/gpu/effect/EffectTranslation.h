/*
 * Holds the state and the small helpers for translating effect tokens to GLSL. One position moves
 * forward over the token list, and the helpers that test, accept or demand a token all read
 * through it. Names are looked up in a stack of scopes and in a list of records, and a type refers
 * to its record by the index in that list. The helpers throw a Failure at the token concerned
 * instead of returning an error, so their callers have nothing to check.
 */
#pragma once

#include "gpu/effect/EffectTokens.h"
#include "gpu/effect/EffectTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ovra::effect {

// ---------------------------------------------------------------------------------------------
// The translator: parses, checks and emits in one pass (an expression's type follows from its
// parts, and MSL declares before use).

class Translator {
public:
    // The list must not be empty, because peek clamps to its last element; tokenize meets this by
    // closing each list with End.
    explicit Translator(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::string run();
    bool hasDisplay = false;
    bool hasEffect = false;

private:
    std::vector<Token> t_;
    std::size_t pos_ = 0;
    std::string out_;
    // Type::record is an index into this list, so entries must keep their places once a type
    // refers to them.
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
    // Token lines start at 1, so -1 matches none of them and the first lineMark writes its
    // directive.
    int lastLine_ = -1;

    // Tokens
    const Token& peek(std::size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
    // The position stops at the last token, so at the end of the effect this returns End again and
    // again instead of running off the list. The reference points into t_ and stays valid while
    // the list isn't changed.
    const Token& next()
    {
        const Token& t = t_[pos_];
        if (pos_ + 1 < t_.size())
            ++pos_;
        return t;
    }
    // Only names and punctuation can match. The first characters are compared before the whole
    // text as a cheap way to rule out most candidates.
    bool is(const char* text, std::size_t ahead = 0) const
    {
        const Token& t = peek(ahead);
        return (t.kind == Tok::Punct || t.kind == Tok::Ident) && !t.text.empty() && t.text[0] == text[0] && t.text == text;
    }
    // Moves on only when the text matches, so a caller can try several alternatives in turn at the
    // same position.
    bool accept(const char* text)
    {
        if (!is(text))
            return false;
        next();
        return true;
    }
    // Like accept, but a mismatch throws, with the position and text of the token that was found
    // instead.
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
        // Base 0 reads hexadecimal too, and parsing stops at a suffix: `0x10` gives 16 and `7u`
        // gives 7. A number too large for long comes back as the largest long, which the range
        // check below refuses.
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
    // Writes a GLSL #line directive only when the source line differs from the last one marked,
    // and an empty string otherwise. The result ends in a newline and has to start on a line of
    // its own in the output.
    std::string lineMark(const Token& at)
    {
        if (at.line == lastLine_)
            return {};
        lastLine_ = at.line;
        return "#line " + std::to_string(at.line) + " 1\n";
    }
    // Bounds the recursion, so deeply nested input gives an error instead of exhausting the stack:
    // level 96 passes and level 97 fails. This only counts up; lowering depth_ on the way out is
    // left to the caller.
    void enter(const Token& at)
    {
        if (++depth_ > 96)
            fail(at, "The effect nests too deeply; split it into helper functions.");
    }

    // Names
    std::string typeName(const Type& t) const;
    std::string glslType(const Type& t) const;
    std::string zero(const Type& t) const;
    // Returns the index for Type::record. The optional is needed because 0 is a valid index, that
    // of the first record.
    std::optional<int> recordNamed(const std::string& n) const
    {
        for (std::size_t i = 0; i < records_.size(); ++i)
            if (records_[i].name == n)
                return int(i);
        return std::nullopt;
    }
    // Only looks ahead and consumes nothing. A `metal::` prefix is stepped over by asking again
    // two tokens further on, so `metal::float3` answers as `float3` does.
    bool startsType(std::size_t ahead = 0) const
    {
        const Token& t = peek(ahead);
        if (t.kind != Tok::Ident)
            return false;
        if (t.text == "metal" && is("::", ahead + 1))
            return startsType(ahead + 2);
        return builtinTypeNamed(t.text) || recordNamed(t.text) || t.text == "U";
    }
    // Searches from the innermost scope outwards, so an inner variable hides an outer one of the
    // same name. The pointer leads into that scope's map and must not be kept after the scope is
    // gone.
    const Var* lookup(const std::string& n) const
    {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            auto f = it->find(n);
            if (f != it->end())
                return &f->second;
        }
        return nullptr;
    }
    // Only the innermost scope is checked, so hiding an outer name is allowed. At least one scope
    // must be open.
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
    struct Param {
        Type type;
        std::string name;
        Token at;
    };
    std::vector<Param> parameters(); // from `(` through `)`
    // The function's entry, made on its first declaration.
    int functionIndex(const Type& result, const Token& name, const std::vector<Type>& types);
    std::string signature(const Type& result, const Token& name, const std::vector<Param>& params) const;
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
    int listLength();
    std::string forLoop(const Token& at);
    std::string switchStatement(const Token& at);

    // Expressions
    E expression();
    E assignment();
    E ternary();
    E binary(int minPrec);
    E unary();
    E postfix(E e);
    E member(E e);
    E indexed(const Token& at, E e);
    E primary();
    E number(const Token& at);
    E construct(const Token& at, const Type& type, bool braces);
    E braceList(const Token& at, const Type& type);
    std::vector<E> arguments(const char* close);
    E call(const Token& at, const std::string& name, std::vector<E> args);
    std::optional<E> builtin(const Token& at, const std::string& name, std::vector<E>& args);
    struct BuiltinCall;
    E viewMember(const Token& at, const std::string& member);
    E combine(const Token& at, const std::string& op, E a, E b);
    E logical(const Token& at, const std::string& op, E a, E b);
    E comparison(const Token& at, const std::string& op, E a, E b);
    E bitwise(const Token& at, const std::string& op, E a, E b);
    E matrixArithmetic(const Token& at, const std::string& op, E a, E b);
    E arithmetic(const Token& at, const std::string& op, E a, E b);

    // Conversions
    E convert(const Token& at, E e, const Type& to) const;
    E convertBase(const Token& at, E e, Base base) const;
    Type common(const Token& at, const std::string& op, const Type& a, const Type& b) const;
    E condition(const Token& at, E e) const;
    void checkRecursion();
    // Counts the single numbers in a value: a matrix has columns times rows, a record the sum of
    // its fields, and an array multiplies its element's count. A struct of a float4 and a float2x2
    // has 4 + 4 = 8, and an array of 10 of them 80.
    long components(const Type& t) const
    {
        long n = t.base == Base::Record ? 0 : (t.cols > 0 ? t.cols * t.size : t.size);
        if (t.base == Base::Record)
            for (const Field& f : records_[std::size_t(t.record)].fields)
                n += components(f.type);
        return t.isArray() ? n * t.array : n;
    }
    // Needed besides the limit in arraySize, which counts elements only: `float4[4096]` passes
    // there but holds 16384 numbers and fails here, while `float4[1024]` just fits.
    void checkSize(const Token& at, const Type& t) const
    {
        if (components(t) > 4096)
            fail(at, "A value of type `" + typeName(t) + "` holds more than 4096 numbers; keep arrays and structs smaller.");
    }
};

// The value of a constant such as `M_PI_F`, or null for another name.
const char* builtinConstant(const std::string& name);

// The helpers the translation calls, in GLSL.
extern const char* const helperSource;

} // namespace ovra::effect
