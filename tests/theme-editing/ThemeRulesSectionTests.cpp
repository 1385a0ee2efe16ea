// The theme rules section's record: what each control stores, and what it leaves alone.
#include "../themes/ThemeTesting.h"

#include "platform/Settings.h"
#include "theme-editing/ThemeRulesSection.h"
#include "themes/ThemeLibrary.h"
#include "ui/views/State.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using testing::ThemeSettingsTest;

// Changes the stored theme rules through the section's functions and checks the whole record
// afterwards. A change reads the record as it stands in the settings, edits it and writes all of
// it back, so rules the section doesn't show, or that someone else has added, have to survive.
// stored and store go around the section to the raw bytes, which lets the tests compare exact
// encodings and play another writer.
class ThemeRulesSectionTest : public ThemeSettingsTest {
protected:
    std::optional<std::string> stored() const { return Settings::standard().data(ThemeRules::settingsKey); }
    void store(const ThemeRules& rules) { Settings::standard().setData(ThemeRules::settingsKey, rules.encoded()); }
};

TEST_F(ThemeRulesSectionTest, TheFirstChangeStoresTheWholeDefaultRecordWithIt)
{
    EXPECT_EQ(ThemeRulesSection::rules(), ThemeRules{}) << "nothing stored reads as the defaults";
    ASSERT_FALSE(ThemeRulesSection::change([](ThemeRules& r) { r.byTime = true; }));
    // Only one field differs from the defaults, so equal bytes mean that the other settings were
    // written out beside it unchanged.
    ThemeRules expected;
    expected.byTime = true;
    EXPECT_EQ(stored(), expected.encoded());
    EXPECT_EQ(ThemeRulesSection::rules().morning, "daylight");
    EXPECT_EQ(ThemeRulesSection::rules().afternoon, "midnight");
    EXPECT_EQ(ThemeRulesSection::rules().evening, "dusk");

    // Switching off keeps the three ids for next time.
    ASSERT_FALSE(ThemeRulesSection::change([](ThemeRules& r) { r.evening = "ink"; }));
    // The evening id was moved off its default first. Had it stayed "dusk", a record that lost its
    // ids would read back the same and the check below would prove nothing.
    ASSERT_FALSE(ThemeRulesSection::change([](ThemeRules& r) { r.byTime = false; }));
    EXPECT_EQ(ThemeRulesSection::rules().evening, "ink");
}

TEST_F(ThemeRulesSectionTest, UnreadableBytesReadAsTheDefaultsAndAreReplacedWhole)
{
    Settings::standard().setData(ThemeRules::settingsKey, "not json");
    EXPECT_EQ(ThemeRulesSection::rules(), ThemeRules{});
    // The edit starts from the defaults that unreadable bytes read as, so the result is a full
    // default record with only the morning changed, and nothing of the old bytes stays.
    ASSERT_FALSE(ThemeRulesSection::change([](ThemeRules& r) { r.morning = "ink"; }));
    ThemeRules expected;
    expected.morning = "ink";
    EXPECT_EQ(stored(), expected.encoded());
}

TEST_F(ThemeRulesSectionTest, ACalendarRowAddsReplacesAndRemovesOnlyItsRule)
{
    ThemeRules before;
    before.byCalendar["acct-b|team"] = "paper";  // a calendar the page doesn't list
    store(before);
    // The key joins account and calendar with a bar, so "work" under acct-a and "work" under
    // acct-c are two separate rules.
    Binding<std::string> work = ThemeRulesSection::calendarRule("acct-a|work");
    Binding<std::string> sameIdOtherAccount = ThemeRulesSection::calendarRule("acct-c|work");

    struct Step {
        const char* what;
        Binding<std::string> row;
        std::string choice;
        std::map<std::string, std::string> byCalendar;
    };
    // The steps build on each other: each one starts from the record the step before has left, so
    // their order can't be changed. Each map is the complete expected content, which is how a lost
    // or extra key shows.
    const Step steps[] = {
        {"My theme without a rule adds no key", work, "", {{"acct-b|team", "paper"}}},
        {"a theme adds the rule", work, "ink", {{"acct-a|work", "ink"}, {"acct-b|team", "paper"}}},
        {"Surprise me stores random", work, "random", {{"acct-a|work", "random"}, {"acct-b|team", "paper"}}},
        {"another account's calendar of the same id is its own row", sameIdOtherAccount, "dusk",
         {{"acct-a|work", "random"}, {"acct-b|team", "paper"}, {"acct-c|work", "dusk"}}},
        {"My theme removes the rule", work, "", {{"acct-b|team", "paper"}, {"acct-c|work", "dusk"}}},
    };
    for (const Step& step : steps) {
        step.row.set(step.choice);
        EXPECT_EQ(ThemeRulesSection::rules().byCalendar, step.byCalendar) << step.what;
        // The bindings were made before the first step, so a row has to read the current record
        // each time. It also reads back the choice of My theme, for which no key is stored.
        EXPECT_EQ(step.row.get(), step.choice) << step.what;
    }
}

TEST_F(ThemeRulesSectionTest, AnotherWritersRuleBetweenTwoChangesSurvives)
{
    ThemeRulesSection::calendarRule("a|work").set("ink");
    // The connector sets a rule of its own meanwhile.
    ThemeRules theirs = ThemeRulesSection::rules();
    theirs.byCalendar["b|home"] = "dusk";
    store(theirs);
    // This change has to begin from the record just stored. If it built on what the first set had
    // left, the rule for "b|home" would be written away.
    ThemeRulesSection::calendarRule("a|work").set("paper");
    EXPECT_EQ(ThemeRulesSection::rules().byCalendar.at("b|home"), "dusk");
    EXPECT_EQ(ThemeRulesSection::rules().byCalendar.at("a|work"), "paper");
}

TEST_F(ThemeRulesSectionTest, ChoicesListEveryThemeThenSurpriseMe)
{
    std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
    auto choices = ThemeRulesSection::choices();
    auto all = OverlayTheme::all();
    ASSERT_EQ(choices.size(), all.size() + 1);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(choices[i], std::make_pair(all[i].id, all[i].name));
    // The user's theme is the last entry of all(), so it stands at size − 2, and the extra
    // "random" entry takes size − 1.
    EXPECT_EQ(choices[choices.size() - 2].first, mine) << "the user's own themes come before Surprise me";
    EXPECT_EQ(choices.back(), std::make_pair(std::string("random"), std::string("Surprise me")));
}

} // namespace
} // namespace ovra
