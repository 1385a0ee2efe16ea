// The theme tools against real shared settings: listing, reading, making, changing, applying, deleting.
#include "ConnectorTesting.h"

#include "themes/ThemeRules.h"

namespace ovra::testing {
namespace {

using ThemeTools = ConnectorTest;

// Returns a copy of the first listed theme with this id, or JSON null when there is none.
json::Value themeNamed(const json::Value& list, const std::string& id)
{
    for (const auto& theme : list["themes"])
        if (theme["id"] == id)
            return theme;
    return nullptr;
}

// Decodes the stored rules afresh on each call, so a test sees what a tool has written and not an
// earlier copy. With nothing stored it decodes empty text.
ThemeRules rules() { return ThemeRules::decode(Settings::standard().data("themeRules").value_or("")); }

TEST_F(ThemeTools, ListWithNothingStored)
{
    json::Value list = data("list_themes");
    EXPECT_EQ(list["in_use"], "midnight");
    EXPECT_EQ(list["right_now"], "midnight");
    // With time rules off, time_of_day is the word "off"; once they are on it becomes an object
    // with three entries, as the next test shows.
    EXPECT_EQ(list["rules"], json::Value::parse(R"({"by_calendar":{},"time_of_day":"off"})"));
    EXPECT_EQ(list["calendars"], json::Value::array());
    EXPECT_EQ(list["assets"], json::Value::array());
    // Counting the flags shows that exactly one theme is marked. The check by name below then
    // shows that it is the right one.
    int inUse = 0;
    for (const auto& theme : list["themes"]) {
        inUse += theme["in_use"].get<bool>();
        EXPECT_TRUE(theme["tier"] == "designed" || theme["tier"] == "minimal") << theme;
    }
    EXPECT_EQ(inUse, 1);
    EXPECT_TRUE(themeNamed(list, "midnight")["in_use"].get<bool>());
    // The user has no themes of their own yet, so the list is exactly the built-in set.
    EXPECT_EQ(list["themes"].size(), OverlayTheme::all().size());
    EXPECT_TRUE(list["in_use_means"].get<std::string>().ends_with("Ovra has no desktop mode."));
}

TEST_F(ThemeTools, ListWithRandomAndTimeRules)
{
    settings().set("theme", "random");
    json::Value list = data("list_themes");
    // in_use is a sentence for the reader, while right_now is the bare id.
    EXPECT_EQ(list["in_use"], "random (a different designed theme each meeting)");
    EXPECT_EQ(list["right_now"], "random");
    // Random is a choice and not a theme in the list, so no entry may be marked.
    for (const auto& theme : list["themes"])
        EXPECT_FALSE(theme["in_use"].get<bool>());

    ThemeRules r;
    r.byTime = true;
    r.morning = "zen";
    r.afternoon = "terminal";
    // No theme has this id. An evening rule that leads nowhere falls back to the default, which is
    // random here.
    r.evening = "my-gone";
    settings().setData("themeRules", r.encoded());
    struct Case {
        int hour, minute;  // Berlin, UTC+1 in November
        // 16:59 still belongs to the afternoon and gives terminal. 17:00 is evening, where the
        // missing theme gives way to random.
        const char* rightNow;
    } cases[] = {{11, 59, "zen"}, {16, 59, "terminal"}, {17, 0, "random"}, {23, 30, "random"}};
    for (const Case& c : cases) {
        // The clock takes UTC, one hour behind Berlin in November: 11:59 local is 10:59 UTC.
        loop.jumpTo(utc(2026, 11, 5, c.hour - 1, c.minute));
        EXPECT_EQ(data("list_themes")["right_now"], c.rightNow) << c.hour << ":" << c.minute;
    }
    json::Value list2 = data("list_themes");
    // The listing shows the rule as stored, my-gone included, even though right_now passes over
    // it.
    EXPECT_EQ(list2["rules"]["time_of_day"], json::Value::parse(R"({"afternoon":"terminal","evening":"my-gone","morning":"zen"})"));
}

TEST_F(ThemeTools, GetThemeHidesThePicturePath)
{
    ThemeStyle style;
    style.background = BackgroundKind::Image;
    style.imagePath = "/home/someone/secret.png";
    std::string id = ThemeLibrary::add("Mine", style);
    json::Value info = data("get_theme", {{"id", id}});
    EXPECT_EQ(info["tier"], "mine");
    EXPECT_EQ(info["name"], "Mine");
    // Only the path is held back. The background kind stays, so the caller can still tell that the
    // theme uses a picture.
    EXPECT_FALSE(info["style"].contains("imagePath"));
    EXPECT_EQ(info["style"]["background"], "image");

    // A missing id, an empty one and one that is not a string all get the same answer.
    for (json::Value arguments : {json::Value::object(), json::Value{{"id", ""}}, json::Value{{"id", 5}}}) {
        Answer a = call("get_theme", arguments);
        EXPECT_TRUE(a.isError);
        EXPECT_EQ(a.text, "'id' is required.");
    }
    Answer unknown = call("get_theme", {{"id", "nope"}});
    EXPECT_EQ(unknown.text, "No theme with id nope. Use list_themes to see them.");
}

TEST_F(ThemeTools, CreateCutsNamesKeepsThemUniqueAndApplies)
{
    std::string sixty(60, 'x');
    json::Value made = data("create_theme", {{"name", sixty}});
    EXPECT_EQ(made["name"], std::string(40, 'x'));
    EXPECT_EQ(made["notes"], json::Value::array());
    EXPECT_EQ(made["applied"], false);
    EXPECT_TRUE(made["id"].get<std::string>().starts_with("my-"));

    // Graphemes, not bytes: 45 family emoji cut to 40 whole ones.
    std::string family;
    // One family is three emoji held together by two joiners, 18 bytes in UTF-8. A cut at 40 bytes
    // would land inside the third family.
    for (int i = 0; i < 45; ++i)
        family += "👩‍👩‍👧";
    json::Value emoji = data("create_theme", {{"name", family}});
    std::string expected;
    for (int i = 0; i < 40; ++i)
        expected += "👩‍👩‍👧";
    EXPECT_EQ(emoji["name"], expected);

    json::Value second = data("create_theme", {{"name", sixty}, {"apply", true}});
    // The name is cut to 40 first and made unique afterwards. The suffix comes on top, so this
    // name is 42 characters long.
    EXPECT_EQ(second["name"], std::string(40, 'x') + " 2");
    EXPECT_EQ(second["applied"], true);
    EXPECT_EQ(settings().string("theme"), second["id"]);
}

TEST_F(ThemeTools, CreateFromABaseWithAPatch)
{
    // The patch goes over a copy of zen's style: 500 is brought down to 110, sparkle is ignored,
    // and fields the patch does not name, such as bundledImage, come from zen.
    json::Value made = data("create_theme", {{"name", "Harbour"}, {"based_on", "zen"}, {"style", {{"titleSize", 500}, {"sparkle", 1}}}});
    auto style = ThemeLibrary::style(made["id"]);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->titleSize, 110);
    EXPECT_EQ(style->bundledImage, ThemeLibrary::style("zen")->bundledImage);
    EXPECT_EQ(made["notes"], json::Value::parse(R"(["Ignored unknown setting 'sparkle'.","Adjusted 'titleSize' to 110 (out of range or not allowed)."])"));

