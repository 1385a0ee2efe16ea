// The style patch: what is taken, ignored, adjusted or refused, and the notes that say so.
#include "ConnectorTesting.h"

#include "themes/Scene.h"
#include "themes/SwipeIn.h"

namespace ovra::testing {
namespace {

using Notes = std::vector<std::string>;

// Parses the patch text and merges it over the base, returning the resulting style with its notes.
// A refused value leaves as an exception, which failure() turns into text.
std::pair<ThemeStyle, Notes> patched(const char* patch, const ThemeStyle& base = {})
{
    return OvraConnector::merge(json::Value::parse(patch), base);
}

// Gives the message of the exception a patch causes. A patch that is accepted yields "(no
// failure)", so a comparison with an expected message fails readably.
std::string failure(const char* patch, const ThemeStyle& base = {})
{
    try {
        patched(patch, base);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(StylePatch, NotesForIgnoredAndAdjustedKeys)
{
    // Notes for ignored keys come before those for adjusted ones, and each group is in
    // alphabetical order, whatever the order in the patch: zeta, alpha, tracking, glow is reported
    // as alpha, zeta, glow, tracking. A foreign imagePath is dropped without a note.
    struct Case {
        const char* patch;
        Notes notes;
    } cases[] = {
        {"{}", {}},
        {R"({"sparkle": 1})", {"Ignored unknown setting 'sparkle'."}},
        {R"({"imagePath": "/tmp/x.png"})", {}},
        {R"({"titleSize": 500})", {"Adjusted 'titleSize' to 110 (out of range or not allowed)."}},
        {R"({"titleSize": 60.0, "dim": 0.3})", {}},
        {R"({"zeta": 1, "alpha": 2, "tracking": -9, "glow": 7})",
         {"Ignored unknown setting 'alpha'.", "Ignored unknown setting 'zeta'.",
          "Adjusted 'glow' to 1 (out of range or not allowed).", "Adjusted 'tracking' to -3 (out of range or not allowed)."}},
        {R"({"scene": {"props": []}})", {"Ignored unknown setting 'scene'."}},
        {R"({"customEffect": {"name": "x", "source": "y"}})", {"Ignored unknown setting 'customEffect'."}},
        {R"({"menus": "glass"})", {}},
        {R"({"buttonSize": 0.61})", {}},
    };
    for (const Case& c : cases) {
        auto [style, notes] = patched(c.patch);
        // The whole list is compared, so an extra note or a changed order fails too.
        EXPECT_EQ(notes, c.notes) << c.patch;
    }
}

TEST(StylePatch, ValuesTakenAndKept)
{
    // Only a picture in the theme pictures' folder survives cleaning.
    std::string picture = ThemeImages::folder() + "/patch-test.png";
    files::makeFolders(ThemeImages::folder());
    files::writeAtomically(picture, "png");
    ThemeStyle base;
    base.imagePath = picture;
    base.layout = ThemeLayout::Poster;
    // One patch covers three outcomes: the picture path is passed over in silence, the null clears
    // the layout that the base had set, and the other two values are taken.
    auto [style, notes] = patched(R"({"imagePath": "/etc/passwd", "menus": "glass", "layout": null, "accent": "#FF0000"})", base);
    EXPECT_EQ(style.imagePath, picture);
    EXPECT_EQ(style.menus, MenuSurface::Glass) << "menus is taken even when the base has none";
    EXPECT_FALSE(style.layout);
    EXPECT_EQ(style.accent, "#FF0000");
    EXPECT_EQ(notes, Notes{});

    // An empty patch still runs the cleaning, so 500 in the base comes out as 110.
    auto [clean, none] = patched("{}", ThemeStyle{.titleSize = 500});
    EXPECT_EQ(clean.titleSize, 110) << "the base is cleaned too";
}

TEST(StylePatch, SwipeByPresetName)
{
    for (const auto& preset : SwipeIn::presets()) {
        auto [style, notes] = patched(("{\"swipe\": \"" + preset.id + "\"}").c_str());
        ASSERT_TRUE(style.swipe) << preset.id;
        // The merged style has been cleaned, so the preset must be cleaned as well before the two
        // can be equal.
        EXPECT_EQ(*style.swipe, preset.style.sanitised()) << preset.id;
    }
    // The expected list is built from the presets in their own order, so a new preset needs no
    // change here.
    std::string names;
    for (const auto& preset : SwipeIn::presets())
        names += (names.empty() ? "" : ", ") + preset.id;
    EXPECT_EQ(failure(R"({"swipe": "nope"})"),
              "'nope' isn't a swipe-in preset. Presets: " + names + ", or an object (see get_theme_format).");
    // Guards against an empty preset list, with which the loop above would check nothing.
    EXPECT_NE(names.find("drop"), std::string::npos);
    auto [object, notes] = patched(R"({"swipe": {"lag": 0.9}})");
    ASSERT_TRUE(object.swipe);
    // A lag of 0.9 is cut to 0.5. The note quotes the whole swipe object as JSON, not just the
    // field that changed.
    EXPECT_EQ(object.swipe->lag, 0.5);
    EXPECT_EQ(notes, Notes{"Adjusted 'swipe' to " + json::write(OvraConnector::dict(object)["swipe"]) +
                           " (out of range or not allowed)."});
}

TEST(StylePatch, RefusedValuesNameTheSetting)
{
    // Unlike an unknown key or a number out of range, a value of the wrong type refuses the patch.
    // A nested field is named by its dotted path, and null is an error for titleSize although it
    // clears layout.
    struct Case {
        const char* patch;
        std::string message;
    } cases[] = {
        {R"({"titleSize": "big"})", "Bad value for 'titleSize': expected a number. See get_theme_format."},
        {R"({"layout": "diagonal"})", "Bad value for 'layout': 'diagonal' isn't a valid value. See get_theme_format."},
        {R"({"uppercase": 1})", "Bad value for 'uppercase': expected a boolean. See get_theme_format."},
        {R"({"placement": {"col": "x"}})", "Bad value for 'placement.col': expected a number. See get_theme_format."},
        {R"({"titleSize": null})", "titleSize: missing key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.patch), c.message) << c.patch;
}

TEST(StylePatch, AStrictSceneFailsOnAnUnreadableProp)
{
    ThemeStyle base;
    // With a scene in the base the patch's scene is read. Over the default base the same key is
    // only noted as unknown.
    base.scene = Scene{};
    std::string message = failure(R"({"scene": {"props": [{"id": "a", "kind": "nope"}]}})", base);
    EXPECT_TRUE(message.starts_with("Bad value for 'scene.props[0]")) << message;
}

} // namespace
} // namespace ovra::testing
