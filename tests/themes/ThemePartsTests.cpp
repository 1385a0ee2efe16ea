/*
 * Checks the small parts a theme is made of: enum names, picture layers, and the placement of the
 * card and its blocks. Two stages recur. Decoding fills in defaults and rejects wrong types, but
 * lets odd values through; sanitised() then brings numbers into range, drops what can't be used
 * and adds what must be there. A value that has only been decoded may therefore still be out of
 * range.
 */
#include "themes/CardGrid.h"
#include "themes/PictureLayer.h"
#include "themes/ThemeEnums.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ovra {
namespace {

const double nan = std::nan("");
const double inf = std::numeric_limits<double>::infinity();

TEST(ThemeEnums, RawValuesAreExact)
{
    EXPECT_EQ(fromRawValue<ThemeLayout>("nowPlaying"), ThemeLayout::NowPlaying);
    // The match is exact, so a different case or a stray space gives no value instead of a near
    // one.
    for (const char* wrong : {"NowPlaying", "nowplaying", "now Playing", " nowPlaying"})
        EXPECT_EQ(fromRawValue<ThemeLayout>(wrong), std::nullopt) << wrong;
    EXPECT_EQ(fromRawValue<FontChoice>("mono"), FontChoice::Mono);
    EXPECT_EQ(fromRawValue<FontChoice>("monospaced"), std::nullopt);
    EXPECT_EQ(fromRawValue<CardLook>("none"), CardLook::None);
    EXPECT_EQ(fromRawValue<AnimatedKind>("none"), std::nullopt);
    // Adding or reordering values changes these counts and ends, so this test has to change with
    // the enum.
    EXPECT_EQ(rawValues<ThemeLayout>().size(), 13u);
    EXPECT_EQ(rawValues<ThemeLayout>().front(), "classic");
    EXPECT_EQ(rawValues<ThemeLayout>().back(), "grid");
    EXPECT_EQ(rawValues<AnimatedKind>().size(), 11u);
    EXPECT_EQ(rawValues<AnimatedKind>().back(), "custom");
}

TEST(ThemeEnums, FontFacesAndDesigns)
{
    // The standard font names no face. A font with a face still has a design, as Terminal does.
    EXPECT_EQ(face(FontChoice::Standard), std::nullopt);
    EXPECT_EQ(design(FontChoice::Standard), FontDesign::Default);
    EXPECT_EQ(face(FontChoice::Terminal), "VT323");
    EXPECT_EQ(design(FontChoice::Terminal), FontDesign::Monospaced);
    EXPECT_EQ(face(FontChoice::Mincho), "Hiragino Mincho ProN");
    EXPECT_EQ(design(FontChoice::Mincho), FontDesign::Serif);
    EXPECT_EQ(design(FontChoice::Rounded), FontDesign::Rounded);
    EXPECT_EQ(design(FontChoice::Grotesk), FontDesign::Default);
}

TEST(PictureLayerJson, DefaultsAndTypes)
{
    PictureLayer empty = PictureLayer::decode(json::Value::parse("{}"));
    EXPECT_EQ(empty, PictureLayer{});
    // A layer with neither picture nor effect has nothing to draw, so it is dropped altogether.
    EXPECT_EQ(empty.sanitised(), std::nullopt);
    PictureLayer rain{{}, "rain", 0.5, {}, {}, 1, 1};
    // Empty optional fields are left out of the text, and the order of the keys is part of the
    // expectation.
    EXPECT_EQ(json::encodeText(rain), R"({"effect":"rain","opacity":0.5,"amount":1,"speed":1})");
    EXPECT_EQ(PictureLayer::decode(json::Value::parse(json::encodeText(rain))), rain);
    EXPECT_THROW(PictureLayer::decode(json::Value::parse(R"({"opacity":"0.5"})")), json::DecodeError);
    EXPECT_THROW(PictureLayer::decode(json::Value::parse(R"({"image":3})")), json::DecodeError);
    // null counts as missing and gives the default, whereas a number in quotes is an error.
    EXPECT_EQ(PictureLayer::decode(json::Value::parse(R"({"opacity":null})")).opacity, 1);
}

TEST(PictureLayerSanitised, PicturesWinAndNamesStayInTheFolder)
{
    struct Case { std::optional<std::string> image, effect; std::optional<std::string> outImage, outEffect; bool kept; };
    // A usable picture wins over an effect. A name that could lead out of the folder, such as ".."
    // or "a/b", is dropped, and the effect takes its place if it is a known one. Names are cut at
    // 60 characters: 70 become 60, and 60 stay.
    const Case cases[] = {
        {"stars", "fog", "stars", {}, true},
        {"..", "fog", {}, "fog", true},
        {"a/b", {}, {}, {}, false},
        {"", "ink", {}, "ink", true},
        {{}, "nope", {}, {}, false},
        {std::string(70, 'x'), {}, std::string(60, 'x'), {}, true},
        {std::string(60, 'x'), {}, std::string(60, 'x'), {}, true},
    };
    for (const auto& c : cases) {
        PictureLayer l;
        l.image = c.image;
        l.effect = c.effect;
        auto s = l.sanitised();
        ASSERT_EQ(s.has_value(), c.kept);
        if (s) {
            EXPECT_EQ(s->image, c.outImage);
            EXPECT_EQ(s->effect, c.outEffect);
        }
    }
    // In order: picture, effect, opacity, blend, motion, amount and speed. 1.7 is limited to 1 and
    // 9 to 5, and the unknown blend name is dropped.
    PictureLayer l{"stars", {}, 1.7, "Screen", "drift", 9, inf};
    auto s = *l.sanitised();
    EXPECT_EQ(s.opacity, 1);
    EXPECT_EQ(s.amount, 5);
    EXPECT_EQ(s.speed, 0);
    EXPECT_EQ(s.blend, std::nullopt);
    EXPECT_EQ(s.motion, "drift");
    l.opacity = -0.2;
    EXPECT_EQ(l.sanitised()->opacity, 0);
    l.opacity = inf;
    // Infinity falls to the lower end, not to the upper one as 1.7 does.
    EXPECT_EQ(l.sanitised()->opacity, 0);
}

TEST(CardPlacementJson, DefaultsAndLossyParts)
{
    CardPlacement p = CardPlacement::decode(json::Value::parse("{}"));
    EXPECT_EQ(p, CardPlacement{});
    EXPECT_EQ(json::encodeText(p),
              R"({"col":12,"row":8,"anchor":"center","width":18,"align":"center","scale":1,"dx":0,"dy":0,)"
              R"("parts":["countdown","title","details","buttons","stillOn","hints"]})");
    EXPECT_THROW(CardPlacement::decode(json::Value::parse(R"({"anchor":"middle"})")), json::DecodeError);
    // An unknown part is skipped, but an unknown anchor above fails the whole placement. Repeated
    // parts stay until sanitised() removes them.
    auto twoTitles = CardPlacement::decode(json::Value::parse(R"({"parts":["title","nope","title"]})"));
    EXPECT_EQ(twoTitles.parts, (std::vector<CardPart>{CardPart::Title, CardPart::Title}));
    // With strictScene the same kind of unknown part is an error instead of being skipped.
    EXPECT_THROW(CardPlacement::decode(json::Value::parse(R"({"parts":["title","nope"]})"), {.strictScene = true}), json::DecodeError);
}

TEST(CardPlacementSanitised, PartsKeepTitleAndButtons)
{
    using P = CardPart;
    struct Case { std::vector<P> in, out; };
    // Title and buttons are added when missing. In these cases the title lands second, or first in
    // an empty list, and missing buttons go right after it: countdown and details become
    // countdown, title, buttons, details.
    const Case cases[] = {
        {{P::Title, P::Title}, {P::Title, P::Buttons}},
        {{}, {P::Title, P::Buttons}},
        {{P::Countdown, P::Details}, {P::Countdown, P::Title, P::Buttons, P::Details}},
        {{P::Buttons, P::Countdown}, {P::Buttons, P::Title, P::Countdown}},
    };
    for (const auto& c : cases) {
        CardPlacement p;
        p.parts = c.in;
        EXPECT_EQ(p.sanitised().parts, c.out);
    }
    // A pointer to the member lets one table cover several fields.
    struct Clamp { double CardPlacement::*member; double in, out; };
    // Values beyond a limit end on it. NaN compares false with both limits, so it needs handling
    // of its own; it ends on the lower one, 0.7 for scale and -8 for dy.
    const Clamp clamps[] = {
        {&CardPlacement::col, 30, 24}, {&CardPlacement::col, -3, 0}, {&CardPlacement::width, 2, 6},
        {&CardPlacement::scale, 2, 1.3}, {&CardPlacement::dx, 100, 8}, {&CardPlacement::scale, nan, 0.7},
        {&CardPlacement::dy, nan, -8}, {&CardPlacement::row, 20, 16},
    };
    for (const auto& c : clamps) {
        CardPlacement p;
        p.*c.member = c.in;
        EXPECT_EQ(p.sanitised().*c.member, c.out) << c.in;
    }
    EXPECT_EQ(CardPlacement::classic(true).anchor, GridAnchor::Leading);
    EXPECT_EQ(CardPlacement::classic(true).col, 1);
    EXPECT_EQ(CardPlacement::classic(false), CardPlacement{});
}

TEST(CardGridJson, StarterBlocksAndLossyBlocks)
{
    EXPECT_EQ(CardGrid::decode(json::Value::parse("{}")), CardGrid::starter());
    EXPECT_EQ(CardGrid::decode(json::Value::parse(R"({"blocks":null})")), CardGrid::starter());
    // An explicit empty list is kept by decoding, unlike a missing or null one. Sanitising then
    // adds the two blocks a card can't do without, the same as entries 1 and 3 of the starter
    // grid.
    CardGrid empty = CardGrid::decode(json::Value::parse(R"({"blocks":[]})"));
    EXPECT_TRUE(empty.blocks.empty());
    auto clean = empty.sanitised();
    ASSERT_EQ(clean.blocks.size(), 2u);
    EXPECT_EQ(clean.blocks[0], CardGrid::starter().blocks[1]);
    EXPECT_EQ(clean.blocks[1], CardGrid::starter().blocks[3]);

    // The first block names no part and is dropped, leaving two for hints. A span of 1 is raised
    // to 2 and a size of 5 is lowered to 2.
    auto dropped = CardGrid::decode(json::Value::parse(R"({"blocks":[{"col":3},{"part":"hints","span":1,"size":5},{"part":"hints","size":0.1}]})"));
    ASSERT_EQ(dropped.blocks.size(), 2u);
    auto s = dropped.sanitised();
    EXPECT_EQ(s.blocks[0].span, 2);
    EXPECT_EQ(s.blocks[0].size, 2);
    EXPECT_EQ(s.blocks.size(), 3u);  // the second hints block goes; title and buttons are added
    // The lower limit of size needs a grid of its own, because the small block above is removed as
    // a duplicate.
    CardBlock b;
    b.size = 0.1;
    EXPECT_EQ(CardGrid{{b}}.sanitised().blocks[0].size, 0.6);

    CardBlock noAlign = CardBlock::decode(json::Value::parse(R"({"part":"details","anchor":"bottomTrailing"})"));
    // A missing align stays missing when written, so it keeps following the anchor: bottomTrailing
    // gives trailing.
    EXPECT_EQ(json::encodeText(noAlign).find("align"), std::string::npos);
    EXPECT_EQ(noAlign.effectiveAlign(), HAlign::Trailing);
    EXPECT_EQ(CardBlock::decode(json::Value::parse(json::encodeText(noAlign))), noAlign);
    EXPECT_THROW(CardBlock::decode(json::Value::parse(R"({"part":null})")), json::DecodeError);
    // x runs from the leading edge and y from the top, so the bottom trailing corner is (1, 1).
    EXPECT_EQ(unitPoint(GridAnchor::BottomTrailing), (UnitPoint{1, 1}));
    EXPECT_EQ(unitPoint(GridAnchor::Top), (UnitPoint{0.5, 0}));
}

} // namespace
} // namespace ovra
