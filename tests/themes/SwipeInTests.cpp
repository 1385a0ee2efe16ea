/*
 * Checks the swipe-in style: its JSON form, its clamping, its equality, the test for heavy styles
 * and the built-in presets. Decoding forgives unknown enumeration values unless strict options are
 * given, but wrongly typed numbers and booleans throw either way. Range checks are left to
 * sanitised(), which returns a corrected copy and leaves the original as it was.
 */
#include "themes/SwipeIn.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ovra {
namespace {

const json::DecodeOptions strict{.strictScene = true};

SwipeIn read(const char* text, const json::DecodeOptions& options = {})
{
    return SwipeIn::decode(json::Value::parse(text), options);
}

// Turns the outcome of a strict reading into text, so accepted and refused rows can share one
// table. Other exception types pass through and fail the test.
std::string strictError(const char* text)
{
    try {
        read(text, strict);
    } catch (const json::DecodeError& e) {
        return e.problem();
    }
    return "no error";
}

TEST(SwipeInJson, EmptyObjectReadsAsTheDefaults)
{
    SwipeIn s = read("{}");
    EXPECT_EQ(s, SwipeIn{});
    EXPECT_EQ(s.mask.softness, 0.3);
    EXPECT_EQ(s.mask.count, 8);
    // The unset preset writes no key, while the remaining fields are written even at their
    // defaults.
    EXPECT_EQ(json::encodeText(s),
              R"({"backdrop":{"opacity":1,"scale":1,"x":0,"y":0,"rotateX":0,"rotateY":0,"rotate":0,"blur":0,"pivot":"center"},)"
              R"("content":{"opacity":1,"scale":1,"x":0,"y":0,"rotateX":0,"rotateY":0,"rotate":0,"blur":0,"pivot":"center"},)"
              R"("mask":{"kind":"none","edge":"top","from":"cursor","softness":0.3,"count":8,"vertical":false},"curve":"easeOut","lag":0,"bounce":0})");
}

TEST(SwipeInJson, TolerantAndStrictReadingOfEnumerations)
{
    struct Case { const char* json; SwipeIn::Curve tolerantCurve; SwipeMask::Kind tolerantKind; const char* strictProblem; };
    // A tolerant reading gives the default for an unknown word, a null or a number alike. The
    // strict message tells a wrong type from an unknown word, and an absent key is no error in
    // either mode.
    const Case cases[] = {
        {R"({"mask":{"kind":"spiral"}})", SwipeIn::Curve::EaseOut, SwipeMask::Kind::None, "'spiral' isn't one of: none, wipe, iris, blinds, diagonal."},
        {R"({"curve":null})", SwipeIn::Curve::EaseOut, SwipeMask::Kind::None, "Expected a string."},
        {R"({"curve":3})", SwipeIn::Curve::EaseOut, SwipeMask::Kind::None, "Expected a string."},
        {R"({"curve":"EaseOut"})", SwipeIn::Curve::EaseOut, SwipeMask::Kind::None, "'EaseOut' isn't one of: easeOut, linear, easeInOut, late."},
        {R"({"curve":"late","mask":{"kind":"iris"}})", SwipeIn::Curve::Late, SwipeMask::Kind::Iris, "no error"},
        {R"({})", SwipeIn::Curve::EaseOut, SwipeMask::Kind::None, "no error"},
    };
    for (const auto& c : cases) {
        SwipeIn s = read(c.json);
        EXPECT_EQ(s.curve, c.tolerantCurve) << c.json;
        EXPECT_EQ(s.mask.kind, c.tolerantKind) << c.json;
        EXPECT_EQ(strictError(c.json), c.strictProblem) << c.json;
    }
}

TEST(SwipeInJson, WrongTypesFailExceptForThePresetName)
{
    EXPECT_EQ(read(R"({"preset":5})").preset, std::nullopt);
    // These throw without the strict option. Nothing is converted: "0.2" is not taken as a number,
    // 2.5 is not rounded to a count, and 1 is not taken as true.
    for (const char* bad : {R"({"lag":"0.2"})", R"({"backdrop":{"x":"1"}})", R"({"mask":{"count":2.5}})", R"({"mask":{"vertical":1}})",
                            R"({"content":[]})", R"({"bounce":true})"})
        EXPECT_THROW(read(bad), json::DecodeError) << bad;
}

TEST(SwipeInSanitised, ClampsEveryNumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    SwipeIn s;
    s.preset = std::string(40, 'p');
    // Non-finite values don't follow the usual clamping direction: a NaN scale becomes 1, and
    // positive infinity in x becomes -400 rather than a positive limit.
    s.backdrop.scale = std::nan("");
    s.backdrop.x = inf;
    s.backdrop.opacity = 2;
    s.content.rotate = -inf;
    s.content.blur = 30;
    s.mask.count = 0;
    s.lag = 0.9;
    s.bounce = -1;
    SwipeIn c = s.sanitised();
    // An overlong preset name is cut to its first 30 characters, not discarded.
    EXPECT_EQ(c.preset, std::string(30, 'p'));
    EXPECT_EQ(c.backdrop.scale, 1);
    EXPECT_EQ(c.backdrop.x, -400);
    EXPECT_EQ(c.backdrop.opacity, 1);
    EXPECT_EQ(c.content.rotate, -20);
    EXPECT_EQ(c.content.blur, 24);
    EXPECT_EQ(c.mask.count, 2);
    EXPECT_EQ(c.lag, 0.5);
    EXPECT_EQ(c.bounce, 0);
    s.mask.count = 100;
    EXPECT_EQ(s.sanitised().mask.count, 16);
    // A sanitised style comes back equal after being written and read again, which a NaN would
    // prevent.
    EXPECT_EQ(SwipeIn::decode(json::Value::parse(json::encodeText(c))), c);
}

TEST(SwipeInEquality, NaNNeverEquals)
{
    SwipeIn s;
    s.content.y = std::nan("");
    // A NaN is unequal to itself, so a single one makes the whole style differ from its own copy.
    // Code that detects changes by comparison should compare sanitised styles.
    EXPECT_NE(s, s);
}

TEST(SwipeInHeavy, StrictComparisons)
{
    struct Case { double backdropBlur; double contentBlur; SwipeMask::Kind kind; double softness; bool heavy; };
    // The limits themselves are not heavy: a backdrop blur of 12 passes and 12.5 doesn't. Softness
    // of 0.35 counts for an iris, while a wipe stays light even at 0.9. The iris rows also carry a
    // content blur of 1, so they don't show softness acting alone.
    const Case cases[] = {
        {12, 0, SwipeMask::Kind::None, 0.3, false},
        {12.5, 0, SwipeMask::Kind::None, 0.3, true},
        {0, 1, SwipeMask::Kind::Iris, 0.3, false},
        {0, 1, SwipeMask::Kind::Iris, 0.35, true},
        {0, 1, SwipeMask::Kind::Wipe, 0.9, false},
    };
    for (const auto& c : cases) {
        SwipeIn s;
        s.backdrop.blur = c.backdropBlur;
        s.content.blur = c.contentBlur;
        s.mask.kind = c.kind;
        s.mask.softness = c.softness;
        EXPECT_EQ(s.isHeavy(), c.heavy);
    }
}

TEST(SwipeInPresets, EightPresetsThatSanitisingLeavesAlone)
{
    // Presets are compared by index, so their order is fixed here along with their ids.
    const char* ids[] = {"slide", "curtain", "iris", "zoom", "focus", "hinge", "blinds", "drop"};
    const auto& presets = SwipeIn::presets();
    ASSERT_EQ(presets.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(presets[i].id, ids[i]);
        std::string capitalised = ids[i];
        capitalised[0] = char(std::toupper(capitalised[0]));
        EXPECT_EQ(presets[i].name, capitalised);
        EXPECT_EQ(presets[i].style.preset, presets[i].id);
        // Preset values must already lie within the limits, or sanitising would change a style
        // that still carries the preset's name.
        EXPECT_EQ(presets[i].style.sanitised(), presets[i].style);
        EXPECT_FALSE(presets[i].style.isHeavy());
    }
    EXPECT_EQ(SwipeIn::slide(), SwipeIn::named("slide"));
    EXPECT_EQ(SwipeIn::named("iris")->mask.kind, SwipeMask::Kind::Iris);
    // Lookup goes by the lowercase id, not the display name, and an unknown id gives no style.
    EXPECT_EQ(SwipeIn::named("Iris"), std::nullopt);
    EXPECT_EQ(SwipeIn::named("spiral"), std::nullopt);
    EXPECT_EQ(SwipeIn::named("hinge")->content.pivot, SwipeFrame::Pivot::Top);
    EXPECT_EQ(SwipeIn::named("drop")->content.y, -320);
}

} // namespace
} // namespace ovra
