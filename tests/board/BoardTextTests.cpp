/*
 * Checks the text helpers on UTF-8 input where bytes, code points and visible characters differ:
 * splitting, counting and cutting by character, trimming, lowercasing and composing. The expected
 * strings are spelled out as bytes, so composed and decomposed forms can't be confused.
 */
#include "board/BoardText.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

TEST(BoardText, CharactersAreGraphemeClusters)
{
    struct Case {
        const char* text;
        std::vector<std::string> characters;
    };
    const Case cases[] = {
        {"ab", {"a", "b"}},
        {"a\r\nb", {"a", "\r\n", "b"}},
        {"e\xcc\x81x", {"e\xcc\x81", "x"}},                       // e + combining acute
        {"x e\xcc\x81\xcc\xa3 y", {"x", " ", "e\xcc\x81\xcc\xa3", " ", "y"}},
        {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa!", {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "!"}},  // a flag
        {"a\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", {"a", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"}},
        {"caf\xc3\xa9 ok", {"c", "a", "f", "\xc3\xa9", " ", "o", "k"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (auto ch : text::characters(c.text))
            got.emplace_back(ch);
        EXPECT_EQ(got, c.characters) << c.text;
        // Counts characters, not bytes: the flag followed by "!" is 9 bytes but 2 characters.
        EXPECT_EQ(text::characterCount(c.text), c.characters.size()) << c.text;
    }
    // Two characters here are four bytes. The literal is split because a hex escape takes in all
    // hex digits that follow, and "abc" would be read as part of it.
    EXPECT_EQ(text::cut("e\xcc\x81" "abc", 2), "e\xcc\x81" "a");
}

TEST(BoardText, TrimLowerAndPunctuation)
{
    EXPECT_EQ(text::trim("\xe2\x80\x83 a b\t\n\xc2\x85"), "a b");  // em space, next line
    const std::pair<const char*, const char*> lowered[] = {
        {"\xc3\x84PFEL \xce\xa3", "\xc3\xa4pfel \xcf\x83"},
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // final sigma
        {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},
        {"\xc3\x89" "COLE Stra\xc3\x9f" "e", "\xc3\xa9" "cole stra\xc3\x9f" "e"},
        {"E\xcc\x81", "\xc3\xa9"},
    };
    for (const auto& [in, out] : lowered)
        EXPECT_EQ(text::lower(in), out) << in;
    EXPECT_EQ(text::trimPunctuation("\xc2\xab" "3pm!\xe2\x80\xa6", U':'), "3pm");
    // The second argument is a mark to keep, so the final colon stays.
    EXPECT_EQ(text::trimPunctuation("15:30:", U':'), "15:30:");
    EXPECT_EQ(text::nfc("e\xcc\x81"), "\xc3\xa9");
}

} // namespace
} // namespace ovra
