#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The effect language's types and the values the translator passes around.
namespace ovra::effect {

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

inline Type scalar(Base b)
{
    Type t;
    t.base = b;
    return t;
}

inline Type vector(Base b, int n)
{
    Type t;
    t.base = b;
    t.size = n;
    return t;
}

inline Type matrix(int cols, int rows)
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

// `float3`, `half2x2`, `bool` and the other types the language names itself.
std::optional<Type> builtinTypeNamed(const std::string& n);

} // namespace ovra::effect