    // An unknown base and a refused patch must both fail before anything is stored, so the number
    // of themes is compared before and after.
    size_t before = ThemeLibrary::decoded()->list.size();
    Answer bad = call("create_theme", {{"name", "X"}, {"based_on", "nope"}});
    EXPECT_EQ(bad.text, "No theme with id nope.");
    Answer badPatch = call("create_theme", {{"name", "X"}, {"style", {{"layout", "diagonal"}}}});
    EXPECT_TRUE(badPatch.isError);
    EXPECT_TRUE(badPatch.text.starts_with("Bad value for 'layout': ")) << badPatch.text;
    ThemeLibrary::synchronize();
    EXPECT_EQ(ThemeLibrary::decoded()->list.size(), before);
}

TEST_F(ThemeTools, UpdatingABuiltInThemeChangesACopy)
{
    // Taken by value before the update, so that the comparison below shows the built-in theme was
    // left as it was.
    ThemeStyle midnight = *ThemeLibrary::style("midnight");
    json::Value first = data("update_theme", {{"id", "midnight"}, {"style", {{"glow", 0.5}}}});
    std::string copy = first["id"];
    EXPECT_TRUE(copy.starts_with("my-"));
    EXPECT_EQ(first["name"], "Midnight (mine)");
    EXPECT_EQ(first["copied"], "Midnight is built in, so I copied it to '" + copy +
                                   "' (Midnight (mine)) and changed the copy. Use id " + copy + " from now on.");
    EXPECT_EQ(*ThemeLibrary::style("midnight"), midnight);
    EXPECT_EQ(ThemeLibrary::style(copy)->glow, 0.5);

    // A name of spaces counts as no name: the old one stays while the style change still goes in.
    // The copy is the user's own, so it is changed in place, under the same id and without a
    // copied message.
    json::Value second = data("update_theme", {{"id", copy}, {"name", "   "}, {"style", {{"glow", 0.25}}}});
    EXPECT_EQ(second["id"], copy);
    EXPECT_FALSE(second.contains("copied"));
    EXPECT_EQ(second["name"], "Midnight (mine)");
    EXPECT_EQ(ThemeLibrary::style(copy)->glow, 0.25);

    json::Value renamed = data("update_theme", {{"id", copy}, {"name", "Night Shift"}});
    EXPECT_EQ(renamed["name"], "Night Shift");
}

TEST_F(ThemeTools, ABadPatchOnABuiltInThemeLeavesNoCopy)
{
    // Were the copy made before the patch is checked, each attempt would leave one behind. The
    // list must still be empty after three.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Answer a = call("update_theme", {{"id", "terminal"}, {"style", {{"titleSize", "big"}}}});
        EXPECT_TRUE(a.isError);
        EXPECT_EQ(a.text, "Bad value for 'titleSize': expected a number. See get_theme_format.");
    }
    ThemeLibrary::synchronize();
    EXPECT_TRUE(ThemeLibrary::decoded()->list.empty());
}

