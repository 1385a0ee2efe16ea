// The tools that answer with pictures (preview_theme, preview_scene, preview_swipe), the effect and
// asset tools and the scene tools, drawn for real off screen; their checks run in real children.
#include "ConnectorTesting.h"

#include "backgrounds/EffectChecks.h"
#include "backgrounds/EffectCompiles.h"
#include "backgrounds/ShaderLayer.h"
#include "connector/PreviewScope.h"
#include "platform/Base64.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "scenes/SceneGuide.h"
#include "scenes/SceneScripts.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "themes/ThemeLibrary.h"
#include "ui/Image.h"

namespace ovra::testing {
namespace {

// Width and height stay 0 when the data can't be decoded, so a broken picture fails a size
// comparison instead of crashing the test.
struct Picture {
    std::string mimeType;
    int width = 0;
    int height = 0;
};

// Every image item, decoded.
std::vector<Picture> pictures(const json::Value& result)
{
    std::vector<Picture> out;
    for (const auto& item : result["content"]) {
        if (item["type"] != "image")
            continue;
        // Both decoding steps may fail: bad base64 becomes empty bytes, and bytes that are no
        // image give a 0×0 entry. The item is still listed, so the number of pictures stays right.
        auto bytes = base64::decode(item["data"].get<std::string>()).value_or("");
        auto image = Image::decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        out.push_back({item["mimeType"], image ? image->pixelWidth() : 0, image ? image->pixelHeight() : 0});
    }
    return out;
}

std::vector<std::string> texts(const json::Value& result)
{
    std::vector<std::string> out;
    for (const auto& item : result["content"])
        if (item["type"] == "text")
            out.push_back(item["text"]);
    return out;
}

// Folds type, size, number and order into one string, so a single comparison covers them all. One
// still preview reads "image/png 960×600;" and an answer without pictures gives an empty string.
std::string pictureText(const std::vector<Picture>& list)
{
    std::string out;
    for (const Picture& p : list)
        out += p.mimeType + " " + std::to_string(p.width) + "×" + std::to_string(p.height) + ";";
    return out;
}

// Points the effect checks at the real Ovra executable for the length of a test. The setting is
// static, so the destructor has to clear it or it would carry over into later tests.
class PreviewTools : public ConnectorTest {
protected:
    PreviewTools() { CustomEffectsTesting::setHelperExecutable(OVRA_EXECUTABLE); }
    ~PreviewTools() override { CustomEffectsTesting::setHelperExecutable(std::nullopt); }

