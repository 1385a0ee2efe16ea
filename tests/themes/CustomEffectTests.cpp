/*
 * Covers the custom effect record from its JSON text to the options the renderer gets: decoding
 * and encoding, the limits sanitised() applies, what renderOptions() reads out of the source text,
 * and the hash. The tests start from effect(), a record with only a name and a source, and change
 * one field at a time. Since sanitised() hands back its result, one record can be altered and
 * checked again within a test.
 */
#include "themes/CustomEffect.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ovra {
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

CustomEffect effect()
{
    // The values go by position, so a field added to the struct anywhere but at the end shifts
    // them. The five empty braces leave each optional unset.
    return CustomEffect{"Glow", "float4 effect() { return 0; }", {}, {}, {}, {}, {}};
}

TEST(CustomEffectJson, RequiredTextsAndTypedOptionals)
{
    auto e = CustomEffect::decode(json::Value::parse(R"({"name":"n","source":"s"})"));
    // Optionals that are unset are left out of the text, not written as null.
    EXPECT_EQ(json::encodeText(e), R"({"name":"n","source":"s"})");
    // The unknown key "extra" is ignored when decoding, so it is gone from the text written back,
    // while 1 and 2.5 keep their form.
    auto full = CustomEffect::decode(json::Value::parse(
        R"({"name":"n","source":"s","params":[1,2.5],"bloom":0.4,"hdr":true,"images":["asset:abcd"],"renderScale":0.75,"extra":1})"));
    EXPECT_EQ(json::encodeText(full), R"({"name":"n","source":"s","params":[1,2.5],"bloom":0.4,"hdr":true,"images":["asset:abcd"],"renderScale":0.75})");
    // An explicit null counts as an absent key, not as a wrong type.
    EXPECT_EQ(CustomEffect::decode(json::Value::parse(R"({"name":"n","source":"s","bloom":null})")).bloom, std::nullopt);
    // Each text has one fault: no source, a string for a number, a number for a flag, a flag
    // inside the number list, a number for the name, and an array at the top.
    for (const char* bad : {R"({"name":"n"})", R"({"name":"n","source":"s","bloom":"1"})", R"({"name":"n","source":"s","hdr":1})",
                            R"({"name":"n","source":"s","params":[true]})", R"({"name":1,"source":"s"})", "[]"})
        EXPECT_THROW(CustomEffect::decode(json::Value::parse(bad)), json::DecodeError) << bad;
}

TEST(CustomEffectSanitised, LimitsEveryField)
{
    CustomEffect e = effect();
    // Ten values go in and eight come out: 1e9 is cut to 1000, NaN becomes 0, -5 passes, and the
    // trailing 6 and 7 are dropped.
    e.params = std::vector<double>{1e9, nan, -5, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(e.sanitised().params, (std::vector<double>{1000, 0, -5, 1, 2, 3, 4, 5}));
    e.params = std::vector<double>{};
    EXPECT_EQ(e.sanitised().params, std::nullopt);

    struct Bloom { double in; std::optional<double> out; };
    // Infinity is treated as no value and not cut to 1, unlike the finite 3.
    for (auto [in, out] : {Bloom{0, {}}, Bloom{-1, {}}, Bloom{inf, {}}, Bloom{3, 1.0}, Bloom{0.4, 0.4}}) {
        e.bloom = in;
        EXPECT_EQ(e.sanitised().bloom, out) << in;
    }
    // False says the same as unset, so it is dropped to keep one form for "off".
    e.hdr = false;
    EXPECT_EQ(e.sanitised().hdr, std::nullopt);
    e.hdr = true;
    EXPECT_EQ(e.sanitised().hdr, true);

    struct Scale { double in; std::optional<double> out; };
    // The range is 0.25 to 1. A scale of 0.5 is dropped because it is what renderOptions() gives
    // for an unset one.
    for (auto [in, out] : {Scale{0.1, 0.25}, Scale{2, 1.0}, Scale{0.5, {}}, Scale{nan, {}}, Scale{0.75, 0.75}}) {
        e.renderScale = in;
        EXPECT_EQ(e.sanitised().renderScale, out) << in;
    }
}

TEST(CustomEffectSanitised, KeepsOnlyAssetReferencesThatNameAnAsset)
{
    CustomEffect e = effect();
    // "stars" is skipped before the limit of four is applied, so "asset:four" still fits and only
    // "asset:five" falls off.
    e.images = std::vector<std::string>{"asset:one1", "stars", "asset:two2", "asset:three", "asset:four", "asset:five"};
    EXPECT_EQ(e.sanitised().images, (std::vector<std::string>{"asset:one1", "asset:two2", "asset:three", "asset:four"}));
    // Path characters and a two-letter name are refused. With no reference left the list becomes
    // unset, not empty.
    e.images = std::vector<std::string>{"asset:../../etc/passwd", "asset:ab", "asset:/tmp/x", "zen"};
    EXPECT_EQ(e.sanitised().images, std::nullopt);
}

TEST(CustomEffectOptions, FindsFeedbackAndDisplayInTheSource)
{
    struct Case { const char* source; bool feedback; bool display; };
    // Feedback needs "u.prev(", spaces allowed, and display needs the whole word after "float4"
    // and a space. The search is plain text: in the last row the match inside a comment still
    // counts.
    const Case cases[] = {
        {"u. prev (uv)", true, false},
        {"u.prev(uv)", true, false},
        {"prev(uv)", false, false},
        {"float4 displayTone(x)", false, false},
        {"float4  display (x)", false, true},
        {"float4 display(x)", false, true},
        {"// u.prev(\nfloat4display(x)", true, false},
    };
    for (const auto& c : cases) {
        CustomEffect e = effect();
        e.source = c.source;
        EXPECT_EQ(e.renderOptions().feedback, c.feedback) << c.source;
        EXPECT_EQ(e.renderOptions().display, c.display) << c.source;
    }
    auto defaults = effect().renderOptions();
    EXPECT_EQ(defaults.bloom, 0);
    EXPECT_FALSE(defaults.hdr);
    EXPECT_TRUE(defaults.images.empty());
    EXPECT_EQ(defaults.renderScale, 0.5f);
}

TEST(CustomEffectHash, IsTheSourceDigestOnly)
{
    // This is the SHA-256 of "abc" in lowercase hex.
    EXPECT_EQ(CustomEffects::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    CustomEffect a = effect(), b = effect();
    // Only a setting differs, so the records are unequal while the hash stays the same.
    b.bloom = 0.3;
    EXPECT_EQ(CustomEffects::hash(a.source), CustomEffects::hash(b.source));
    EXPECT_NE(a, b);
}

} // namespace
} // namespace ovra
