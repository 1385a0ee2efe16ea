/*
 * Follows a theme from its stored style to the one an overlay shows. The first tests resolve
 * hand-made styles and look at the fallbacks for missing or unreadable values; the next ones check
 * the built-in tables. The ThemeLookup tests go through the settings, where stored edits, the
 * user's own themes, the calendar and time rules and the random choice decide which theme is
 * found.
 */
#include "ThemeTesting.h"

#include "calendar/Meeting.h"
#include "themes/Scene.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeRules.h"

#include <nlohmann/json.hpp>

#include <set>

namespace ovra::testing {
namespace {

// The name and tier are fixed, so two resolved themes differ only by the style and id passed in.
OverlayTheme resolved(const ThemeStyle& style, const std::string& id = "t")
{
    return OverlayTheme::resolve(style, id, "T", ThemeTier::Custom);
}

TEST(ResolvedTheme, Backgrounds)
{
    ThemeStyle yourImage;
    yourImage.background = BackgroundKind::Image;
    ThemeStyle both = yourImage;
    // With both pictures set the bundled one wins and the path is ignored; drift carries over to
    // it.
    both.bundledImage = "zen";
    both.imagePath = "/x/y.jpg";
    both.drift = true;
    ThemeStyle path = yourImage;
    path.imagePath = "/x/y.jpg";
    ThemeStyle solid;
    solid.background = BackgroundKind::Solid;
    // An unreadable colour gives opaque black; it does not make the background fall back to blur.
    solid.color1 = "nope";
    solid.dim = 0.1;
    ThemeStyle gradient;
    gradient.background = BackgroundKind::Gradient;
    gradient.color1 = "#FF0000";
    // The leading # is optional.
    gradient.color2 = "00FF00";
    gradient.angle = 45;

    struct Case {
        const char* name;
        ThemeStyle style;
        ThemeBackground expected;
    };
    const Case cases[] = {
        {"blur", ThemeStyle{}, {ThemeBackground::Blur{0.55}}},
        {"your image", yourImage, {ThemeBackground::Custom{std::nullopt, 0.55, false}}},
        {"picture wins over path", both, {ThemeBackground::Image{"zen", 0.55, true}}},
        {"own picture", path, {ThemeBackground::Custom{"/x/y.jpg", 0.55, false}}},
        {"solid with a bad colour", solid, {ThemeBackground::Solid{Color{0, 0, 0, 1}, 0.1}}},
        {"gradient", gradient, {ThemeBackground::Gradient{Color{1, 0, 0, 1}, Color{0, 1, 0, 1}, 45, 0.55}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolved(c.style).background, c.expected) << c.name;
}

TEST(ResolvedTheme, ColoursEffectsAndDefaults)
{
    ThemeStyle s;
    // Five digits are no colour. Each colour has its own fallback: white for the accent, black for
    // the text on it and for the card.
    s.accent = "#12345";
    s.text = " 336699 ";
    s.accentText = "#zzzzzz";
    s.tint = "#FF0000";
    // The amount becomes the alpha of the tint, so #FF0000 at 0.3 gives {1, 0, 0, 0.3}.
    s.tintAmount = 0.3;
    s.cardColor = "bad";
    s.effect = "aurora";
    // An empty layer list resolves to no layers at all, so later code has one case less to tell
    // apart.
    s.layers = std::vector<PictureLayer>{};
    s.layout = ThemeLayout::Editorial;
    OverlayTheme t = resolved(s);
    EXPECT_EQ(t.accent, (Color{1, 1, 1, 1}));
    EXPECT_EQ(t.text.hex(), "#336699");
    EXPECT_EQ(t.accentText, (Color{0, 0, 0, 1}));
    EXPECT_EQ(t.tint, (Color{1, 0, 0, 0.3}));
    EXPECT_EQ(t.cardColor, (Color{0, 0, 0, 1}));
    EXPECT_EQ(t.animation, AnimatedKind::Aurora);
    EXPECT_FALSE(t.layers);
    EXPECT_FALSE(t.grid);
    EXPECT_EQ(t.menuSurface, MenuSurface::Solid);

    // The amount is still 0.3 from above; "none" must win over it and give alpha 0.
    s.tint = "none";
    s.effect = "none";
    s.layout = ThemeLayout::Grid;
    t = resolved(s);
    EXPECT_EQ(t.tint.alpha, 0);
    EXPECT_FALSE(t.animation);
    // A grid layout without a grid of its own gets the starter grid. In the editorial layout above
    // there was none.
    EXPECT_EQ(t.grid, CardGrid::starter());

    ThemeStyle plain;
    plain.background = BackgroundKind::Solid;
    plain.color2 = "bad";
    // Missing and unreadable are different cases here: color1 is unset and gives #101216, while
    // "bad" gives black.
    EXPECT_EQ(resolved(plain).palette, (std::vector<Color>{*Color::fromHex("#101216"), Color{0, 0, 0, 1}}));
    EXPECT_EQ(resolved(ThemeStyle{}).layout, ThemeLayout::Classic);
    EXPECT_EQ(resolved(ThemeStyle{}).font, FontDesign::Default);
    EXPECT_EQ(resolved(ThemeStyle{}).countdownFont, FontDesign::Rounded);
}

TEST(ResolvedTheme, StyleKeyIsIdAndSortedRecord)
{
    ThemeStyle s;
    // The key is the id followed directly by the record's text, so a change of either gives a new
    // key.
    EXPECT_EQ(resolved(s, "a").styleKey, "a" + s.keyText());
    ThemeStyle withSound = s;
    withSound.sound = "Bells";
    EXPECT_NE(resolved(s).styleKey, resolved(withSound).styleKey);
    EXPECT_NE(resolved(s, "a").styleKey, resolved(s, "b").styleKey);
    ThemeStyle broken;
    // JSON has no infinity, so this record yields no text and the key is the bare id.
    broken.glow = std::numeric_limits<double>::infinity();
    EXPECT_EQ(resolved(broken, "x").styleKey, "x");
}

TEST(BuiltInThemes, TheDesignedTable)
{
    const auto& presets = ThemePresets::designed();
    ASSERT_EQ(presets.size(), 12u);
    std::set<std::string> ids;
    std::set<ThemeLayout> layouts;
    for (const ThemePreset& p : presets) {
        ids.insert(p.id);
        // Asks that the id does not start with "my-": rfind from position 0 can only match at the
        // very start.
        EXPECT_NE(p.id.rfind("my-", 0), 0u) << p.id;
        ASSERT_TRUE(p.style.layout) << p.id;
        layouts.insert(*p.style.layout);
        EXPECT_NE(*p.style.layout, ThemeLayout::Classic) << p.id;
        // The record's own values lie within the sanitising ranges (the scene has its own clean-up).
        ThemeStyle withoutScene = p.style;
        // The scene is taken out first, since its own clean-up could change the record and hide
        // which value was out of range.
        withoutScene.scene.reset();
        EXPECT_EQ(withoutScene.sanitised().keyText(), withoutScene.keyText()) << p.id;
    }
    EXPECT_EQ(ids.size(), 12u);
    // Twelve layouts for twelve themes: no two share one, and the loop has ruled out Classic.
    EXPECT_EQ(layouts.size(), 12u);

    for (const ThemePreset& p : presets) {
        const auto& swipe = p.style.swipe;
        // Three groups: two themes have no swipe, two carry one whose preset name is not in the
        // named list, and the rest must equal the named preset in full. A new theme falls into the
        // last group unless it is listed here.
        if (p.id == "terminal" || p.id == "dashboard") {
            EXPECT_FALSE(swipe) << p.id;
        } else if (p.id == "nebula" || p.id == "inkwash") {
            ASSERT_TRUE(swipe) << p.id;
            EXPECT_FALSE(SwipeIn::named(*swipe->preset)) << p.id;
        } else {
            ASSERT_TRUE(swipe) << p.id;
            EXPECT_EQ(swipe, SwipeIn::named(*swipe->preset)) << p.id;
        }
    }
}

TEST(BuiltInThemes, LofiRainAndDashboard)
{
    // These pointers are used after the loop, so designed() has to return a lasting table and not
    // a temporary.
    const ThemePreset* lofi = nullptr;
    const ThemePreset* dashboard = nullptr;
    for (const ThemePreset& p : ThemePresets::designed()) {
        if (p.id == "lofi")
            lofi = &p;
        if (p.id == "dashboard")
            dashboard = &p;
    }
    ASSERT_TRUE(lofi && dashboard);
    ASSERT_TRUE(lofi->style.layers);
    ASSERT_EQ(lofi->style.layers->size(), 3u);
    EXPECT_EQ((*lofi->style.layers)[0].image, "lofi-outside");
    // The rain layer has an effect and no picture, and lies between the two pictures.
    EXPECT_FALSE((*lofi->style.layers)[1].image);
    EXPECT_EQ((*lofi->style.layers)[1].effect, "rain");
    EXPECT_EQ((*lofi->style.layers)[2].image, "lofi-room");
    ASSERT_TRUE(ThemePresets::lofiScene());
    const Scene& scene = *ThemePresets::lofiScene();
    ASSERT_EQ(scene.props.size(), 10u);
    EXPECT_EQ(scene.props[0].id, "light");
    EXPECT_EQ(scene.props[9].id, "lamp");
    EXPECT_EQ(scene.props[9].reactions.size(), 5u);
    EXPECT_TRUE(scene.props[1].hidden);
    // The preset must carry the very scene that lofiScene() gives, so the two can't drift apart.
    EXPECT_EQ(lofi->style.scene, scene);

    OverlayTheme resolvedDashboard = OverlayTheme::resolve(dashboard->style, "dashboard", "Dashboard", ThemeTier::Designed);
    ASSERT_TRUE(resolvedDashboard.grid);
    EXPECT_EQ(resolvedDashboard.grid->blocks.size(), 6u);
    // The dashboard brings its own grid; equality with the starter would mean its grid was lost on
    // the way.
    EXPECT_NE(resolvedDashboard.grid, CardGrid::starter());
    ASSERT_TRUE(dashboard->style.scene);
    EXPECT_EQ(dashboard->style.scene->widgets.size(), 4u);
    ASSERT_TRUE(dashboard->style.scene->widgetStyle);

    // A scene text that doesn't decode leaves the theme without a scene; it still resolves.
    EXPECT_FALSE(ThemePresets::sceneFromText("{\"props\": 3"));
    ThemeStyle noScene = lofi->style;
    noScene.scene = ThemePresets::sceneFromText("{\"props\": 3");
    EXPECT_FALSE(OverlayTheme::resolve(noScene, "lofi", "Lo-fi Rain", ThemeTier::Designed).scene);
}

TEST(BuiltInThemes, MinimalPresets)
{
    auto first = ThemePresets::minimal(0.45);
    EXPECT_EQ(ThemePresets::minimal(0.45), first);  // built once
    // The first list is still read after this call, so asking for another dim must not replace or
    // free it.
    auto second = ThemePresets::minimal(0.6);
    ASSERT_EQ(first->size(), 5u);
    const char* ids[] = {"midnight", "daylight", "ink", "dusk", "custom"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ((*first)[i].id, ids[i]);
        // Only the last preset, "custom", depends on the dim passed in; the other four are the
        // same in both lists.
        if (i < 4) {
            EXPECT_EQ((*first)[i], (*second)[i]);
        }
    }
    EXPECT_EQ((*first)[0].style, ThemeStyle{});
    EXPECT_EQ((*first)[4].name, "Your image");
    EXPECT_EQ((*second)[4].style.dim, 0.6);
    EXPECT_EQ(OverlayTheme::resolve((*first)[4].style, "custom", "Your image", ThemeTier::Minimal).background,
              (ThemeBackground{ThemeBackground::Custom{std::nullopt, 0.45, false}}));
}

class ThemeLookup : public ThemeSettingsTest {};

TEST_F(ThemeLookup, EveryBuiltInThemeResolvesByItsId)
{
    auto all = OverlayTheme::all();
    ASSERT_EQ(all.size(), 17u);
    for (size_t i = 0; i < all.size(); ++i) {
        // The order matters: the five minimal themes come first, then the twelve designed ones.
        EXPECT_EQ(all[i].tier, i < 5 ? ThemeTier::Minimal : ThemeTier::Designed);
        OverlayTheme found = OverlayTheme::named(all[i].id);
        EXPECT_EQ(found, all[i]) << all[i].id;
        EXPECT_FALSE(found.styleKey.empty());
    }
}

TEST_F(ThemeLookup, Fallbacks)
{
    OverlayTheme fallback = OverlayTheme::resolve(ThemeStyle{}, "midnight", "Midnight", ThemeTier::Minimal);
    // Ids match in case, so "Aurora" is unknown although "aurora" exists. "random" is a setting
    // and not a theme, so looking it up also ends at midnight.
    for (const char* id : {"", "random", "my-00000000", "Aurora", "nothing"})
        EXPECT_EQ(OverlayTheme::named(id), fallback) << id;
    EXPECT_EQ(OverlayTheme::named("aurora").name, "Aurora");

    // Stored edits are kept by theme id and change the look of a built-in theme, but not its tier.
    settings().setData("themeStyles", R"({"midnight":{"accent":"#FF0000"}})");
    OverlayTheme edited = OverlayTheme::named("midnight");
    EXPECT_EQ(edited.accent.hex(), "#FF0000");
    EXPECT_EQ(edited.tier, ThemeTier::Minimal);

    std::string id = ThemeLibrary::add("Mine", ThemeStyle{});
    EXPECT_EQ(OverlayTheme::named(id).tier, ThemeTier::Custom);
    // An id that was valid a moment ago falls back to midnight once its theme is removed.
    ThemeLibrary::remove(id, false);
    EXPECT_EQ(OverlayTheme::named(id).id, "midnight");
}

TEST_F(ThemeLookup, CustomDimReachesYourImage)
{
    // 0.45 is the dim used while "customDim" isn't stored. The second lookup must see the new
    // value at once, so the list can't be kept from the first.
    EXPECT_EQ(OverlayTheme::named("custom").background.dim(), 0.45);
    settings().set("customDim", 0.7);
    EXPECT_EQ(OverlayTheme::named("custom").background.dim(), 0.7);
}

TEST_F(ThemeLookup, NextOverlayTheme)
{
    Meeting meeting;
    meeting.calendarID = "acc|work";
    // 20:00 is late enough for the time rule to choose "dusk".
    auto evening = utc(2026, 1, 5, 20, 0);
    EXPECT_EQ(OverlayTheme::forNextOverlay(&meeting, evening).id, "midnight");

    settings().set("theme", "ink");
    ThemeRules rules;
    rules.byTime = true;
    // The calendar rule names a theme that doesn't exist. It is passed over and the time rule gets
    // its turn, before the fixed setting "ink".
    rules.byCalendar = {{"acc|work", "gone"}};
    settings().setData("themeRules", rules.encoded());
    EXPECT_EQ(OverlayTheme::forNextOverlay(nullptr, evening).id, "ink");  // no meeting: rules don't count
    EXPECT_EQ(OverlayTheme::forNextOverlay(&meeting, evening).id, "dusk");  // missing theme skipped

    rules.byTime = false;
    // The rules are a local copy; a change counts only once it is stored again.
    settings().setData("themeRules", rules.encoded());
    EXPECT_EQ(OverlayTheme::forNextOverlay(&meeting, evening).id, "ink");

    // With a theme that exists, the calendar rule wins over the setting.
    rules.byCalendar = {{"acc|work", "paper"}};
    settings().setData("themeRules", rules.encoded());
    EXPECT_EQ(OverlayTheme::forNextOverlay(&meeting, evening).id, "paper");
}

TEST_F(ThemeLookup, RandomNeverRepeatsAndStaysDesigned)
{
    settings().set("theme", "random");
    std::set<std::string> designedIDs;
    for (const ThemePreset& p : ThemePresets::designed())
        designedIDs.insert(p.id);
    // Empty at first, so the first draw can't count as a repeat.
    std::string previous;
    std::set<std::string> seen;
    for (int i = 0; i < 60; ++i) {
        OverlayTheme theme = OverlayTheme::forNextOverlay(nullptr, utc(2026, 1, 5, 9, 0));
        EXPECT_TRUE(designedIDs.contains(theme.id)) << theme.id;
        EXPECT_EQ(theme.tier, ThemeTier::Designed);
        // Only the theme just before is ruled out; an earlier one may come back.
        EXPECT_NE(theme.id, previous);
        previous = theme.id;
        seen.insert(theme.id);
    }
    // Going back and forth between two or three themes would pass the repeat check, so the sixty
    // draws must also show variety.
    EXPECT_GT(seen.size(), 3u);

    // A calendar rule of "random" wins over a fixed setting.
    settings().set("theme", "ink");
    ThemeRules rules;
    rules.byCalendar = {{"acc|work", "random"}};
    settings().setData("themeRules", rules.encoded());
    Meeting meeting;
    meeting.calendarID = "acc|work";
    EXPECT_TRUE(designedIDs.contains(OverlayTheme::forNextOverlay(&meeting, utc(2026, 1, 5, 9, 0)).id));
}

TEST(ThemeColours, Luminance)
{
    EXPECT_DOUBLE_EQ(luminance(Color{1, 1, 1, 1}), 1);
    EXPECT_DOUBLE_EQ(luminance(Color{0, 0, 0, 1}), 0);
    // Green alone gives its weight in the sum, 0.7152; white, with all three channels at 1, gives
    // exactly 1.
    EXPECT_DOUBLE_EQ(luminance(Color{0, 1, 0, 1}), 0.7152);
}

} // namespace
} // namespace ovra::testing