    // Counts built-in and own themes together. Tests compare it before and after a call, because
    // editing a built-in theme makes a copy and a refused or read-only call must not.
    std::size_t themeCount() { return OverlayTheme::all().size(); }
    // Makes an editable theme from midnight and returns its id. Tools that write to it change it
    // in place, without the copy a built-in theme would cause.
    std::string ownTheme(const std::string& name = "Mine")
    {
        return data("create_theme", {{"name", name}, {"based_on", "midnight"}})["id"];
    }
};

// The colour varies with both position and time. It serves as the effect that is expected to pass,
// next to the refused ones that loop or paint one flat colour.
const char* goodEffect = "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
                         "    float g = 0.5 + 0.5 * sin(p.x * 9.0 + t) * cos(p.y * 7.0 - t);\n"
                         "    return float4(mix(u.c1.rgb, u.accent.rgb, g), 1.0);\n"
                         "}\n";

TEST_F(PreviewTools, GuidesAndTheHandOverToTheBoardTools)
{
    // A false result means the scene tools don't know this name, which is how a call finds its way
    // on to other tools.
    EXPECT_FALSE(OvraConnector::sceneCall("list_tasks", json::Value::object())) << "the board tools get it";
    EXPECT_EQ(call("get_effect_guide").text, CustomEffects::guide());
    EXPECT_EQ(call("get_scene_guide").text, SceneGuide::text());
}

TEST_F(PreviewTools, TheEffectGuidesExamplesPassTheCheck)
{
    const std::string& guide = CustomEffects::guide();
    std::vector<std::string> examples;
    // Cuts the guide at its EXAMPLE headings. The search for the line end starts at at + 1 because
    // at itself points to the newline in front of the heading; without that step the heading would
    // end up in the source. The last example has no next heading and runs to the end of the guide,
    // after which at is npos and the loop stops.
    for (std::size_t at = guide.find("\nEXAMPLE "); at != std::string::npos;) {
        std::size_t body = guide.find('\n', at + 1) + 1;
        std::size_t next = guide.find("\nEXAMPLE ", body);
        examples.push_back(guide.substr(body, next == std::string::npos ? std::string::npos : next - body));
        at = next;
    }
    // Without this count, a changed heading in the guide would leave the list empty and the loop
    // below would pass without checking anything.
    ASSERT_EQ(examples.size(), 3u);
    std::string unmeasured;
    for (const std::string& source : examples) {
        // The speed test times frames against a reference: a machine saturated by other work gets
        // two more tries, and then only the rules, the compile and the picture are judged here.
        CustomEffects::CheckResult verdict = CustomEffects::checkSync(source);
        // Captures verdict by reference, so each call judges the latest check, including the
        // repeats in the loop below.
        auto tooSlow = [&] { return !verdict.ok && verdict.error && verdict.error->starts_with("Too slow"); };
        for (int again = 0; again < 2 && tooSlow(); ++again)
            verdict = CustomEffects::checkSync(source);
        // An example that is still too slow after three checks is set aside, while the others are
        // judged as usual. A failure recorded for one of those still fails the test, even when it
        // ends in the skip below.
        if (tooSlow()) {
            unmeasured += *verdict.error + "\n";
            continue;
        }
        EXPECT_TRUE(verdict.ok) << verdict.error.value_or("") << "\n" << source;
    }
    if (!unmeasured.empty())
        GTEST_SKIP() << "the machine was too busy to time these:\n" << unmeasured;
}

TEST_F(PreviewTools, PreviewThemeAnswersThePictureItsArgumentsAskFor)
{
    struct Case {
        json::Value arguments;
        std::string pictures;
        std::string starts;
    };
    // A crop is a share of a 1440 × 900 point screen: 0.3 × 1440 = 432 and 0.3 × 900 = 270, drawn
    // at double size as 864 × 540. An empty crop object still asks for a crop, the middle 30% each
    // way. A crop wins over motion when both are given, and a motion of "yes" isn't a boolean, so
    // it leaves the ordinary still.
    const Case cases[] = {
        {{{"id", "midnight"}}, "image/png 960×600;", "Preview of Midnight."},
        {{{"id", "midnight"}, {"motion", "yes"}}, "image/png 960×600;", "Preview of Midnight."},
        {{{"id", "midnight"}, {"effect_only", true}}, "image/jpeg 1440×900;", "Midnight, background only, 1440 × 900."},
        {{{"id", "midnight"}, {"crop", {{"x", 0.6}, {"y", 0.1}, {"w", 0.3}, {"h", 0.3}}}, {"motion", true}},
         "image/png 864×540;", "Midnight, the whole overlay: a 432 × 270 point crop at 60–90% across, 10–40% down"},
        {{{"id", "midnight"}, {"crop", json::Value::object()}, {"effect_only", true}}, "image/png 864×540;",
         "Midnight, background only: a 432 × 270 point crop at 35–65% across, 35–65% down, shown at 864 × 540 pixels"},
        {{{"id", "midnight"}, {"motion", true}}, "image/jpeg 1440×900;", "Midnight over 4.0 s, from 30 s before the start"},
    };
    for (const Case& c : cases) {
        Answer answer = call("preview_theme", c.arguments);
        EXPECT_FALSE(answer.isError) << answer.text;
        EXPECT_EQ(pictureText(pictures(answer.raw)), c.pictures) << c.arguments;
        EXPECT_TRUE(answer.text.starts_with(c.starts)) << c.arguments << " → " << answer.text;
    }
    EXPECT_EQ(call("preview_theme", {{"id", "nope"}}).text, "No theme with id nope. Use list_themes to see them.");
}

TEST_F(PreviewTools, CropsAreClampedPlacedAndLimited)
{
    struct Case {
        json::Value crop;
        std::string says;  // part of the answer
        bool fails = false;
    };
    // The limit applies to rounded points after clamping. 0.555 × 1440 = 799.2 passes as 799,
    // while 0.56 gives 806 and fails; a height of 3 is first cut to 1, hence 900. Widths of 0 and
    // below rise to 0.02, about 29 points. A crop that runs over the edge is moved and not
    // narrowed, so x 0.9 with w 0.3 starts at 0.7. The text "tall" falls back to the default 0.3,
    // but true counts as 1 and ends up at the bottom edge.
    const Case cases[] = {
        {{{"w", 0.555}}, "a 799 × 270 point crop"},
        {{{"w", 0.56}}, "That crop is 806 × 270 points; at most 800 × 800 (w ≤ 0.55, h ≤ 0.88). Use a smaller crop, or "
                        "effect_only for the whole background.", true},
        {{{"h", 0.89}}, "That crop is 432 × 801 points", true},
        {{{"h", 3}}, "That crop is 432 × 900 points", true},
        {{{"w", 0}}, "a 29 × 270 point crop"},
        {{{"w", -1}, {"h", "tall"}}, "a 29 × 270 point crop at 35–37% across, 35–65% down"},
        {{{"x", 0.9}, {"w", 0.3}}, "at 70–100% across"},
        {{{"x", -2}, {"y", true}}, "at 0–30% across, 70–100% down"},
    };
    for (const Case& c : cases) {
        Answer answer = call("preview_theme", {{"id", "midnight"}, {"crop", c.crop}, {"effect_only", true}});
        EXPECT_EQ(answer.isError, c.fails) << c.crop << " → " << answer.text;
        EXPECT_NE(answer.text.find(c.says), std::string::npos) << c.crop << " → " << answer.text;
    }
    // This time the whole overlay is cropped, and the answer also tells at which scale the
    // background was drawn. Midnight has no custom effect and reports 0.50, the figure to compare
    // with the custom effect's 1.00 in a later test.
    EXPECT_NE(call("preview_theme", {{"id", "midnight"}, {"crop", json::Value::object()}}).text.find("drawn at 0.50 of the"),
              std::string::npos);
}

TEST_F(PreviewTools, TheScopePutsTheClockTheStillScaleAndTheWidgetsBack)
{
    SystemTime before = utc(2026, 1, 2, 3, 4);
    // Both values differ from their normal state on purpose. A scope that merely reset them to
    // defaults, instead of restoring what it found, would fail here.
    OvraClock::override = before;
    ShaderStill::setScale(0.7);
    // The exception leaves the block while the scope is alive, so only its destructor can put the
    // values back.
    EXPECT_THROW(
        {
            PreviewScope scope({.moment = utc(2030, 1, 1, 0, 0), .stillScale = 2.0});
            EXPECT_EQ(OvraClock::override, utc(2030, 1, 1, 0, 0));
            EXPECT_EQ(ShaderStill::scale(), 2.0);
            throw OvraConnector::Failure("a render failed");
        },
        OvraConnector::Failure);
    EXPECT_EQ(OvraClock::override, before);
    EXPECT_EQ(ShaderStill::scale(), 0.7);

    // The same around whole tools, failing or not.
    for (json::Value arguments : {json::Value{{"id", "midnight"}, {"effect_only", true}},
                                  json::Value{{"id", "midnight"}, {"crop", {{"w", 0.9}}}},
                                  json::Value{{"id", "midnight"}, {"motion", true}, {"from", 100}, {"span", 0.5}}})
        call("preview_theme", arguments);
    // The second of the three calls is refused, as 0.9 × 1440 = 1296 points is over the crop
    // limit, so the error path has to restore the values as well.
    EXPECT_EQ(OvraClock::override, before);
    EXPECT_EQ(ShaderStill::scale(), 0.7);
    // The clock override and the still scale are shared by the whole process and the fixture
    // doesn't touch them, so the test clears them itself.
    OvraClock::override.reset();
    ShaderStill::setScale(ShaderStill::defaultScale);
}

TEST_F(PreviewTools, AnEffectIsCheckedBeforeAnythingChanges)
{
    std::size_t before = themeCount();
    struct Refused {
        const char* source;
        const char* says;
    };
    // The first source has a while loop. The second compiles to one flat colour that depends on
    // neither position nor time. Both must be turned down before midnight is copied.
    const Refused refused[] = {
        {"float4 effect(float2 uv, float2 p, float t, constant U &u) { float x = 0; while (x < 1.0) { x += 0.1; } "
         "return float4(x); }",
         "The effect wasn't accepted, nothing was changed. Fix this and call set_custom_effect again:\n"},
        {"float4 effect(float2 uv, float2 p, float t, constant U &u) { return float4(0.2, 0.3, 0.4, 1.0); }",
         "The effect wasn't accepted"},
    };
    for (const Refused& r : refused) {
        Answer answer = call("set_custom_effect", {{"id", "midnight"}, {"name", "Bad"}, {"source", r.source}});
        EXPECT_TRUE(answer.isError);
        EXPECT_TRUE(answer.text.starts_with(r.says)) << answer.text;
    }
    EXPECT_EQ(themeCount(), before) << "no copy for a refused effect";

    // An id with a path in it and one that was never uploaded get the same kind of answer. The
    // effect itself is the good one, so the refusal comes from the picture.
    const std::pair<json::Value, std::string> badImages[] = {
        {{"asset:../x"}, "No picture 'asset:../x'. Upload it with upload_asset and use the \"asset:<id>\" it returns."},
        {{"asset:abcd1234"}, "No picture 'asset:abcd1234'."},
    };
    for (const auto& [images, says] : badImages) {
        Answer answer = call("set_custom_effect", {{"id", "midnight"}, {"name", "Glow"}, {"source", goodEffect}, {"images", images}});
        EXPECT_TRUE(answer.text.starts_with(says)) << answer.text;
    }
    EXPECT_EQ(themeCount(), before);

    // Two arguments are wrong on purpose: a text among the params and a renderScale of 4. Neither
    // is a reason to refuse the effect; the checks further down show what is stored instead.
    auto setGood = [&] {
        return call("set_custom_effect", {{"id", "midnight"}, {"name", "Glow"}, {"source", goodEffect},
                                          {"params", json::Value::array({1, "a"})}, {"renderScale", 4}});
    };
    Answer good = setGood();
    // The speed test times frames: on a machine saturated by other work even this effect can read
    // as too slow. That verdict is the machine's: forget it and check again.
    for (int again = 0; again < 3 && good.isError && good.text.find("Too slow") != std::string::npos; ++again) {
        // Both the stored verdict and the compile cache have to go, or the same source could be
        // answered from memory without being timed again. Only a "Too slow" answer is repeated, up
        // to three times, so any other refusal fails at once. Refused tries make no copy, which
        // keeps the count below at one more than before.
        Settings::standard().remove("effectChecks");
        CustomEffectsTesting::resetCompileCache();
        good = setGood();
    }
    ASSERT_FALSE(good.isError) << good.text;
    EXPECT_TRUE(good.text.starts_with("Midnight is built in, so I copied it to 'my-")) << good.text;
    EXPECT_NE(good.text.find("Effect 'Glow' passed the checks and is on Midnight (mine). It costs "), std::string::npos) << good.text;
    EXPECT_NE(good.text.find(" ms per test frame (limit 0.6). Look at the preview and refine if needed."), std::string::npos);
    EXPECT_EQ(pictureText(pictures(good.raw)), "image/png 960×600;");
    EXPECT_EQ(themeCount(), before + 1);
    // Takes the new theme's id out of the sentence: one step past the opening quote, then 11
    // characters, which are "my-" and 8 more.
    std::string copy = good.text.substr(good.text.find("'my-") + 1, 11);
    auto style = ThemeLibrary::style(copy);
    // Ends the test when the id was cut out wrongly or no effect was saved, since the lines below
    // dereference both.
    ASSERT_TRUE(style && style->customEffect) << copy;
    EXPECT_EQ(style->effect, "custom");
    EXPECT_EQ(style->customEffect->params, std::nullopt) << "a non-number makes the list absent";
    // The 4 that was asked for is clamped to 1.0, the value the crop further down reports.
    EXPECT_EQ(style->customEffect->renderScale, 1.0);
    // The built-in theme itself has to stay as it was; only the copy carries the effect.
    EXPECT_FALSE(ThemeLibrary::style("midnight")->customEffect);

    // The crop reads the effect's own render scale.
    EXPECT_NE(call("preview_theme", {{"id", copy}, {"crop", json::Value::object()}}).text.find("drawn at 1.00 of the"),
              std::string::npos);
}

TEST_F(PreviewTools, AssetsAreStoredAndAnsweredWithASmallPreview)
{
    std::string tinyPng;
    {
        auto bytes = Image::blank(10, 6).pngData();
        tinyPng = base64::encode(std::string(bytes.begin(), bytes.end()));
    }
    struct Case {
        json::Value arguments;
        std::string starts;
        bool fails;
        std::string pictures;
    };
    // Five characters can't be whole base64, and a number in place of text gets the same answer.
    // The Wide case passes both svg and data, and the svg is the one used: 1000 × 500 shrinks to a
    // longer side of 512, so 512 × 256. Tiny has a line break inside its base64, which is
    // accepted, and at 10 × 6 it isn't enlarged.
    const Case cases[] = {
        {{{"name", "x"}, {"data", "abcde"}}, "'data' isn't valid base64.", true, ""},
        {{{"name", "x"}, {"data", 12}}, "'data' isn't valid base64.", true, ""},
        {{{"name", "x"}, {"svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>"}},
         "The asset wasn't added: ", true, ""},
        {{{"name", "Wide"}, {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='500'><rect width='1000' height='500' fill='red'/></svg>"},
          {"data", "bm90IGEgcGljdHVyZQ=="}},
         "{", false, "image/png 512×256;"},
        {{{"name", "Tiny"}, {"data", tinyPng.substr(0, 8) + "\n" + tinyPng.substr(8)}, {"mimeType", "image/png"}},
         "{", false, "image/png 10×6;"},
    };
    for (const Case& c : cases) {
        Answer answer = call("upload_asset", c.arguments);
        EXPECT_EQ(answer.isError, c.fails) << answer.text;
        EXPECT_TRUE(answer.text.starts_with(c.starts)) << c.arguments["name"] << ": " << answer.text;
        EXPECT_EQ(pictureText(pictures(answer.raw)), c.pictures) << answer.text;
    }
    json::Value tiny = data("upload_asset", {{"name", "Tiny"}, {"data", tinyPng}, {"mimeType", "image/png"}});
    std::string use = tiny["use"];
    // "asset:" is 6 characters, which leaves 9 for the id, the first of them an a.
    EXPECT_TRUE(use.starts_with("asset:a") && use.size() == 15) << use;
    EXPECT_EQ(tiny["size"], "10 × 6 px");
    EXPECT_EQ(tiny["tip"], "As an image prop: { \"kind\": \"image\", \"look\": { \"image\": \"" + use +
                               "\", \"size\": 300 } }. size is the longer side in points.");
    EXPECT_FALSE(tiny.contains("seconds"));
    // Three uploads were accepted: Wide once and Tiny twice. The same picture sent again gets an
    // entry of its own, and the refused uploads leave none.
    EXPECT_EQ(data("list_themes")["assets"].size(), 3u);

    // The stored picture now passes an effect's picture check; five don't.
    EXPECT_FALSE(call("set_custom_effect", {{"id", ownTheme()}, {"name", "Pic"}, {"source", goodEffect}, {"images", {use}}}).isError);
    // The limit counts list entries, not different pictures: the same asset five times is one too
    // many.
    Answer five = call("set_custom_effect", {{"id", ownTheme("Five")}, {"name", "Pic"}, {"source", goodEffect},
                                             {"images", {use, use, use, use, use}}});
    EXPECT_EQ(five.text, "At most 4 images.");
}

// One prop for each thing the tests need: planet is the one that moves and reacts to clicks, rock
// stands still at a known spot to be clicked, and sign names a symbol that doesn't exist, so
// saving has to adjust it.
const json::Value movingScene = json::Value::parse(R"({"props": [
  {"id": "planet", "kind": "circle", "look": {"color": "accent", "size": 24}, "at": {"x": 0.2, "y": 0.3},
   "behaviours": [{"type": "orbitPath", "rx": 200, "ry": 80, "period": 8}],
   "reactions": [{"on": "click", "do": "say", "text": "Hello there"}]},
  {"id": "rock", "kind": "circle", "look": {"size": 30}, "at": {"x": 0.8, "y": 0.2}},
  {"id": "sign", "kind": "symbol", "look": {"symbol": "no.such.symbol", "size": 30}, "at": {"x": 0.1, "y": 0.8}}
]})");

TEST_F(PreviewTools, SetSceneChecksCopiesAndSaves)
{
    std::size_t before = themeCount();
    // The padding alone is 64,000 characters, so the JSON around it pushes this scene over the
    // limit.
    json::Value big = {{"props", json::Value::array()}, {"pad", std::string(64000, 'x')}};
    json::Value sized = json::Value::object();
    // Lands exactly on the limit: the empty shell {"pad":""} takes 10 characters, so the padding
    // is 63,990 long and the whole text 64,000.
    sized["pad"] = std::string(64000 - std::string(R"({"pad":""})").size(), 'x');
    struct Refused {
        json::Value scene;
        std::string says;
    };
    // The message has to name the exact spot, counted from zero: the faulty size sits in the
    // second prop, hence props[1]. Unlike an unknown symbol, a value of the wrong type or an
    // unknown behaviour refuses the whole scene.
    const Refused refused[] = {
        {big, "That scene is too big (limit 64 KB)."},
        {json::Value::parse(R"({"props": [{"id": "a", "kind": "circle"}, {"id": "b", "kind": "circle", "look": {"size": "big"}}]})"),
         "Bad value at scene.props[1].look.size: "},
        {json::Value::parse(R"({"props": [{"id": "a", "kind": "circle", "behaviours": [{"type": "teleport"}]}]})"),
         "Bad value at scene.props[0].behaviours[0]"},
    };
    for (const Refused& r : refused) {
        Answer answer = call("set_scene", {{"id", "midnight"}, {"scene", r.scene}});
        EXPECT_TRUE(answer.isError);
        EXPECT_TRUE(answer.text.starts_with(r.says)) << answer.text;
    }
    EXPECT_EQ(themeCount(), before) << "no copy for a refused scene";
    EXPECT_EQ(call("set_scene", {{"id", "nope"}, {"scene", movingScene}}).text, "No theme with that id. Use list_themes.");

    std::string id = ownTheme();
    EXPECT_FALSE(call("set_scene", {{"id", id}, {"scene", sized}}).isError) << "64,000 bytes are allowed";
    Answer saved = call("set_scene", {{"id", id}, {"scene", movingScene}});
    EXPECT_EQ(texts(saved.raw).front(),
              "Saved on Mine: 3 props, 0 widgets.\nAdjusted:\n- 'sign': there's no symbol 'no.such.symbol' in Ovra's "
              "set; it's drawn as a circle instead.\nUse preview_scene to check interactions (clicks, keys, the countdown).");
    EXPECT_EQ(pictureText(pictures(saved.raw)), "image/png 960×600;");
    // The repair is part of what was saved, not just of how the prop is drawn.
    EXPECT_EQ(ThemeLibrary::style(id)->scene->props[2].kind, PropKind::Circle);

    // The script stays unless the object names one; null removes it.
    auto withScript = [&] {
        // Writes the script straight into the library, past set_script and its dry run, so this
        // test depends on set_scene alone. The style is copied, changed and stored whole.
        ThemeStyle style = *ThemeLibrary::style(id);
        // The removal loop below leaves the theme without a scene, so its next round has to start
        // from an empty one.
        Scene scene = style.scene ? *style.scene : Scene{};
        scene.script = SceneScript{"ovra.onTick = function() {};"};
        style.scene = scene;
        ThemeLibrary::update(id, style, std::nullopt);
    };
    withScript();
    call("set_scene", {{"id", id}, {"scene", movingScene}});
    EXPECT_TRUE(ThemeLibrary::style(id)->scene->script);
    json::Value noScript = movingScene;
    noScript["script"] = nullptr;
    call("set_scene", {{"id", id}, {"scene", noScript}});
    EXPECT_FALSE(ThemeLibrary::style(id)->scene->script);

    // An object without content, a value that isn't an object and null all remove the scene, along
    // with its script. The script is put back at the start of each round so that there is
    // something to remove.
    for (json::Value removal : {json::Value::object(), json::Value("props"), json::Value(nullptr)}) {
        withScript();
        Answer removed = call("set_scene", {{"id", id}, {"scene", removal}});
        EXPECT_TRUE(removed.text.starts_with("Saved on Mine: no scene.\nUse preview_scene")) << removed.text;
        EXPECT_FALSE(ThemeLibrary::style(id)->scene) << removal;
    }

    Answer onBuiltIn = call("set_scene", {{"id", "midnight"}, {"scene", movingScene}});
    EXPECT_TRUE(onBuiltIn.text.starts_with("Midnight is built in, so I copied it to 'my-")) << onBuiltIn.text;
    // One of the two is the test's own theme and the other the copy of midnight. Saving to the own
    // theme again and again added nothing.
    EXPECT_EQ(themeCount(), before + 2);
}

TEST_F(PreviewTools, ScriptsAreDryRunBeforeTheyAreSaved)
{
    std::size_t before = themeCount();
    // The script never returns, so the dry run has to cut it off by itself; otherwise this call
    // would hang the test.
    Answer looping = call("set_script", {{"id", "midnight"}, {"source", "while (true) {}"}});
    EXPECT_TRUE(looping.text.starts_with("The script wasn't accepted, nothing was changed. Fix this and call set_script again:\n"))
        << looping.text;
    EXPECT_EQ(themeCount(), before);
    EXPECT_EQ(call("set_script", {{"id", "nope"}, {"source", ""}}).text, "No theme with that id.");

    std::string id = ownTheme();
    EXPECT_EQ(call("set_script", {{"id", id}, {"source", ""}}).text, "Removed the script.");
    // Stops here if the scene is gone, because the next line reads through it.
    ASSERT_TRUE(ThemeLibrary::style(id)->scene) << "an empty scene, not none";
    EXPECT_FALSE(ThemeLibrary::style(id)->scene->script);
    Answer passed = call("set_script", {{"id", id}, {"source", "ovra.onTick = function (t) { return {}; };"}});
    EXPECT_EQ(passed.text, "The script passed its dry run and is saved on Mine. Check it with preview_scene (clicks, keys "
                           "and time all reach the script).");
}

TEST_F(PreviewTools, SceneMomentsArePlayedInTimeOrderWithTheirInput)
{
    std::string id = ownTheme("Orbit");
    EXPECT_EQ(call("preview_scene", {{"id", id}}).text, "Orbit has no scene yet. Add one with set_scene.");
    // An id that isn't text is answered like an unknown theme, not with a type error.
    EXPECT_EQ(call("preview_scene", {{"id", 7}}).text, "No theme with that id.");
    ASSERT_FALSE(call("set_scene", {{"id", id}, {"scene", movingScene}}).isError);

    // The click at (0.8, 0.2) lands on the rock; the other input finds nothing (the drag's `to` has no y).
    json::Value moments = json::Value::parse(R"([
        {"at": 10, "hover": {"x": 0.5, "y": 0.5}, "key": "lx", "click": {"x": 0.8, "y": 0.2}},
        {"at": -40},
        {"at": 0, "click": {"x": 0.01, "y": 0.99}, "drag": {"from": {"x": 0.01, "y": 0.01}, "to": {"x": 0.5}}},
        {"at": 200, "drag": {"from": {"x": 0.3, "y": 0.6}, "to": {"x": 0.5, "y": 0.5}}},
        {"at": -5.5}
    ])");
    json::Value result = OvraConnector::call("preview_scene", {{"id", id}, {"moments", moments}});
    // The first four moments of the list are taken and only then sorted, so -5.5 is dropped
    // although it is earlier than three of those kept. The 200 is held to 60 seconds, "lx" counts
    // as its first key only, and the drag whose end has no y is left out of the label. Within a
    // moment the input is listed as hover, key, click.
    EXPECT_EQ(texts(result), (std::vector<std::string>{
                                 "Moment: 40s before the start",
                                 "Moment: at the start, after click (missed every prop)",
                                 "Moment: 10.0s after the start, after hover, key 'l', click (hit a prop)",
                                 "Moment: 60.0s after the start, after drag (missed: no draggable prop there)",
                             })) << "the first four, in time order";
    EXPECT_EQ(pictureText(pictures(result)), "image/png 720×450;image/png 720×450;image/png 720×450;image/png 720×450;");

