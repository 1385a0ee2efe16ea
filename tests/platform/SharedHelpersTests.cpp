/*
 * Pins down four small helpers: strict Base64 checking, SHA-256, ASCII lowercasing and reading a
 * number from a JSON object with a fallback. The tests share no state and can run in any order.
 */
#include "platform/Base64.h"
#include "platform/Digest.h"
#include "platform/Json.h"
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ovra;

namespace {

TEST(SharedHelpers, StrictBase64)
{
    struct Case {
        const char* text;
        bool strict;
    };
    // Padding counts only at the end: "QQ==QUJD" has a full eight characters but pads in the
    // middle, so it fails.
    const Case cases[] = {
        {"", true},          {"QUJD", true},     {"QUI=", true},      {"QQ==", true},   {"a+/9", true},
        {"QUJ", false},      {"QQ=", false},     {"Q===", false},     {"QU=D", false},  {"QUJD\n", false},
        {"a-_9", false},     {"QQ==QUJD", false}, {"QUJD QUJD", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64::isStrict(c.text), c.strict) << '"' << c.text << '"';
}

TEST(SharedHelpers, Sha256MatchesTheStandardVectors)
{
    EXPECT_EQ(digest::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest::sha256("abc").size(), 32u);
}

TEST(SharedHelpers, AsciiLowercasingLeavesOtherBytesAlone)
{
    EXPECT_EQ(text::asciiLowercased("MAILTO:Ana@Example.COM"), "mailto:ana@example.com");
    EXPECT_EQ(text::asciiLowercased("ÄÖ-İ-\xff"), "ÄÖ-İ-\xff") << "non-ASCII and broken UTF-8 stay as they are";
}

TEST(SharedHelpers, NumberOrDefault)
{
    json::Value object = json::Value::object();
    object["n"] = 2.5;
    object["none"] = nullptr;
    object["text"] = "3";
    EXPECT_EQ(json::numberOr(object, "n", 1), 2.5);
    // A missing key and an explicit null both give the fallback. A string throws even when it
    // holds digits, so it is neither parsed nor replaced.
    EXPECT_EQ(json::numberOr(object, "missing", 1), 1);
    EXPECT_EQ(json::numberOr(object, "none", 1), 1);
    EXPECT_THROW(json::numberOr(object, "text", 1), json::DecodeError);
}

} // namespace
