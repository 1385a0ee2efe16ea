/*
 * Pins down how theme rules are read from stored JSON, written back, and turned into a theme ID
 * for a meeting. The lenient reader puts defaults in place of unusable parts, the strict reader
 * throws, and encoded rules read back equal. A choice tries the calendar rule first, then the time
 * of day, and otherwise gives no theme. The tests that choose or look up themes run on a shared
 * fixture; the JSON tests need no setup.
 */
#include "ThemeTesting.h"

#include "calendar/Meeting.h"
#include "themes/ThemeRules.h"

#include <nlohmann/json.hpp>

namespace ovra::testing {
namespace {

TEST(ThemeRules, StoredRulesAreReadKeyByKey)
{
    struct Case {
        const char* name;
        std::string bytes;
        ThemeRules expected;
    };
    ThemeRules defaults;
    // The evening theme stays at its default, "dusk", which is also what the stored text says, so
    // the rows with and without that key expect the same result.
    ThemeRules work = defaults;
    work.byCalendar = {{"acc|work", "paper"}};
    work.byTime = true;
    work.morning = "zen";
    work.afternoon = "ink";
    // A number does not pass for a boolean: the stored 1 falls back to false while the
    // neighbouring keys keep their values.
    ThemeRules workNoTime = work;
    workNoTime.byTime = false;
    // Calendar entries are judged one by one, so "acc|home":7 is dropped and "acc|work" stays.
    ThemeRules onlyCalendar = defaults;
    onlyCalendar.byCalendar = {{"acc|work", "paper"}};
    const Case cases[] = {
        {"absent", "", defaults},
        {"not JSON", "{nope", defaults},
        {"an array", "[1,2]", defaults},
        {"every key",
         R"({"byCalendar":{"acc|work":"paper"},"byTime":true,"morning":"zen","afternoon":"ink","evening":"dusk"})", work},
        // One missing key keeps the rest: the calendar rules survive.
        {"no evening", R"({"byCalendar":{"acc|work":"paper"},"byTime":true,"morning":"zen","afternoon":"ink"})", work},
        {"byTime of the wrong type",
         R"({"byCalendar":{"acc|work":"paper"},"byTime":1,"morning":"zen","afternoon":"ink","evening":"dusk"})",
         workNoTime},
        {"a calendar rule that isn't text", R"({"byCalendar":{"acc|work":"paper","acc|home":7}})", onlyCalendar},
        {"null keys", R"({"byCalendar":null,"byTime":null,"morning":null})", defaults},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThemeRules::decode(c.bytes), c.expected) << c.name;
}

TEST(ThemeRules, StrictReadingNeedsEveryKey)
{
    json::Value value;
    ASSERT_TRUE(json::parse(R"({"byCalendar":{},"byTime":true,"morning":"a","afternoon":"b"})", value));
    EXPECT_THROW(ThemeRules::decodeStrict(value), json::DecodeError);
    // Adding the one missing key makes the same document readable, so its absence was the cause of
    // the throw above.
    value["evening"] = "c";
    EXPECT_EQ(ThemeRules::decodeStrict(value).evening, "c");
    value["byTime"] = "yes";
    EXPECT_THROW(ThemeRules::decodeStrict(value), json::DecodeError);
}

TEST(ThemeRules, EncodingIsSortedAndReadsBack)
{
    EXPECT_EQ(ThemeRules{}.encoded(),
              R"({"afternoon":"midnight","byCalendar":{},"byTime":false,"evening":"dusk","morning":"daylight"})");
    ThemeRules rules;
    // Inserted with b before a, to show that the output order comes from the keys.
    rules.byCalendar = {{"b|2", "ink"}, {"a|1", "random"}};
    rules.byTime = true;
    EXPECT_EQ(rules.encoded(),
              R"({"afternoon":"midnight","byCalendar":{"a|1":"random","b|2":"ink"},"byTime":true,"evening":"dusk","morning":"daylight"})");
    EXPECT_EQ(ThemeRules::decode(rules.encoded()), rules);
}

class ThemeRulesChoice : public ThemeSettingsTest {};

TEST_F(ThemeRulesChoice, CalendarWinsThenTimeOfDayInTheLocalZone)
{
    Meeting work;
    work.calendarID = "acc|work";
    Meeting other;
    other.calendarID = "acc|other";

    ThemeRules timed;
    timed.byTime = true;
    ThemeRules calendars = timed;
    // "gone" is no existing theme, so that rule is skipped and the choice moves on to the time of
    // day.
    calendars.byCalendar = {{"acc|work", "paper"}, {"acc|other", "gone"}};
    ThemeRules randomCalendar = timed;
    randomCalendar.byCalendar = {{"acc|work", "random"}};
    ThemeRules calendarOnly;
    calendarOnly.byCalendar = {{"acc|other", "gone"}, {"acc|work", "silk"}};

    struct Case {
        const char* name;
        // Rows refer to the rules and meetings above instead of copying them. The temporary in the
        // "no rules" row lives as long as the array because it is bound through brace
        // initialisation.
        const ThemeRules& rules;
        const Meeting& meeting;
        std::chrono::system_clock::time_point at;
        std::optional<std::string> expected;
    };
    // Berlin is UTC+1 in winter, UTC+2 in summer.
    const Case cases[] = {
        {"no rules", ThemeRules{}, work, utc(2026, 1, 5, 8, 0), std::nullopt},
        {"09:00", timed, work, utc(2026, 1, 5, 8, 0), "daylight"},
        {"11:59", timed, work, utc(2026, 1, 5, 10, 59), "daylight"},
        {"12:00", timed, work, utc(2026, 1, 5, 11, 0), "midnight"},
        {"13:00", timed, work, utc(2026, 1, 5, 12, 0), "midnight"},
        {"16:59", timed, work, utc(2026, 1, 5, 15, 59), "midnight"},
        {"17:00", timed, work, utc(2026, 1, 5, 16, 0), "dusk"},
        {"21:00", timed, work, utc(2026, 1, 5, 20, 0), "dusk"},
        {"00:30 the next day", timed, work, utc(2026, 1, 5, 23, 30), "daylight"},
        {"12:30 on the day summer time starts", timed, work, utc(2026, 3, 29, 10, 30), "midnight"},
        {"17:00 on the day summer time starts", timed, work, utc(2026, 3, 29, 15, 0), "dusk"},
        {"16:30 on the day summer time ends", timed, work, utc(2026, 10, 25, 15, 30), "midnight"},
        {"17:00 in summer", timed, work, utc(2026, 7, 1, 15, 0), "dusk"},
        {"calendar rule over the time", calendars, work, utc(2026, 1, 5, 20, 0), "paper"},
        {"random calendar rule", randomCalendar, work, utc(2026, 1, 5, 8, 0), "random"},
        {"missing theme falls to the time", calendars, other, utc(2026, 1, 5, 20, 0), "dusk"},
        {"missing theme without time rules", calendarOnly, other, utc(2026, 1, 5, 20, 0), std::nullopt},
        {"calendar rule without time rules", calendarOnly, work, utc(2026, 1, 5, 20, 0), "silk"},
    };
    // The day splits at 12:00 and 17:00 local time, and 00:30 already counts as morning. The
    // clock-change rows catch a stale offset: 10:30 UTC on 29 March is 12:30, but with the winter
    // offset it would be 11:30 and give "daylight".
    for (const Case& c : cases)
        EXPECT_EQ(c.rules.themeID(c.meeting, c.at), c.expected) << c.name;
}

TEST_F(ThemeRulesChoice, ExistsKnowsEveryTierAndForgetsDeletedThemes)
{
    std::string id = ThemeLibrary::add("Mine", ThemeStyle{});
    for (const char* known : {"random", "midnight", "custom", "aurora", "dashboard"})
        EXPECT_TRUE(ThemeRules::exists(known)) << known;
    EXPECT_TRUE(ThemeRules::exists(id));
    EXPECT_FALSE(ThemeRules::exists(""));
    // Built-in names are matched with their exact case.
    EXPECT_FALSE(ThemeRules::exists("Random"));
    ThemeLibrary::remove(id, false);
    EXPECT_FALSE(ThemeRules::exists(id));
}

} // namespace
} // namespace ovra::testing