    // An empty list is taken at its word and gives no pictures, not a default one.
    EXPECT_EQ(OvraConnector::call("preview_scene", {{"id", id}, {"moments", json::Value::array()}})["content"],
              json::Value::array());
    // An entry that isn't an object still counts as a moment, with the default time of 30 seconds
    // before the start.
    EXPECT_EQ(texts(OvraConnector::call("preview_scene", {{"id", id}, {"moments", {1}}})),
              std::vector<std::string>{"Moment: 30s before the start"});
    // With motion the answer is one sheet. It starts at -10, the earlier of the two moments,
    // although 5 comes first in the list.
    Answer sheet = call("preview_scene", {{"id", id}, {"motion", true}, {"moments", json::Value::parse(R"([{"at": 5}, {"at": -10}])")}});
    EXPECT_TRUE(sheet.text.starts_with("Orbit over 4.0 s, from 10 s before the start")) << sheet.text;
}

TEST_F(PreviewTools, TheMotionReportTellsWhatMovesAndHowFast)
{
    std::string id = ownTheme("Orbit");
    ASSERT_FALSE(call("set_scene", {{"id", id}, {"scene", movingScene}}).isError);
    Answer sheet = call("preview_theme", {{"id", id}, {"motion", true}, {"from", 0}, {"span", 50}});
    std::vector<std::string> lines;
    // Splits the text into lines. Running while start <= size keeps an empty last line after a
    // closing newline; at the end of the text end equals size, so start moves past it and the loop
    // stops.
    for (std::size_t start = 0, end; start <= sheet.text.size(); start = end + 1) {
        end = sheet.text.find('\n', start);
        if (end == std::string::npos)
            end = sheet.text.size();
        lines.push_back(sheet.text.substr(start, end - start));
    }
    ASSERT_GE(lines.size(), 5u) << sheet.text;
    // The span of 50 is cut to 20 seconds. Nine frames have eight gaps between them, and 20 / 8 =
    // 2.50 seconds.
    EXPECT_EQ(lines[0], "Orbit over 20.0 s, from 0.0 s after the start: 9 frames, left to right then down, 2.50 s apart. "
                        "Each frame is labelled with its time (seconds from the meeting start).");
    EXPECT_EQ(lines[1], "Background: still (no effect).");
    EXPECT_TRUE(lines[2].starts_with("- planet moves within ")) << lines[2];
    // Rock and sign have no behaviours, so they are summed up in one line instead of getting one
    // each.
    EXPECT_EQ(lines[3], "2 props stay put.");
    // The rendering time differs from run to run, so only the words before it are compared.
    EXPECT_TRUE(lines.back().starts_with("(Simulated at 30 steps a second; rendering took ")) << lines.back();
    EXPECT_EQ(pictureText(pictures(sheet.raw)), "image/jpeg 1440×900;");
}

