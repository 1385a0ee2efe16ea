/*
 * Turns the text of an effect into a flat list of tokens in one pass from left to right. tokenize
 * makes a Lexer, whose loop first drops white space and comments and then lets the next character
 * choose between a name, a number and punctuation. Each of those readers fills in the token and
 * moves the shared position through advance, which keeps line and column in step. Text that fits
 * no rule throws a Failure at once, so the caller gets either the whole list, closed by an End
 * token, or no list.
 */
#include "gpu/effect/EffectTokens.h"

namespace ovra::effect {

[[noreturn]] void fail(int line, int col, const std::string& text)
{
    throw Failure{"effect:" + std::to_string(line) + ":" + std::to_string(col) + ": error: " + text};
}

[[noreturn]] void fail(const Token& at, const std::string& text)
{
    fail(at.line, at.col, text);
}

// Explicit ranges keep the answer independent of the locale; each byte of a multi-byte UTF-8
// character gives false.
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

namespace {

// An entry must come before its own prefixes, since punct takes the first match: with `<<` ahead
// of `<<=`, the text `<<=` would split into `<<` and `=`.
const char* const longPuncts[] = {"<<=", ">>=", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||",
                                  "+=",  "-=",  "*=", "/=", "%=", "&=", "|=", "^=", "::"};

// Reads the source into tokens, counting lines and columns (in code points) as it goes.
class Lexer {
public:
    // Only a view is kept, so the source text has to outlive the lexer.
    explicit Lexer(std::string_view s) : s_(s) { out_.reserve(s.size() / 3 + 1); }

    std::vector<Token> run()
    {
        while (i_ < s_.size()) {
            // One call skips a single space or comment, so the loop starts again and checks for
            // the end before reading another character.
            if (skipped())
                continue;
            Token t;
            // The position is noted before a reader runs, because the reader moves line_ and col_
            // past the token.
            t.line = line_;
            t.col = col_;
            char c = s_[i_];
            // A point starts a number only with a digit after it: `.5` is a Float, while the point
            // in `a.x` is punctuation.
            if (identStart(c))
                identifier(t);
            else if (digit(c) || (c == '.' && i_ + 1 < s_.size() && digit(s_[i_ + 1])))
                number(t);
            else
                punct(t);
            out_.push_back(std::move(t));
        }
        // End carries the position just after the source, so an error about missing text still has
        // a place to name.
        Token end;
        end.line = line_;
        end.col = col_;
        out_.push_back(end);
        return std::move(out_);
    }

private:
    void advance(std::size_t n)
    {
        for (std::size_t k = 0; k < n && i_ < s_.size(); ++k, ++i_) {
            // UTF-8 continuation bytes have the form 10xxxxxx and add no column: of the bytes C3
            // A9 only the first counts.
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '\n') {
                ++line_;
                col_ = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++col_; // columns count code points
            }
        }
    }

    // Steps over white space or a comment, if one starts here.
    bool skipped()
    {
        char c = s_[i_];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            advance(1);
            return true;
        }
        if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
            // Stops in front of the newline, which the next call skips as white space.
            while (i_ < s_.size() && s_[i_] != '\n')
                advance(1);
            return true;
        }
        if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
            int l = line_, cl = col_;
            std::size_t end = s_.find("*/", i_ + 2);
            if (end == std::string_view::npos)
                fail(l, cl, "This comment never ends; close it with `*/`.");
            advance(end + 2 - i_);
            return true;
        }
        return false;
    }

    void identifier(Token& t)
    {
        std::size_t j = i_;
        while (j < s_.size() && identPart(s_[j]))
            ++j;
        t.kind = Tok::Ident;
        t.text = std::string(s_.substr(i_, j - i_));
        advance(j - i_);
    }

    std::size_t digitsFrom(std::size_t j) const
    {
        while (j < s_.size() && digit(s_[j]))
            ++j;
        return j;
    }

    // Where the number starting here ends before its suffix, and whether it has a point or an exponent.
    std::size_t numberEnd(bool& isFloat) const
    {
        std::size_t j = i_;
        if (s_[j] == '0' && j + 1 < s_.size() && (s_[j + 1] == 'x' || s_[j + 1] == 'X')) {
            j += 2;
            std::size_t start = j;
            while (j < s_.size() && hexDigit(s_[j]))
                ++j;
            if (j == start)
                fail(line_, col_, "A hexadecimal number needs digits after `0x`.");
            return j;
        }
        j = digitsFrom(j);
        if (j < s_.size() && s_[j] == '.') {
            isFloat = true;
            j = digitsFrom(j + 1);
        }
        if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
            // The exponent is taken only if a digit follows the optional sign. `1e-3` is read
            // whole; for `2e` j stays on the `e`, and number refuses it.
            std::size_t k = j + 1;
            if (k < s_.size() && (s_[k] == '+' || s_[k] == '-'))
                ++k;
            if (k < s_.size() && digit(s_[k])) {
                isFloat = true;
                j = digitsFrom(k);
            }
        }
        return j;
    }

    void number(Token& t)
    {
        bool isFloat = false;
        std::size_t j = numberEnd(isFloat);
        std::string text(s_.substr(i_, j - i_));
        // An `f` or `h` suffix makes a Float and is left out of the text, so `3h` gives "3". A `u`
        // stays in the text, so `7u` remains an Int with text "7u".
        if (j < s_.size() && (s_[j] == 'f' || s_[j] == 'F' || s_[j] == 'h' || s_[j] == 'H') &&
            text.find_first_of("xX") == std::string::npos) {
            isFloat = true;
            ++j;
        } else if (!isFloat && j < s_.size() && (s_[j] == 'u' || s_[j] == 'U')) {
            text += 'u';
            ++j;
        }
        // Refuses a number that runs straight into more text, such as `12ab` or `1.2.3`, rather
        // than splitting it into two tokens.
        if (j < s_.size() && (identPart(s_[j]) || s_[j] == '.'))
            fail(line_, col_, "`" + std::string(s_.substr(i_, j + 1 - i_)) + "` isn't a number.");
        t.kind = isFloat ? Tok::Float : Tok::Int;
        t.text = text;
        advance(j - i_);
    }

    void punct(Token& t)
    {
        for (const char* p : longPuncts) {
            std::size_t n = std::char_traits<char>::length(p);
            // Near the end of the source substr returns fewer than n characters, which can't equal
            // p.
            if (s_.substr(i_, n) == p) {
                t.kind = Tok::Punct;
                t.text = p;
                advance(n);
                return;
            }
        }
        char c = s_[i_];
        if (std::string_view("+-*/%<>=!~&|^?:;,.()[]{}").find(c) != std::string_view::npos) {
            t.kind = Tok::Punct;
            t.text = std::string(1, c);
            advance(1);
            return;
        }
        if (c == '"' || c == '\'')
            fail(line_, col_, "No strings or characters; effects work with numbers only.");
        if (c == '#')
            fail(line_, col_, "No preprocessor lines (`#include`, `#define`, `#pragma`).");
        fail(line_, col_, "Unexpected character in the effect.");
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int line_ = 1;
    int col_ = 1;
    std::vector<Token> out_;
};

} // namespace

std::vector<Token> tokenize(std::string_view s)
{
    return Lexer(s).run();
}

} // namespace ovra::effect
