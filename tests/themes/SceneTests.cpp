/*
 * Checks how scenes are read from JSON, filtered by place and clamped, and how path data is
 * parsed. Scene cases go through one helper that parses and decodes text, often once with default
 * options and once with strict ones, since input that is repaired in the first reading can be
 * refused in the second. Clamping is a separate step after decoding: PropLook::decode keeps
 * out-of-range numbers, and sanitised(kind) returns a corrected copy. Path data has its own
 * parser, which yields null for text it refuses.
 */
#include "themes/Scene.h"
#include "themes/ScenePath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ovra {
namespace {

const json::DecodeOptions strict{.strictScene = true};

Scene scene(const std::string& text, const json::DecodeOptions& options = {})
{
    return Scene::decode(json::Value::parse(text), options);
}

TEST(SceneJson, EmptyObjectsTakeTheDefaults)
{
    Scene s = scene("{}");
    EXPECT_EQ(s, Scene{});
    // Comparing whole texts pins the key order as well as the values. An unset script or
    // widgetStyle writes no key, while empty lists are still written.
    EXPECT_EQ(json::encodeText(s), R"({"props":[],"widgets":[]})");
    Scene one = scene(R"({"props":[{}]})");
    ASSERT_EQ(one.props.size(), 1u);
    EXPECT_EQ(one.props[0], Prop{});
    EXPECT_EQ(json::encodeText(one.props[0].look),
              R"({"color":"accent","size":48,"aspect":1,"stroke":0,"opacity":1,"rotation":0,"glow":0,"blur":0,"soft":false,)"
              R"("fps":6,"loop":false,"count":60,"drift":"float","spread":1})");
    EXPECT_EQ(json::encodeText(scene(R"({"props":[{}]})")),
              R"({"props":[{"id":"prop","kind":"symbol","look":{"color":"accent","size":48,"aspect":1,"stroke":0,"opacity":1,)"
              R"("rotation":0,"glow":0,"blur":0,"soft":false,"fps":6,"loop":false,"count":60,"drift":"float","spread":1},)"
              R"("at":{"x":0.5,"y":0.5,"depth":0.5},"behaviours":[],"reactions":[],"hidden":false,"show":"both"}],"widgets":[]})");
}

TEST(SceneJson, LenientDropsElementsStrictFails)
{
    // The counts describe the lenient reading, with behaviours and reactions taken from the last
    // prop that survives. strictReads tells whether the strict reading accepts the same text.
    struct Case { const char* json; std::size_t props; std::size_t behaviours; std::size_t reactions; bool strictReads; };
    // Damage is dropped at the nearest list element. A bad behaviour or reaction costs only
    // itself, so two entries become one and the prop stays, but an unknown kind or font costs the
    // whole prop. Kinds are case-sensitive, so "Circle" is dropped. A null list reads as empty,
    // even strictly.
    const Case cases[] = {
        {R"({"props":[{"id":"a","kind":"blob"},{"id":"b","kind":"circle"}]})", 1, 0, 0, false},
        {R"({"props":[{"kind":"Circle"}]})", 0, 0, 0, false},
        {R"({"props":[{"kind":"circle","behaviours":[{"type":"hover"},{"type":"spin"}]}]})", 1, 1, 0, false},
        {R"({"props":[{"kind":"circle","reactions":[{"look":{"size":"big"}},{"do":"burst"}]}]})", 1, 0, 1, false},
        {R"({"props":[5,{"kind":"rect"}]})", 1, 0, 0, false},
        {R"({"props":[{"look":{"font":"Papyrus"}}]})", 0, 0, 0, false},
        {R"({"props":[{"look":{"font":"fraunces"},"show":"overlay"}]})", 1, 0, 0, true},
        {R"({"props":null})", 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        Scene s = scene(c.json);
        ASSERT_EQ(s.props.size(), c.props) << c.json;
        // back() on an empty vector is undefined, so rows that lose their only prop stop at the
        // size check.
        if (c.props) {
            EXPECT_EQ(s.props.back().behaviours.size(), c.behaviours) << c.json;
            EXPECT_EQ(s.props.back().reactions.size(), c.reactions) << c.json;
        }
        if (c.strictReads)
            EXPECT_NO_THROW(scene(c.json, strict)) << c.json;
        else
            EXPECT_THROW(scene(c.json, strict), json::DecodeError) << c.json;
    }
}

TEST(SceneJson, WholeSceneFailures)
{
    // These faults sit in the scene's own fields rather than in a list element, so there is
    // nothing smaller to drop and the lenient reading throws too.
    for (const char* bad : {R"({"props":"many"})", R"({"script":{}})", R"({"script":{"source":1}})", R"({"widgets":{}})"}) {
        EXPECT_THROW(scene(bad), json::DecodeError) << bad;
        EXPECT_THROW(scene(bad, strict), json::DecodeError) << bad;
    }
    EXPECT_EQ(scene(R"({"script":null})").script, std::nullopt);
    // An unreadable widgetStyle is the milder case: lenient reading treats it as unset, and only
    // strict reading throws.
    EXPECT_EQ(scene(R"({"widgetStyle":3})").widgetStyle, std::nullopt);
    EXPECT_THROW(scene(R"({"widgetStyle":3})", strict), json::DecodeError);
}

TEST(SceneOnly, KeepsWhatBelongsToThePlace)
{
    Scene s = scene(R"({"props":[{"id":"a","show":"both"},{"id":"b","show":"overlay"},{"id":"c","show":"desktop"}],)"
                    R"("widgets":[{"show":"desktop"},{"show":"overlay"}],"script":{"source":"x"}})");
    // Entries shown in both places pass the filter, so a and b stay in their order and c goes. The
    // script has no place of its own and is carried over unchanged.
    Scene o = s.only(SceneWhere::Overlay);
    ASSERT_EQ(o.props.size(), 2u);
    EXPECT_EQ(o.props[0].id, "a");
    EXPECT_EQ(o.props[1].id, "b");
    EXPECT_EQ(o.widgets.size(), 1u);
    EXPECT_EQ(o.script, s.script);
}

TEST(PropLookSanitised, ClampsByKind)
{
    struct Case { PropKind kind; const char* look; double size; };
    // The limits depend on the kind and on whether frames are present. An ellipse of 2500 is
    // within its usual 3000, yet the last row gives 2000 because it has a frames list, even an
    // empty one.
    const Case cases[] = {
        {PropKind::Rect, R"({"size":2})", 4},
        {PropKind::Ellipse, R"({"size":2})", 2},
        {PropKind::Ellipse, R"({"size":5000})", 3000},
        {PropKind::Circle, R"({"size":5000})", 600},
        {PropKind::Image, R"({"size":5000,"image":"cat"})", 2000},
        {PropKind::Ellipse, R"({"size":2500,"frames":[]})", 2000},
    };
    for (const auto& c : cases) {
        json::Value doc;
        ASSERT_TRUE(json::parse(c.look, doc)) << c.look;
        EXPECT_EQ(PropLook::decode(doc).sanitised(c.kind).size, c.size) << c.look;
    }
    // Infinity lands on the lower limit just as NaN does. A plain clamp would send it to the upper
    // one, so non-finite values need handling of their own.
    for (auto [kind, lower] : {std::pair{PropKind::Rect, 4.0}, std::pair{PropKind::Path, 1.0}}) {
        PropLook infinite;
        infinite.size = std::numeric_limits<double>::infinity();
        EXPECT_EQ(infinite.sanitised(kind).size, lower);
        infinite.size = std::nan("");
        EXPECT_EQ(infinite.sanitised(kind).size, lower);
    }
    // Numbers are clamped, not wrapped: a rotation of -720 becomes -360, not 0. An unknown drift
    // falls back to a default, while an unknown anchor or blend becomes unset, and 14 frames are
    // cut to 12.
    PropLook l = PropLook::decode(json::Value::parse(
        R"({"rotation":-720,"aspect":0,"spread":0,"fps":0,"every":0,"drift":"swirl","anchor":"top","blend":"add","count":900,)"
        R"("frames":["1","2","3","4","5","6","7","8","9","10","11","12","13","14"],"text":"x"})"));
    PropLook c = l.sanitised(PropKind::Image);
    EXPECT_EQ(c.rotation, -360);
    EXPECT_EQ(c.aspect, 0.05);
    EXPECT_EQ(c.spread, 0.05);
    EXPECT_EQ(c.fps, 1);
    EXPECT_EQ(c.every, 1);
    EXPECT_EQ(c.drift, "float");
    EXPECT_EQ(c.anchor, std::nullopt);
    EXPECT_EQ(c.blend, std::nullopt);
    EXPECT_EQ(c.count, 400);
    EXPECT_EQ(c.frames->size(), 12u);
    // Sanitising a second time must change nothing, so callers may repeat it freely.
    EXPECT_EQ(c.sanitised(PropKind::Image), c);
}

TEST(PropLookSanitised, ColoursTextsAndPictureNames)
{
    struct Colour { const char* in; const char* out; };
    // A literal colour needs the hash and exactly six hex digits, and its letter case is kept.
    // Names must match exactly, so "Accent" is replaced by the fallback "accent" rather than
    // recognised.
    for (auto [in, out] : {Colour{"#aB12eF", "#aB12eF"}, Colour{"#aB12e", "accent"}, Colour{"red", "accent"},
                           Colour{"Accent", "accent"}, Colour{"color2", "color2"}, Colour{"aB12eF", "accent"}}) {
        PropLook l;
        l.color = in;
        EXPECT_EQ(l.sanitised(PropKind::Circle).color, out) << in;
    }
    std::string emoji;
    for (int i = 0; i < 100; ++i)
        emoji += "\xF0\x9F\x8C\x99";
    PropLook l;
    l.text = emoji;
    // The limit is 80 characters, not bytes. Each moon takes four bytes in UTF-8, so 320 bytes
    // remain and no character is split.
    EXPECT_EQ(*l.sanitised(PropKind::Emoji).text, emoji.substr(0, 80 * 4));
    l.image = "../../../home/user/secret";
    // A bad frame name is removed from the list and the good ones stay. Two dots are enough to
    // reject a name, even without a slash as in "a..b".
    l.frames = std::vector<std::string>{"ok", "/etc/x", "a..b"};
    auto c = l.sanitised(PropKind::Image);
    EXPECT_EQ(c.image, std::nullopt);
    EXPECT_EQ(c.frames, (std::vector<std::string>{"ok"}));
    // Overlong path data is dropped whole, unlike overlong text, which is cut.
    l.d = std::string(4001, 'M');
    EXPECT_EQ(l.sanitised(PropKind::Path).d, std::nullopt);
}

TEST(ScenePath, Syntax)
{
    struct Case { const char* data; bool valid; };
    // Numbers need no separator where a sign or a second point ends the previous one, so ".5.5" is
    // two numbers and "5-3" is 5 and -3. A no-break space is not a separator, and 1e400 fails
    // because it overflows a double. The split literal there keeps the following 0 out of the hex
    // escape.
    const Case cases[] = {
        {"M0 0 L1 1", true}, {"M0 0 1 1", true}, {"m0 0 1 1", true}, {"M0,0L.5.5", true}, {"M0 0 L5-3", true},
        {"M0 0 L5. 1", true}, {"M0 0 H1 V1 Z", true}, {"M0 0 C1 1 2 2 3 3 S4 4 5 5 Q1 1 2 2 T3 3 A1 1 0 0 1 2 2 z", true},
        {"M0 0 L1", false}, {"M0 0 Z 1", false}, {"1 1 L2 2", false}, {"M0 0 X1 1", false}, {"M0 0 #", false},
        {"M0\xC2\xA0" "0", false}, {"M0 0 L1e400 0", false}, {"M0 0 L1e 0", false}, {"M0 0 L1e+ 0", false},
        {"M0 0 L. 1", false}, {"M0 0 L+ 1", false}, {"", false}, {"   ", false}, {"Z", true},
        {"M0 0 L\xC3\xA9 1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScenePath::parse(c.data) != nullptr, c.valid) << c.data;
    // Further pairs after a move are implicit lines, so both spellings give the same elements.
    EXPECT_EQ(*ScenePath::parse("M0 0 L1 1"), *ScenePath::parse("M0 0 1 1"));
    auto line = ScenePath::parse("M0,0L.5.5");
    ASSERT_EQ(line->elements.size(), 2u);
    EXPECT_EQ(line->elements[1].x, 0.5);
    EXPECT_EQ(line->elements[1].y, 0.5);
    // After a lowercase m the implicit line is relative too: x starts at 1 and moves by 1, which
    // gives 2.
    auto relative = ScenePath::parse("m1 1 1 1");
    EXPECT_EQ(relative->elements[1].x, 2);
}

TEST(ScenePath, LimitsAndArcs)
{
    // Every "Z" is one step: a move and 1,999 closes make 2,000.
    std::string steps = "M0 0" + std::string(1999, 'Z');
    EXPECT_TRUE(ScenePath::parse(steps));
    EXPECT_FALSE(ScenePath::parse(steps + "Z"));
    // The length limit applies to the raw text, so leading spaces count although they draw
    // nothing.
    EXPECT_FALSE(ScenePath::parse(std::string(4001, ' ') + "M0 0"));
    // Radii of 0.1 cannot span the distance of 2 between the end points. As in SVG they are scaled
    // up, so the arc still ends at (1, 0), within rounding.
    auto small = ScenePath::parse("M-1 0 A0.1 0.1 0 0 1 1 0");
    ASSERT_TRUE(small);
    EXPECT_NEAR(small->elements.back().x, 1, 1e-12);
    EXPECT_NEAR(small->elements.back().y, 0, 1e-12);
    // An arc with a zero radius becomes a straight line, again as in SVG.
    auto flat = ScenePath::parse("M0 0 A0 1 0 0 1 1 1");
    EXPECT_EQ(flat->elements.back().kind, ScenePathElement::Kind::Line);
}

} // namespace
} // namespace ovra
