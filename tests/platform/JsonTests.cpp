/*
 * Pins down the JSON writer and the typed readers, along with the text helpers that count and cut
 * characters. Numbers go out and are parsed back to prove that nothing is lost, while the readers
 * must throw on a value of the wrong type instead of converting it.
 */
#include "platform/Json.h"
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ovra {
namespace {

TEST(JsonWrite, NumbersAreWrittenInTheirShortestExactForm)
{
    struct Case { double value; const char* text; };
    // 9007199254740993 is 2^53 + 1, which a double can't hold; the literal itself rounds to the
    // even neighbour ending in 2. The 0.35 case needs 17 digits, as fewer would read back as a
    // different double.
    const Case cases[] = {
        {180, "180"}, {0.55, "0.55"}, {1.0, "1"}, {-3, "-3"}, {0.35000000000000003, "0.35000000000000003"},
        {1e300, "1e+300"}, {2.5e-7, "2.5e-07"}, {12.5, "12.5"}, {9007199254740993.0, "9007199254740992"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::numberText(c.value), c.text);
        json::Value back = json::Value::parse(json::numberText(c.value));
        EXPECT_EQ(back.get<double>(), c.value) << c.text;
    }
    // JSON has no notation for NaN or infinity, so writing them must fail.
    EXPECT_THROW(json::numberText(std::nan("")), std::domain_error);
    EXPECT_THROW(json::numberText(std::numeric_limits<double>::infinity()), std::domain_error);
}

TEST(JsonWrite, KeepsOrSortsKeysAndPrettyPrints)
{
    json::Ordered o = json::Ordered::object();
    o["b"] = 1;
    o["a"] = json::Ordered::array({true, "x\"y\n"});
    o["c"] = json::Ordered::object();
    EXPECT_EQ(json::write(o), R"({"b":1,"a":[true,"x\"y\n"],"c":{}})");
    EXPECT_EQ(json::write(o, {.sortKeys = true}), R"({"a":[true,"x\"y\n"],"b":1,"c":{}})");
    // An empty object stays on one line as {} even when pretty printing.
    EXPECT_EQ(json::write(o, {.pretty = true, .sortKeys = true}), "{\n  \"a\": [\n    true,\n    \"x\\\"y\\n\"\n  ],\n  \"b\": 1,\n  \"c\": {}\n}");
}

TEST(JsonRead, NeverConvertsBetweenBooleansAndNumbers)
{
    json::Value doc = json::Value::parse(R"({"t": true, "n": 1, "f": 2.5, "s": "1"})");
    EXPECT_THROW(json::number(doc["t"], "t"), json::DecodeError);
    EXPECT_THROW(json::flag(doc["n"], "n"), json::DecodeError);
    EXPECT_THROW(json::number(doc["s"], "s"), json::DecodeError);
    EXPECT_THROW(json::integer(doc["f"], "f"), json::DecodeError);
    EXPECT_EQ(json::integer(doc["n"], "n"), 1);
    EXPECT_EQ(json::number(doc["n"], "n"), 1.0);
}

TEST(JsonRead, ParseRefusesMalformedAndTooDeepInput)
{
    json::Value out;
    EXPECT_FALSE(json::parse("{", out));
    EXPECT_FALSE(json::parse(std::string(200, '['), out));
    // Brackets inside a string are plain text and open no arrays.
    EXPECT_TRUE(json::parse(R"({"a": "[[[["})", out));
}

TEST(Text, CountsAndCutsUserPerceivedCharacters)
{
    EXPECT_EQ(text::characterCount("abc"), 3u);
    // A carriage return with its line feed counts as one character, giving a, the line break and
    // b.
    EXPECT_EQ(text::characterCount("a\r\nb"), 3u);
    EXPECT_EQ(text::characterCount("e\xCC\x81"), 1u);                       // e + combining acute
    EXPECT_EQ(text::characterCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1u);  // thumbs up + skin tone
    // The result is two characters but three bytes, because the accented letter takes two bytes in
    // UTF-8.
    EXPECT_EQ(text::firstCharacters("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(text::firstCharacters("ab", 5), "ab");
    EXPECT_EQ(text::lowercased("\xC3\x89"), "\xC3\xA9");
    EXPECT_EQ(text::capitalised("weekly plan"), "Weekly Plan");
}

} // namespace
} // namespace ovra