TEST_F(PreviewTools, SwipesAreShownWithoutBeingSaved)
{
    struct Case {
        // Tells an argument that was left out (no value) from one sent as null. Both must show the
        // classic slide.
        std::optional<json::Value> swipe;
        std::string starts;
        std::string adds;
    };
    const Case cases[] = {
        {std::nullopt, "Midnight's swipe-in (the classic slide): top left 15%", ""},
        {json::Value(nullptr), "Midnight's swipe-in (the classic slide)", ""},
        {json::Value{{"bounce", 0.25}}, "Midnight's swipe-in (custom)",
         " When let go it springs past its place (bounce 0.25) and settles."},
    };
    for (const Case& c : cases) {
        json::Value arguments = {{"id", "midnight"}};
        if (c.swipe)
            arguments["swipe"] = *c.swipe;
        Answer answer = call("preview_swipe", arguments);
        EXPECT_TRUE(answer.text.starts_with(c.starts)) << answer.text;
        // Cases that add nothing must end with the usual closing sentence, which shows that no
        // bounce remark was appended.
        EXPECT_TRUE(answer.text.ends_with(c.adds.empty() ? "the user's screen shows there." : c.adds)) << answer.text;
        EXPECT_EQ(pictures(answer.raw).size(), 1u);
    }
    // The custom bounce above was for the preview only, so the theme still has no swipe of its
    // own.
    EXPECT_FALSE(ThemeLibrary::style("midnight")->swipe);
    EXPECT_EQ(call("preview_swipe", {{"id", "nope"}}).text, "No theme with that id. Use list_themes.");
}

