#pragma once

#include <string>
#include <string_view>
#include <vector>

// The effect language's tokens, with the lines and columns its errors name.
namespace ovra::effect {

enum class Tok { End, Ident, Int, Float, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;
    int line = 1;
    int col = 1;
};

// A refusal: the whole "effect:LINE:COL: error: …" sentence.
struct Failure {
    std::string message;
};

[[noreturn]] void fail(int line, int col, const std::string& text);
[[noreturn]] void fail(const Token& at, const std::string& text);

bool identStart(char c);
bool identPart(char c);
bool digit(char c);
bool hexDigit(char c);

std::vector<Token> tokenize(std::string_view s);

} // namespace ovra::effect
