/*
 * These tests pin the JSON form of a theme style: the text it writes, how strictly it is read, how
 * two styles compare, and the sorted text used as a key. Most start from one of two documents, the
 * default style as written or a full one with the optional keys filled in. The strict tests change
 * or remove one key at a time in the default document, so a failure can come from that key alone.
 * The list of required keys serves both as the expected writing order and as the keys whose
 * absence must fail.
 */
#include "themes/Scene.h"
#include "themes/ThemeStyle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ovra {
namespace {

// The order counts, since the writing test compares it place by place. A new required key belongs
// here at the position where it is written.
const char* requiredKeys[] = {"background", "color1", "color2", "angle", "dim", "tint", "tintAmount", "vignette", "grain",
                              "effect", "drift", "parallax", "cursorLight", "text", "font", "countdownFont", "weight",
                              "titleSize", "uppercase", "tracking", "leading", "cursor", "accent", "accentText", "shape",
                              "secondary", "buttonSize", "glow", "countdownAccent", "card", "cardColor", "cardOpacity",
                              "cardRadius", "hints", "reactive", "crt", "entrance"};

json::Value defaultsObject()
{
    // Going through the encoded text gives a document with exactly the keys a default style
    // writes, which decodes as it stands.
    return json::Value::parse(json::encodeText(ThemeStyle{}));
}

// Every one of the 48 keys, each optional record with something in it.
const char* fullStyle = R"({
  "background":"image","color1":"#101010","color2":"#202020","angle":90,"dim":0.3,"tint":"#303030","tintAmount":0.1,
  "vignette":0.2,"grain":true,"effect":"fog","drift":true,"parallax":false,"cursorLight":false,
  "layers":[{"image":"stars","opacity":0.5,"blend":"screen","amount":1,"speed":2}],"bundledImage":"zen",
  "imagePath":"/somewhere/picture.jpg","text":"#FAFAFA","font":"fraunces","countdownFont":"mono","weight":"heavy",
  "titleSize":72,"uppercase":true,"tracking":1.5,"leading":true,"cursor":true,"accent":"#FF00AA","accentText":"#111111",
  "shape":"square","secondary":"ghost","buttonSize":1.2,"glow":0.4,"countdownAccent":true,"card":"glass",
  "cardColor":"#222222","cardOpacity":0.5,"cardRadius":12,"hints":false,"reactive":false,"crt":true,
  "customEffect":{"name":"Waves","source":"float4 effect() {}","bloom":0.5},
  "scene":{"props":[{"id":"moon","kind":"circle","look":{"color":"text","size":80},"at":{"x":0.8,"y":0.2}}],"widgets":[{"kind":"time"}]},
  "entrance":"typewriter","swipe":{"preset":"iris","mask":{"kind":"iris","softness":0.25}},"layout":"nowPlaying",
  "sound":"Harp","placement":{"col":6,"anchor":"leading","parts":["title","buttons"]},"grid":{"blocks":[{"part":"title"}]},
  "menus":"glass"})";

TEST(ThemeStyleJson, DefaultStyleWritesExactlyTheRequiredKeysInOrder)
{
    std::string text = ThemeStyle{}.encoded();
    // The Ordered type keeps the members as they stand in the text, which the comparison of
    // positions below relies on.
    json::Ordered encoded = json::Ordered::parse(text);
    // This has to stop the test on a mismatch: the loop indexes requiredKeys with the same
    // counter, and a 38th key would read past its end.
    ASSERT_EQ(encoded.size(), 37u);
    std::size_t i = 0;
    for (auto it = encoded.begin(); it != encoded.end(); ++it, ++i)
        EXPECT_EQ(it.key(), requiredKeys[i]);
    // Optional records that are not set leave no key behind, not even a null. Whole numbers are
    // written without a fraction, as in "titleSize":60.
    EXPECT_EQ(text,
              R"({"background":"blur","color1":"#101216","color2":"#2A1E4A","angle":180,"dim":0.55,"tint":"#4A6CFF",)"
              R"("tintAmount":0,"vignette":0,"grain":false,"effect":"none","drift":false,"parallax":true,"cursorLight":true,)"
              R"("text":"#FFFFFF","font":"standard","countdownFont":"rounded","weight":"bold","titleSize":60,"uppercase":false,)"
              R"("tracking":0,"leading":false,"cursor":false,"accent":"#FFFFFF","accentText":"#000000","shape":"pill",)"
              R"("secondary":"soft","buttonSize":1,"glow":0,"countdownAccent":false,"card":"none","cardColor":"#000000",)"
              R"("cardOpacity":0.35,"cardRadius":28,"hints":true,"reactive":true,"crt":false,"entrance":"rise"})");
}

TEST(ThemeStyleJson, AllFortyEightKeysSurviveARoundTrip)
{
    ThemeStyle style = ThemeStyle::decode(json::Value::parse(fullStyle));
    EXPECT_EQ(style.layout, ThemeLayout::NowPlaying);
    EXPECT_EQ(style.imagePath, "/somewhere/picture.jpg");
    std::string text = style.encoded();
    // The 37 required keys and the 11 optional ones make 48, so an optional record lost on the way
    // shows up here even if the styles compare equal.
    EXPECT_EQ(json::Value::parse(text).size(), 48u);
    ThemeStyle again = ThemeStyle::decode(json::Value::parse(text));
    EXPECT_EQ(again, style);
    // Writing the decoded style again gives the same bytes, so repeated saving does not change the
    // text.
    EXPECT_EQ(json::encodeText(again), text);
}