TEST_F(ThemeTools, UpdateKeepsTheStoredPicture)
{
    std::string picture = ThemeImages::folder() + "/update-test.png";
    files::makeFolders(ThemeImages::folder());
    files::writeAtomically(picture, "png");
    ThemeStyle style;
    style.background = BackgroundKind::Image;
    style.imagePath = picture;
    std::string id = ThemeLibrary::add("Photo", style);
    // The picture has to be stored to begin with, or the check after the update would prove
    // nothing.
    ASSERT_EQ(ThemeLibrary::style(id)->imagePath, picture);
    // The foreign path is passed over without failing the call, so dim from the same patch still
    // takes effect.
    data("update_theme", {{"id", id}, {"style", {{"imagePath", "/etc/passwd"}, {"dim", 0.2}}}});
    EXPECT_EQ(ThemeLibrary::style(id)->imagePath, picture);
    EXPECT_EQ(ThemeLibrary::style(id)->dim, 0.2);
}

TEST_F(ThemeTools, ApplyByScope)
{
    // The cases run in order on the same settings, and the checks after the loop depend on that.
    // Random replaces zen as the default, and "none" removes the calendar rule set just before it.
    // Removing a rule that was never set also succeeds. The theme is checked before the scope, so
    // nope with weekend complains about the theme.
    struct Case {
        json::Value arguments;
        std::string answer;
        bool error;
    } cases[] = {
        {{{"theme_id", "zen"}}, "Now using Zen for meetings.", false},
        {{{"theme_id", "random"}}, "Now using random (a different designed theme each meeting) for meetings.", false},
        {{{"theme_id", "random"}, {"scope", "morning"}}, "Set morning rule: random (a different designed theme each meeting).", false},
        {{{"theme_id", "terminal"}, {"scope", "evening"}}, "Set evening rule: Terminal.", false},
        {{{"theme_id", "zen"}, {"scope", "calendar"}, {"calendar_id", "acct|work"}}, "Set calendar rule: Zen.", false},
        {{{"theme_id", "none"}, {"scope", "calendar"}, {"calendar_id", "acct|work"}}, "Set calendar rule: no rule.", false},
        {{{"theme_id", "none"}, {"scope", "calendar"}, {"calendar_id", "never|set"}}, "Set calendar rule: no rule.", false},
        {{{"theme_id", "none"}, {"scope", "morning"}}, "No theme with id none.", true},
        {{{"theme_id", "zen"}, {"scope", "calendar"}}, "calendar_id is needed for scope 'calendar'.", true},
        {{{"theme_id", "zen"}, {"scope", "calendar"}, {"calendar_id", ""}}, "calendar_id is needed for scope 'calendar'.", true},
        {{{"theme_id", "zen"}, {"scope", "weekend"}}, "Unknown scope weekend.", true},
        {{{"theme_id", "nope"}, {"scope", "weekend"}}, "No theme with id nope.", true},
        {{{"scope", "morning"}}, "'theme_id' is required.", true},
    };
    for (const Case& c : cases) {
        Answer a = call("apply_theme", c.arguments);
        EXPECT_EQ(a.text, c.answer) << c.arguments;
        EXPECT_EQ(a.isError, c.error) << c.arguments;
    }
    // The failed cases at the end of the table must not have changed what the earlier ones stored.
    EXPECT_EQ(settings().string("theme"), "random");
    ThemeRules r = rules();
    // Setting a morning or evening rule also switches the time rules on.
    EXPECT_TRUE(r.byTime);
    EXPECT_EQ(r.morning, "random");
    EXPECT_EQ(r.evening, "terminal");
    // No case sets the afternoon. It holds midnight even though the default theme is random by
    // now.
    EXPECT_EQ(r.afternoon, "midnight");
    EXPECT_TRUE(r.byCalendar.empty());
}

