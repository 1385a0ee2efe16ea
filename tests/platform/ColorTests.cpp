/*
 * Checks how colours are read from hex text, written back as text and weighed for brightness. The
 * tests walk tables of cases, and 30, 144, 255 ties the two directions together: it reads from and
 * writes as #1E90FF.
 */
#include "platform/Color.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ovra {
namespace {

TEST(ColorFromHex, ReadsSixDigitsWithOptionalHashAndSpaces)
{
    const Color dodger{30 / 255.0, 144 / 255.0, 255 / 255.0, 1};
    // The last text is wrapped in a no-break space and an ideographic space, so trimming has to
    // know Unicode spaces too.
    for (const char* text : {"#1E90FF", "1E90FF", "1e90ff", "  #1E90FF\t ", "\xC2\xA0#1E90FF\xE3\x80\x80"})
        EXPECT_EQ(Color::fromHex(std::string_view(text)), dodger) << text;
}

TEST(ColorFromHex, RefusesEverythingElse)
{
    // The signed texts are six characters long, so a length check followed by a general number
    // parser would let them through.
    for (const char* text : {"#1E90FF\n", "##1E90FF", "#FFF", "#1E90FF80", "", "   ", "0x1234", "#00000G",
                             "+1E90F", "-00000", "-00001", "#+1E90F", "1E 90F", "#1E90F\xC3\xA9"})
        EXPECT_EQ(Color::fromHex(std::string_view(text)), std::nullopt) << text;
    EXPECT_EQ(Color::fromHex(std::nullopt), std::nullopt);
}

TEST(ColorHex, WritesUpperCaseRoundedComponents)
{
    struct Case { Color color; const char* hex; };
    // 0.5 * 255 is 127.5, which rounds up to 128, or 80 in hex. Components outside 0 to 1 are
    // clamped, and alpha is left out.
    const Case cases[] = {
        {{1, 0, 0, 1}, "#FF0000"},
        {{0.5, 0.5, 0.5, 1}, "#808080"},
        {{-0.2, 1.7, 0.0, 0.3}, "#00FF00"},
        {{30 / 255.0, 144 / 255.0, 1, 1}, "#1E90FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.color.hex(), c.hex);
}

TEST(ColorLuminance, WeighsTheGammaEncodedComponents)
{
    struct Case { Color color; double luminance; };
    const Case cases[] = {
        {Color::white(), 1},
        {Color::black(), 0},
        {Color::rgb(0, 1, 0), 0.7152},
        {Color::hex(0x999999), 0.6}, // linearised it would be 0.32 and read as dark
        {Color::white(0.5, 0), 0.5}, // alpha plays no part
    };
    for (const auto& c : cases)
        EXPECT_NEAR(luminance(c.color), c.luminance, 1e-9) << c.color.hex();
}

} // namespace
} // namespace ovra