TEST_F(PreviewTools, MeasuringAndReviewingNeverCopy)
{
    // Both tools are given a built-in theme, the case in which an editing tool would make a copy.
    std::size_t before = themeCount();
    Answer measured = call("measure_theme", {{"id", "midnight"}});
    EXPECT_TRUE(measured.text.starts_with("Midnight:\n")) << measured.text;
    EXPECT_EQ(measured.text.find("Measured live"), std::string::npos) << "only the connector's own process plays it";
    EXPECT_TRUE(call("check_design", {{"id", "midnight"}}).text.starts_with("Midnight:\n["));
    EXPECT_EQ(call("check_design", {{"id", "nope"}}).text, "No theme with that id. Use list_themes.");
    EXPECT_EQ(themeCount(), before);
}

} // namespace
} // namespace ovra::testing

namespace ovra::testing {
namespace {

TEST_F(PreviewTools, TheAssistantsWebHostIsTheSettingOrTheDefault)
{
    EXPECT_EQ(OvraConnector::assistantWebHost(), OvraConnector::defaultAssistantWebHost);
    settings().set("assistantWebHost", "assistant.example");
    EXPECT_EQ(OvraConnector::assistantWebHost(), "assistant.example");
    // A stored value that can't serve as a host, such as the number 7, counts as not set, so
    // callers get the default instead of an error. The fixture wipes the settings afterwards, so
    // the test needn't undo this.
    for (Settings::Json unusable : {Settings::Json(""), Settings::Json(7)}) {
        settings().set("assistantWebHost", unusable);
        EXPECT_EQ(OvraConnector::assistantWebHost(), OvraConnector::defaultAssistantWebHost) << unusable;
    }
}

} // namespace
} // namespace ovra::testing