TEST_F(ThemeTools, ApplyWritesOnlyTheRulesKeyAndKeepsWhatIsThere)
{
    // Starts with a rule for another calendar and an unrelated setting, both of which must survive
    // the call.
    ThemeRules r;
    r.byCalendar["home|cal"] = "zen";
    settings().setData("themeRules", r.encoded());
    settings().set("other", 5);
    EXPECT_EQ(call("apply_theme", {{"theme_id", "terminal"}, {"scope", "calendar"}, {"calendar_id", "work|cal"}}).text,
              "Set calendar rule: Terminal.");
    ThemeRules now = rules();
    EXPECT_EQ(now.byCalendar, (std::map<std::string, std::string>{{"home|cal", "zen"}, {"work|cal", "terminal"}}));
    // A calendar rule, unlike a morning or evening one, leaves the time rules off.
    EXPECT_FALSE(now.byTime);
    EXPECT_EQ(settings().number("other"), 5);
    EXPECT_FALSE(settings().contains("theme")) << "a rule leaves the default theme alone";
}

TEST_F(ThemeTools, DeleteOnlyOwnThemesAndResetTheDefault)
{
    // The theme becomes both the default and the evening rule, so deleting it touches two places
    // that are treated differently: the default goes back to midnight, while the rule keeps the
    // id.
    std::string id = data("create_theme", {{"name", "Brief"}, {"apply", true}})["id"];
    EXPECT_EQ(call("apply_theme", {{"theme_id", id}, {"scope", "evening"}}).text, "Set evening rule: Brief.");
    Answer builtIn = call("delete_theme", {{"id", "zen"}});
    EXPECT_EQ(builtIn.text, "Only the user's own themes can be deleted.");
    EXPECT_TRUE(builtIn.isError);
    EXPECT_EQ(call("delete_theme", {{"id", id}}).text, "Deleted Brief.");
    EXPECT_EQ(settings().string("theme"), "midnight");
    EXPECT_EQ(rules().evening, id) << "rules that name it stay";
    loop.jumpTo(utc(2026, 11, 5, 17, 0));  // 18:00 in Berlin: the evening rule names the deleted theme
    // The rule finds no theme, so the default applies, and the deletion has just reset that to
    // midnight.
    EXPECT_EQ(data("list_themes")["right_now"], "midnight");
    EXPECT_TRUE(ThemeLibrary::deleted().contains(id));

    std::string other = data("create_theme", {{"name", "Other"}})["id"];
    // With another theme as the default, a deletion must leave that choice alone.
    settings().set("theme", "zen");
    call("delete_theme", {{"id", other}});
    EXPECT_EQ(settings().string("theme"), "zen");
}

TEST_F(ThemeTools, UnknownToolsFail)
{
    // The name is repeated exactly as given, so an empty one leaves just a space before the full
    // stop.
    for (auto [name, message] : {std::pair{"no_such_tool", "Unknown tool no_such_tool."}, {"", "Unknown tool ."},
                                 {"Preview_Theme", "Unknown tool Preview_Theme."}}) {
        Answer a = call(name);
        EXPECT_TRUE(a.isError);
        EXPECT_EQ(a.text, message);
        // An error is a single content entry, with nothing besides the message.
        EXPECT_EQ(a.raw["content"].size(), 1u);
    }
}

} // namespace
} // namespace ovra::testing
