// The Appearance page's reading and writing of the settings: the options, the chosen theme, the
// style binding with its reset, the tiers and the preview key.
#include "../themes/ThemeTesting.h"

#include "platform/Json.h"
#include "platform/Settings.h"
#include "theme-editing/AppearanceView.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemeStyles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ovra {
namespace {

using testing::ThemeSettingsTest;

// Checks how the page's static readers and its style binding map onto the stored settings. Edits
// of presets live under "themeStyles" as one JSON map keyed by preset id, while the user's own
// themes are kept by the library under "customThemes". The tests work from both ends: they plant
// raw JSON and read it through the page, or write through the page and inspect the raw JSON. The
// binding acts on whichever theme id is stored at the time, so a test sets the id before it reads,
// writes or resets a style.
json::Value storedStyles()
{
    json::Value value;
    auto bytes = Settings::standard().data("themeStyles");
    if (!bytes || !json::parse(*bytes, value))
        return json::Value();
    return value;
}

// Writes the text as it stands, without going through ThemeStyle, so a test can plant partial
// entries or ones that can't be read.
void storeStyles(const std::string& text) { Settings::standard().setData("themeStyles", text); }

// Starts from the default style, not from the selected preset, so writing it replaces every other
// field with its default too. Only the title size is meant to be checked afterwards.
ThemeStyle edited(double titleSize)
{
    ThemeStyle style;
    style.titleSize = titleSize;
    return style;
}

class AppearanceSettingsTest : public ThemeSettingsTest {};

TEST_F(AppearanceSettingsTest, OptionsAreTheOverlaysClampedReading)
{
    // Zero is below the allowed range and reads back as 1. The attendees option is left unset, so
    // the check further down sees its default.
    settings().set("snoozeMinutes", 0);
    settings().set("countdownStyle", "ring");
    settings().set("showCalendar", false);
    OverlayOptions options = AppearanceView::options();
    EXPECT_EQ(options.snoozeMinutes, 1) << "the preview says what the overlay will do: Snooze 1 min";
    EXPECT_TRUE(options.ringCountdown);
    EXPECT_TRUE(options.showAttendees);
    EXPECT_FALSE(options.showCalendar);
}

TEST_F(AppearanceSettingsTest, SelectedThemeEditableAndTierFollowTheStoredID)
{
    struct Row {
        std::string id;
        std::string shown;
        bool editable;
        ThemeTier tier;
    };
    // The library makes up the id when the theme is added, so the row has to use the returned
    // value.
    std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
    const Row rows[] = {
        {"random", "aurora", false, ThemeTier::Designed},
        {"synthwave", "synthwave", false, ThemeTier::Designed},
        {"daylight", "daylight", true, ThemeTier::Minimal},
        {mine, mine, true, ThemeTier::Custom},
        // An id that names no theme shows the fallback, a minimal Midnight.
        {"gone", "midnight", true, ThemeTier::Minimal},
    };
    // The stored id and the theme shown can differ: "random" shows Aurora but can't be edited,
    // while the unknown "gone" shows Midnight and can.
    for (const Row& row : rows) {
        AppearanceView::setThemeID(row.id);
        EXPECT_EQ(AppearanceView::selectedTheme().id, row.shown) << row.id;
        EXPECT_EQ(AppearanceView::editable(), row.editable) << row.id;
        EXPECT_EQ(AppearanceView::tierOf(row.id), row.tier) << row.id;
    }
    // With nothing stored the id itself reads as Midnight, the same theme an unknown id falls back
    // to.
    settings().remove("theme");
    EXPECT_EQ(AppearanceView::themeID(), "midnight");
}

TEST_F(AppearanceSettingsTest, EditingAPresetStoresCompleteStylesForEveryEditedPreset)
{
    storeStyles(R"({"ink":{"titleSize":70}})");
    AppearanceView::setThemeID("daylight");
    AppearanceView page;
    EXPECT_FALSE(AppearanceView::isEdited());
    // Changes one field of the preset's full style, so the other fields written back are
    // Daylight's own values.
    ThemeStyle style = page.style().get();
    style.titleSize = 88;
    page.style().set(style);

    json::Value stored = storedStyles();
    ASSERT_TRUE(stored.is_object());
    // The number of keys in an encoded default style serves as the measure of a complete entry, so
    // the test needs no change when a field is added.
    size_t fields = json::Value::parse(ThemeStyle{}.encoded()).size();
    EXPECT_EQ(stored["daylight"]["titleSize"], 88);
    EXPECT_EQ(stored["daylight"].size(), fields) << "the whole style, every key";
    EXPECT_EQ(stored["ink"]["titleSize"], 70);
    EXPECT_EQ(stored["ink"].size(), fields) << "the partial entry comes back complete";
    EXPECT_TRUE(AppearanceView::isEdited());
    EXPECT_EQ(page.style().get().titleSize, 88) << "read back from the settings";

    // A reset removes just the selected preset's entry; Ink's edit in the same map has to survive
    // it.
    page.resetStyle();
    stored = storedStyles();
    EXPECT_FALSE(stored.contains("daylight"));
    EXPECT_EQ(stored["ink"]["titleSize"], 70);
    EXPECT_FALSE(AppearanceView::isEdited());
    // Position 1 in the minimal list is Daylight.
    EXPECT_EQ(page.style().get(), ThemePresets::minimal(0.45)->at(1).style) << "the preset again";
}

TEST_F(AppearanceSettingsTest, AnEditUndoneByHandStillCountsAsEdited)
{
    AppearanceView::setThemeID("dusk");
    AppearanceView page;
    // Writes the unchanged style back. An entry now exists for Dusk, and that alone makes it
    // edited; the values are not compared with the preset's.
    page.style().set(page.style().get());
    EXPECT_TRUE(AppearanceView::isEdited());
}

TEST_F(AppearanceSettingsTest, EntriesThisBuildCantReadStayAsStored)
{
    // An entry of a preset a later build has, and one with a value this build doesn't know.
    storeStyles(R"({"aurora-next":{"titleSize":50},"ink":{"font":"futureFont"},"dusk":{"titleSize":61}})");
    AppearanceView::setThemeID("daylight");
    AppearanceView page;
    // Saving one preset rewrites the whole map. Entries that decode come back complete, such as
    // Dusk's, and those that don't must be carried over untouched.
    page.style().set(edited(90));
    json::Value stored = storedStyles();
    // Compares the whole entry, since a single added or dropped key would already be a loss for
    // the build that understands it.
    EXPECT_EQ(stored["aurora-next"], json::Value::parse(R"({"titleSize":50})"));
    EXPECT_EQ(stored["ink"], json::Value::parse(R"({"font":"futureFont"})"));
    EXPECT_EQ(stored["dusk"]["titleSize"], 61);
    EXPECT_EQ(stored["daylight"]["titleSize"], 90);

    // Resetting a preset whose stored entry this build can't read removes it too.
    AppearanceView::setThemeID("ink");
    // The reset goes by the preset's id, so it needn't decode the entry it removes.
    page.resetStyle();
    EXPECT_FALSE(storedStyles().contains("ink"));
    EXPECT_TRUE(storedStyles().contains("aurora-next"));
}

TEST_F(AppearanceSettingsTest, AStyleThatCantBeEncodedLeavesTheStoredValueAndSaysSo)
{
    storeStyles(R"({"ink":{"titleSize":70}})");
    std::string before = *settings().data("themeStyles");
    AppearanceView::setThemeID("daylight");
    // The page is given a state here because the failed write reports its message there.
    AppearanceView page{.state = std::make_shared<AppearanceView::PageState>(ThemeTier::Minimal)};
    // JSON has no number for NaN, so the encoding fails and the stored map must stay byte for byte
    // the same.
    page.style().set(edited(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(*settings().data("themeStyles"), before);
    ASSERT_TRUE(page.state->error.get());
    // A search from position 0 that returns 0 means the message starts with this text; the reason
    // after it is left open.
    EXPECT_EQ(page.state->error.get()->rfind("Couldn't save the theme: ", 0), 0u) << *page.state->error.get();

    page.style().set(edited(80));
    EXPECT_FALSE(page.state->error.get()) << "the next good write clears the message";

    std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
    AppearanceView::setThemeID(mine);
    std::string library = *settings().data("customThemes");
    // The same rule on the other path: a user theme is saved to the library, whose stored value
    // must not change either.
    page.style().set(edited(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(*settings().data("customThemes"), library);
    EXPECT_TRUE(page.state->error.get());
}

TEST_F(AppearanceSettingsTest, AnotherWritersEntryBetweenTwoPageWritesSurvives)
{
    AppearanceView::setThemeID("daylight");
    AppearanceView page;
    page.style().set(edited(80));
    // The connector edits another preset meanwhile, with a write of its own.
    settings().update("themeStyles", [](std::optional<Settings::Json> stored) -> std::optional<Settings::Json> {
        // The page's write just before guarantees that there is a value here to unwrap.
        json::Value map = json::Value::parse(*Settings::decodeData(*stored));
        map["dusk"] = json::Value::parse(R"({"titleSize":72})");
        return Settings::encodeData(map.dump());
    });
    // The page has to read the map afresh for this write. Had it reused the map from its first
    // one, Dusk's entry would be lost.
    page.style().set(edited(81));
    EXPECT_EQ(storedStyles()["dusk"]["titleSize"], 72);
    EXPECT_EQ(storedStyles()["daylight"]["titleSize"], 81);
}

TEST_F(AppearanceSettingsTest, AUserThemesStyleGoesToTheLibraryAndNeverCountsAsEdited)
{
    std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
    AppearanceView::setThemeID(mine);
    AppearanceView page;
    // A theme added with the default style reads back equal to it, so the 77 below can only come
    // from the page's write.
    EXPECT_EQ(page.style().get(), ThemeStyle{});
    page.style().set(edited(77));
    EXPECT_FALSE(settings().data("themeStyles")) << "the presets' edits are not touched";
    EXPECT_EQ(ThemeLibrary::style(mine)->titleSize, 77);
    EXPECT_FALSE(AppearanceView::isEdited());
    EXPECT_EQ(page.style().get().titleSize, 77);
    // A user id the library doesn't hold reads as the default style.
    EXPECT_EQ(AppearanceView::style("my-gone").get(), ThemeStyle{});
}

TEST_F(AppearanceSettingsTest, TiersListTheirThemes)
{
    // The designed tier lists the real designed themes only; Surprise me is not among them.
    EXPECT_EQ(AppearanceView::themesInTier(ThemeTier::Designed).size(), OverlayTheme::designed().size());
    storeStyles(R"({"ink":{"titleSize":71}})");
    auto minimal = AppearanceView::themesInTier(ThemeTier::Minimal);
    ASSERT_EQ(minimal.size(), 5u);
    EXPECT_EQ(minimal[2].id, "ink");
    EXPECT_EQ(minimal[2].titleSize, 71) << "with the user's edits";
    EXPECT_TRUE(AppearanceView::themesInTier(ThemeTier::Custom).empty());
    std::string first = ThemeLibrary::add("One", ThemeStyle{});
    std::string second = ThemeLibrary::add("Two", ThemeStyle{});
    auto mine = AppearanceView::themesInTier(ThemeTier::Custom);
    // The user's themes come back in the order they were added.
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].id, first);
    EXPECT_EQ(mine[1].id, second);
}

TEST_F(AppearanceSettingsTest, NeedsImageOnlyForThePictureThemeWithoutAnyPicture)
{
    OverlayTheme yourImage = OverlayTheme::named("custom");
    EXPECT_TRUE(AppearanceView::needsImage(yourImage));
    EXPECT_FALSE(AppearanceView::needsImage(OverlayTheme::named("dusk")));
    OverlayTheme own = yourImage;
    // Done before any shared picture is stored, which shows that a path of the theme's own is
    // enough.
    own.background.kind = ThemeBackground::Custom{.path = "/pictures/own.png"};
    EXPECT_FALSE(AppearanceView::needsImage(own));
    settings().set("customImagePath", "/pictures/chosen.png");
    EXPECT_FALSE(AppearanceView::needsImage(yourImage));
}

TEST_F(AppearanceSettingsTest, PreviewKeyCoversWhatThePreviewShows)
{
    AppearanceView::setThemeID("dusk");
    settings().set("snoozeMinutes", 5);
    std::string dusk = AppearanceView::themeKey(OverlayTheme::named("dusk"));
    // The 5 is the snooze time set above, and the empty field before "nowidgets" is where the
    // picture path goes once the picture theme is chosen.
    EXPECT_EQ(AppearanceView::previewKey(), dusk + "|false|true|true|5||nowidgets");

    std::string before = AppearanceView::previewKey();
    settings().set("leadMinutes", 3);
    EXPECT_EQ(AppearanceView::previewKey(), before) << "the lead time shows nowhere in the preview";
    settings().set("countdownStyle", "ring");
    // The lead time changed as well, but the check before this one showed that it has no effect,
    // so the difference comes from the countdown style.
    EXPECT_NE(AppearanceView::previewKey(), before);

    settings().set("customImagePath", "/pictures/a.png");
    EXPECT_EQ(AppearanceView::previewKey().find("/pictures/a.png"), std::string::npos)
        << "a background of another kind doesn't name the picture";
    AppearanceView::setThemeID("custom");
    EXPECT_NE(AppearanceView::previewKey().find("|/pictures/a.png|nowidgets"), std::string::npos);
    EXPECT_EQ(AppearanceView::previewKey(),
              ThemeThumbnails::key(OverlayTheme::named("custom"), OverlayOptions::current(), "/pictures/a.png"))
        << "the thumbnails' key, never a second builder";
}

} // namespace
} // namespace ovra
