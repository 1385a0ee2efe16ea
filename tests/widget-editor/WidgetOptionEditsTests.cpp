/*
 * Checks the functions that turn what is typed or picked for a widget option into the stored
 * value, and stored values back into text for the editor. Most of them return nullopt for an empty
 * or default choice, so a widget carries only what differs from the default. The tests share no
 * state and pass literal values straight in. Those on stamps and clock changes need the local time
 * zone to be Berlin.
 */
#include "widget-editor/WidgetOptionEdits.h"

#include "calendar/DateFormats.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ovra {
namespace {

namespace Edits = WidgetOptionEdits;
using Strings = std::vector<std::string>;
using Maybe = std::optional<Strings>;

// Counts pieces, not bytes: a piece may be an accented letter or a flag of several bytes, which
// lets the tests tell character limits from byte limits.
std::string repeated(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(WidgetOptionEdits, ZonesSplitAtCommasTrimSpacesAndTabsAndDropEmptyParts)
{
    // Splitting sets no upper limit, so six names stay six. An input with nothing left after
    // trimming becomes nullopt and not an empty list.
    struct Case {
        const char* typed;
        Maybe stored;
    } cases[] = {
        {"Europe/London", Strings{"Europe/London"}},
        {"Europe/London,,Asia/Tokyo, ", Strings{"Europe/London", "Asia/Tokyo"}},
        {" \tAmerica/New_York\t ,  Asia/Tokyo", Strings{"America/New_York", "Asia/Tokyo"}},
        {"Europe/London, ", Strings{"Europe/London"}},
        {" , ,, ", std::nullopt},
        {"", std::nullopt},
        // Line breaks are no spaces here: they stay part of the name.
        {"Europe/London\n", Strings{"Europe/London\n"}},
        {"A,B,C,D,E,F", Strings{"A", "B", "C", "D", "E", "F"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Edits::zones(c.typed), c.stored) << "typed \"" << c.typed << "\"";
    // The joined text uses a comma and a space, which zones() splits and trims back into the same
    // list.
    EXPECT_EQ(Edits::zonesText(Strings{"Europe/London", "Asia/Tokyo"}), "Europe/London, Asia/Tokyo");
    EXPECT_EQ(Edits::zonesText(std::nullopt), "");
}

TEST(WidgetOptionEdits, TheZoneNoteNamesOnlyTheZonesTheDatabaseDoesNotKnow)
{
    EXPECT_EQ(Edits::zoneNote(std::nullopt), "Up to 4, as region/city names.");
    // One unknown name replaces the general hint; several are listed in the order typed, with the
    // known ones left out.
    EXPECT_EQ(Edits::zoneNote(Strings{"Europe/London", "Europe/Lndon"}), "Not a time zone: Europe/Lndon");
    EXPECT_EQ(Edits::zoneNote(Strings{"Nowhere/A", "Asia/Tokyo", "Nowhere/B"}), "Not a time zone: Nowhere/A, Nowhere/B");
    Strings six{"Europe/London", "Europe/Berlin", "Asia/Tokyo", "America/New_York", "Australia/Sydney", "Asia/Kolkata"};
    EXPECT_EQ(Edits::zoneNote(six), "Up to 4, as region/city names.") << "six known zones are all fine";
}

TEST(WidgetOptionEdits, LinesKeepEmptyLinesAndSpacesAndCutToSixOf120Characters)
{
    EXPECT_EQ(Edits::lines(""), std::nullopt);
    // Only empty lines count as nothing typed, while an empty line between two filled ones is kept
    // because it shapes the text.
    EXPECT_EQ(Edits::lines("\n\n\n"), std::nullopt);
    EXPECT_EQ(Edits::lines("one\n\ntwo"), (Strings{"one", "", "two"}));
    EXPECT_EQ(Edits::lines("  padded  "), (Strings{"  padded  "}));
    EXPECT_EQ(Edits::lines("1\n2\n3\n4\n5\n6\n7\n8"), (Strings{"1", "2", "3", "4", "5", "6"}));
    // Each é takes two bytes in UTF-8, so 130 of them are 260 bytes. Cutting at 120 bytes would
    // leave only 60 characters.
    auto long_ = Edits::lines(repeated("é", 130));
    ASSERT_TRUE(long_);
    EXPECT_EQ(text::characterCount(long_->front()), 120u) << "cut by characters, not bytes";
    EXPECT_EQ(Edits::linesText(Strings{"a", "", "b"}), "a\n\nb");
}

TEST(WidgetOptionEdits, TextRowsCutTo40CharactersAndUnsetOnlyWhenEmpty)
{
    EXPECT_EQ(Edits::cut(""), std::nullopt);
    EXPECT_EQ(Edits::cut("   "), std::string("   ")) << "spaces are stored as typed";
    EXPECT_EQ(Edits::cut(repeated("x", 45)), repeated("x", 40));
    // A flag is two code points and one character.
    EXPECT_EQ(Edits::cut(repeated("\U0001F1E9\U0001F1EA", 41)), repeated("\U0001F1E9\U0001F1EA", 40));
}

TEST(WidgetOptionEdits, RotateBelowThreeSecondsUnsets)
{
    EXPECT_EQ(Edits::rotate(0), std::nullopt);
    EXPECT_EQ(Edits::rotate(2.9), std::nullopt);
    // Comparisons with NaN are false, so a plain "below 3" test would let it through and store it.
    EXPECT_EQ(Edits::rotate(std::nan("")), std::nullopt);
    EXPECT_EQ(Edits::rotate(3), 3.0);
    EXPECT_EQ(Edits::rotate(600), 600.0);
}

TEST(WidgetOptionEdits, WorkdayEndStaysHalfAnHourAfterTheStart)
{
    // The end is the later of the choice and start plus 0.5, capped at 24. With a start of 17,
    // choosing 16 gives 17.5; with 23.5, choosing 3 gives 24. An unset start counts as 9, so
    // choosing 9 gives 9.5.
    struct Case {
        double chosen;
        std::optional<double> start;
        double stored;
    } cases[] = {{16, 17.0, 17.5}, {9, std::nullopt, 9.5}, {3, 23.5, 24}, {24, 23.5, 24}, {20, 9.0, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(Edits::endHour(c.chosen, c.start), c.stored) << "chose " << c.chosen;
    // Both ends are included: 0 to 23.5 in half-hour steps makes 48 entries.
    EXPECT_EQ(Edits::halfHours(0, 23.5).size(), 48u);
    EXPECT_EQ(Edits::halfHours(0.5, 24).back(), 24);
}

TEST(WidgetOptionEdits, MetricsFollowTheFixedOrderAndBatteryAloneIsTheDefault)
{
    // An unset list stands for battery alone, so switching cpu on from here yields both metrics
    // and not just cpu.
    Maybe none;
    EXPECT_TRUE(Edits::metricOn(none, "battery"));
    EXPECT_FALSE(Edits::metricOn(none, "cpu"));

    Maybe m = Edits::metrics(none, "cpu", true);
    EXPECT_EQ(m, (Strings{"battery", "cpu"}));
    m = Edits::metrics(m, "battery", false);
    EXPECT_EQ(m, (Strings{"cpu"}));
    m = Edits::metrics(m, "cpu", false);
    // Switching off the last metric stores battery explicitly, whereas switching cpu off beside
    // battery, as at the end of this test, returns to unset. Callers have to accept both forms of
    // the same choice.
    EXPECT_EQ(m, (Strings{"battery"})) << "an empty list keeps battery as a stored list";

    m = Edits::metrics(none, "network", true);
    m = Edits::metrics(m, "memory", true);
    EXPECT_EQ(m, (Strings{"battery", "memory", "network"}));

    // The result is rebuilt in the fixed order, so cpu moves ahead of network, and "disk", which
    // is not part of that order, drops out.
    EXPECT_EQ(Edits::metrics(Strings{"network", "disk"}, "cpu", true), (Strings{"cpu", "network"}));
    EXPECT_EQ(Edits::metrics(none, "battery", false), (Strings{"battery"}));
    EXPECT_EQ(Edits::metrics(Strings{"battery", "cpu"}, "cpu", false), std::nullopt) << "battery alone unsets";
}

TEST(WidgetOptionEdits, LinksAreTrimmedCutAndJudged)
{
    std::string playlist = "https://open.spotify.com/playlist/37i9dQZF1DXcBWIGoYBM5M";
    // Unlike the zone names, a link loses line breaks at its ends too, so a pasted trailing
    // newline does no harm.
    EXPECT_EQ(Edits::link(playlist + "\n"), playlist);
    EXPECT_EQ(Edits::link(" \n\t "), std::nullopt);
    EXPECT_EQ(text::characterCount(*Edits::link(repeated("a", 400))), 300u);
    EXPECT_EQ(Edits::linkNote(std::nullopt), "Optional. Search always plays in the Spotify app on this computer.");
    // Text that is no link can still be stored; only the note tells the user about it.
    EXPECT_EQ(Edits::linkNote(std::string("not a link")), "That isn't a Spotify link yet.");
    EXPECT_EQ(Edits::linkNote(playlist), "Shows a Play button when nothing is playing. Shared with the theme.");
}

TEST(WidgetOptionEdits, AnAllUnsetRecordIsStoredAsNoOptions)
{
    WidgetSpot spot(WidgetKind::Time, std::string("clock"), 0.1, 0.1);
    WidgetOptions o = Edits::o(spot);
    o.style.reset();
    // With its style gone the record has no field set, so setO() clears the spot's options instead
    // of keeping an empty record.
    Edits::setO(spot, o);
    EXPECT_FALSE(spot.options) << "choosing the first look leaves nothing";
    o.image = "theme";
    Edits::setO(spot, o);
    ASSERT_TRUE(spot.options);
    EXPECT_EQ(spot.options->image, "theme");
}

TEST(WidgetOptionEdits, StyleUnsetsForTheFirstLookOfTheFullList)
{
    EXPECT_EQ(Edits::style(WidgetKind::Time, "clock"), std::nullopt);
    // Unset means the first look of the full list, here "clock". Even where "date" is the first
    // look on offer it has to be stored, or the widget would read as a clock.
    EXPECT_EQ(Edits::style(WidgetKind::Time, "date"), std::string("date")) << "also on Home, where clock isn't offered";
    EXPECT_EQ(Edits::style(WidgetKind::Meetings, "next"), std::nullopt);
    EXPECT_EQ(Edits::style(WidgetKind::Board, "full"), std::nullopt);
}

TEST(WidgetOptionEdits, HighlightsKeepTheStylesOtherFields)
{
    WidgetStyle onlyAccent;
    onlyAccent.accent = "color1";
    // Without its accent this style would be empty, so the result is no style at all. A radius
    // beside the accent keeps the style alive.
    EXPECT_EQ(Edits::highlights(onlyAccent, std::nullopt), std::nullopt);
    WidgetStyle more = onlyAccent;
    more.radius = 8;
    auto kept = Edits::highlights(more, std::nullopt);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->radius, 8);
    EXPECT_FALSE(kept->accent);
    EXPECT_EQ(Edits::highlights(std::nullopt, std::string("text"))->accent, "text");
}

TEST(WidgetOptionEdits, SizeTextCutsWholePointsAndNeverStopsOnOddValues)
{
    auto spot = [](std::optional<double> w, std::optional<double> h, double size = 1) {
        WidgetSpot s(WidgetKind::Weather, 0.1, 0.1);
        s.w = w;
        s.h = h;
        s.size = size;
        return s;
    };
    // A null text marks widths beyond the limits, for which either bound is accepted. Reset is on
    // offer when width and height are both set, even to odd values, or when size is not 1; a width
    // alone does not count.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        WidgetSpot spot;
        const char* text;
        bool reset;
    } cases[] = {
        {spot(303.9, 144), "303 \u00d7 144", true},
        {spot(300, std::nullopt), "Natural", false},
        {spot(std::nullopt, std::nullopt, 1.5), "Natural", true},
        {spot(std::nan(""), 144), "Natural", true},
        {spot(inf, 144), "Natural", true},
        // Beyond the kind's limits: clamped before the cut, whatever the stored value.
        {spot(1e300, 144), nullptr, true},
        {spot(-1e300, 144), nullptr, true},
    };
    auto [lower, upper] = WidgetSpot::sizeLimits(WidgetKind::Weather, "");
    for (const Case& c : cases) {
        // The clamp has to come before the cut to whole points, because converting a double such
        // as 1e300 to an integer type that can't hold it is undefined in C++.
        std::string text = Edits::sizeText(c.spot);
        if (c.text)
            EXPECT_EQ(text, c.text);
        else
            EXPECT_TRUE(text == std::to_string(long(upper.width)) + " \u00d7 144" ||
                        text == std::to_string(long(lower.width)) + " \u00d7 144")
                << text;
        EXPECT_EQ(Edits::canReset(c.spot), c.reset) << text;
    }
}

TEST(WidgetOptionEdits, StampIsLocalTimeToTheMinute)
{
    // 1 March 2024 10:15:42 in Berlin (the suite's zone) is 09:15:42 UTC.
    SystemTime chosen = SystemTime{} + std::chrono::seconds(1709284542);
    EXPECT_EQ(Edits::stamp(chosen), "2024-03-01T10:15");
    // countdownAhead is added as plain seconds. No clock change lies between 1 and 8 March, so the
    // time of day stays 10:15.
    EXPECT_EQ(Edits::stamp(chosen + std::chrono::seconds(std::int64_t(Edits::countdownAhead))), "2024-03-08T10:15");
    // Across the clock change of 31 March, exactly a week of seconds lands an hour later.
    SystemTime beforeChange = SystemTime{} + std::chrono::seconds(1711530000);  // 27 March 2024 10:00 local
    EXPECT_EQ(Edits::stamp(beforeChange), "2024-03-27T10:00");
    EXPECT_EQ(Edits::stamp(beforeChange + std::chrono::seconds(604800)), "2024-04-03T11:00");
    auto back = WidgetOptions::date(Edits::stamp(chosen));
    ASSERT_TRUE(back);
    // The stamp ends at the minute, so reading it back gives 10:15:00, 42 seconds before the
    // chosen time.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(chosen - *back).count(), 42) << "seconds dropped";
}

TEST(WidgetOptionEdits, HourLabelsAreTheWallClockTimeAlsoOnAClockChangeDay)
{
    // The labels don't depend on today: 9 reads 9:00 on the day the clocks go forward too.
    EXPECT_EQ(Edits::hourLabel(9), "9:00\u202fAM");
    EXPECT_EQ(Edits::hourLabel(17.5), "5:30\u202fPM");
    EXPECT_EQ(Edits::hourLabel(0), "12:00\u202fAM");
    EXPECT_EQ(Edits::hourLabel(24), "12:00\u202fAM") << "24 reads as the next midnight";

    // What "the start of the day plus h hours" reads on 31 March 2024 in Berlin, when the clocks go
    // forward at 2:00: an hour late from then on.
    SystemTime startOfDay = SystemTime{} + std::chrono::seconds(1711839600);
    // Midnight plus nine elapsed hours reads 10:00 because the hour from 2:00 to 3:00 is skipped.
    // hourLabel() must not be worked out this way from the current day.
    EXPECT_EQ(DateFormats::timeOnly().format(startOfDay + std::chrono::hours(9)), "10:00\u202fAM");
    EXPECT_EQ(Edits::hourLabel(9), "9:00\u202fAM");
}

} // namespace
} // namespace ovra