TEST(ThemeStyleJson, StrictDecodingFailsAsAWhole)
{
    struct Case { const char* key; json::Value value; bool decodes; };
    // Null stands for absence: fine for the optional layout, an error for the required crt. Types
    // are not converted, so 1 is no boolean and "90" no number. Enumerations match to the letter,
    // while effect takes any text and unknown keys are passed over. A wrong type deep inside an
    // optional record fails the whole style, yet an unknown prop kind in a scene is accepted.
    const Case cases[] = {
        {"crt", nullptr, false},
        {"layout", nullptr, true},
        {"layout", "nowPlaying", true},
        {"layout", "NowPlaying", false},
        {"grain", 1, false},
        {"angle", true, false},
        {"angle", "90", false},
        {"angle", 90, true},
        {"font", "monospaced", false},
        {"font", "mono", true},
        {"effect", "rm -rf", true},
        {"unknownKey", 5, true},
        {"layers", json::Value::parse(R"([{"opacity":"0.5"}])"), false},
        {"layers", json::Value::parse(R"([{}])"), true},
        {"placement", json::Value::parse(R"({"anchor":"middle"})"), false},
        {"swipe", json::Value::parse(R"({"lag":"x"})"), false},
        {"customEffect", json::Value::parse(R"({"name":"x"})"), false},
        {"scene", json::Value::parse(R"({"script":{}})"), false},
        {"scene", json::Value::parse(R"({"props":[{"kind":"blob"}]})"), true},
        {"menus", "frosted", false},
        {"sound", 3, false},
    };
    for (const auto& c : cases) {
        json::Value doc = defaultsObject();
        // This replaces a key the defaults have or adds one they lack, such as layout.
        doc[c.key] = c.value;
        if (c.decodes)
            EXPECT_NO_THROW(ThemeStyle::decode(doc)) << c.key << " = " << c.value.dump();
        else
            EXPECT_THROW(ThemeStyle::decode(doc), json::DecodeError) << c.key << " = " << c.value.dump();
    }
    // No required key falls back to a default when it is missing; decoding throws instead.
    for (const char* key : requiredKeys) {
        json::Value doc = defaultsObject();
        doc.erase(key);
        EXPECT_THROW(ThemeStyle::decode(doc), json::DecodeError) << key;
    }
    json::Value doc = defaultsObject();
    doc["angle"] = 90;
    // A whole number in the JSON is accepted for a floating-point field.
    EXPECT_EQ(ThemeStyle::decode(doc).angle, 90.0);
}

// The path runs from the root through each record to the failing key, joined by dots, so a message
// can point into nested data.
TEST(ThemeStyleJson, DecodingErrorsNameTheKey)
{
    json::Value doc = defaultsObject();
    doc["swipe"] = json::Value::parse(R"({"mask":{"count":"many"}})");
    try {
        ThemeStyle::decode(doc);
        // Reached when decoding did not throw, which would otherwise let the test pass without
        // checking the path.
        FAIL();
    } catch (const json::DecodeError& e) {
        EXPECT_EQ(e.path(), "swipe.mask.count");
    }
}

TEST(ThemeStyleEquality, NumbersCompareExactly)
{
    ThemeStyle a, b;
    // This is the next double above 0.35, about 5.6e-17 away. Equality has no tolerance, so even
    // the smallest step counts as a change.
    b.cardOpacity = 0.35000000000000003;
    EXPECT_NE(a, b);
    b.cardOpacity = 0.35;
    EXPECT_EQ(a, b);
    // A scene that is present but empty differs from no scene.
    b.scene = Scene{};
    EXPECT_NE(a, b);
}

TEST(ThemeStyleKeyText, SortedAndIndependentOfInputOrder)
{
    json::Value doc = json::Value::parse(fullStyle);
    std::string forwards = ThemeStyle::decode(doc).keyText();
    // The same members written in reverse order.
    std::string reversed = "{";
    std::vector<std::string> members;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        members.push_back(json::Value(it.key()).dump() + ":" + it.value().dump());
    // The text starts as "{", one character long, so the comma is left out before the first member
    // and added before the later ones.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        reversed += (reversed.size() > 1 ? "," : "") + *it;
    reversed += "}";
    EXPECT_EQ(ThemeStyle::decode(json::Value::parse(reversed)).keyText(), forwards);
    // rfind from position 0 tests for a prefix. The sorted text starts with accent, whereas
    // encoded() starts with background.
    EXPECT_EQ(forwards.rfind(R"({"accent":"#FF00AA","accentText":"#111111","angle":90,)", 0), 0u);
    EXPECT_EQ(forwards.find('\n'), std::string::npos);

    ThemeStyle broken;
    // JSON has no form for NaN. The key text then comes out empty instead of throwing, so callers
    // have to treat an empty key as no key.
    broken.angle = std::nan("");
    EXPECT_EQ(broken.keyText(), "");
}

} // namespace
} // namespace ovra
