/*
 * These tests follow widget records from JSON to usable values in two stages. Decoding throws on
 * unknown names and most wrong types, with a few older forms and bad box sizes let through. After
 * that, clampBox and sanitised bring values into range or drop them: the box is changed in place,
 * while options and styles come back as repaired results. Repairs to options can add a note for
 * the user to a list the caller passes in.
 */
#include "themes/WidgetSpot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ovra {
namespace {

WidgetSpot spot(const char* text)
{
    return WidgetSpot::decode(json::Value::parse(text));
}

TEST(WidgetSpotJson, DefaultsAndExactKeys)
{
    // An empty object is a valid spot. Box, options and style stay unset and are left out when the
    // spot is written again.
    WidgetSpot s = spot("{}");
    EXPECT_EQ(s, WidgetSpot{});
    EXPECT_EQ(s.look(), "clock");
    EXPECT_EQ(json::encodeText(s), R"({"kind":"time","x":0.06,"y":0.08,"size":1,"align":"leading","show":"both"})");
}

TEST(WidgetSpotJson, LegacyKindsAndTheirStyles)
{
    struct Case { const char* json; WidgetKind kind; std::optional<std::string> style; };
    // Older kind names turn into a current kind plus a style. worldClock forces "world" over the
    // given "month". spotify keeps "vinyl" but turns "ring", or no style, into "bar", whereas
    // dayProgress may keep "ring".
    const Case cases[] = {
        {R"({"kind":"worldClock","options":{"style":"month"}})", WidgetKind::Time, "world"},
        {R"({"kind":"spotify","options":{"style":"vinyl"}})", WidgetKind::Music, "vinyl"},
        {R"({"kind":"spotify","options":{"style":"ring"}})", WidgetKind::Music, "bar"},
        {R"({"kind":"spotify"})", WidgetKind::Music, "bar"},
        {R"({"kind":"dayProgress","options":{"style":"ring"}})", WidgetKind::Day, "ring"},
        {R"({"kind":"agenda"})", WidgetKind::Meetings, "list"},
    };
    for (const auto& c : cases) {
        WidgetSpot s = spot(c.json);
        EXPECT_EQ(s.kind, c.kind) << c.json;
        // Stops here if there are no options, as the next line dereferences them.
        ASSERT_TRUE(s.options) << c.json;
        EXPECT_EQ(s.options->style, c.style) << c.json;
    }
    // battery stands outside the table because its new kind says enough and no options are made
    // for it.
    WidgetSpot battery = spot(R"({"kind":"battery"})");
    EXPECT_EQ(battery.kind, WidgetKind::System);
    EXPECT_EQ(battery.options, std::nullopt);
}

TEST(WidgetSpotJson, ErrorsAndForgivenBoxes)
{
    try {
        spot(R"({"kind":"Time"})");
        FAIL();
    } catch (const json::DecodeError& e) {
        // Kinds match to the letter, so "Time" is unknown. The message lists the accepted ones for
        // whoever wrote the JSON.
        EXPECT_EQ(e.problem(), "Unknown widget kind 'Time'. Kinds: time, meetings, day, board, music, text, image, weather, system, "
                               "bluetooth, reminders, breathe.");
    }
    try {
        spot(R"({"kind":"abcdefghijklmnopqrstuvwxyz0123456789"})");
        FAIL();
    } catch (const json::DecodeError& e) {
        // A long name is cut to 30 characters in the message: 26 letters and then "0123".
        EXPECT_NE(e.problem().find("'abcdefghijklmnopqrstuvwxyz0123'."), std::string::npos);
    }
    for (const char* bad : {R"({"x":"1"})", R"({"show":"wall"})", R"({"card":"paper"})", R"({"align":3})", R"({"options":{"rotate":"5"}})",
                            R"({"style":{"card":"paper"}})", R"({"style":{"font":"Arial"}})"})
        EXPECT_THROW(spot(bad), json::DecodeError) << bad;
    // A width that isn't a number is read as unset, unlike x, where text throws. The height is
    // kept until clampBox, which drops it because a box needs both sides.
    WidgetSpot text = spot(R"({"kind":"text","w":"wide","h":80})");
    EXPECT_EQ(text.w, std::nullopt);
    EXPECT_EQ(text.h, 80);
    text.clampBox();
    EXPECT_EQ(text.h, std::nullopt);
}

TEST(WidgetSpotBox, FitsTheKindsLimits)
{
    WidgetSpot time(WidgetKind::Time, 0, 0);
    time.w = 2000;
    time.h = 10;
    time.size = 1.4;
    // With both sides given, each is brought into the kind's limits: 2000 becomes 900 and 10
    // becomes 64. The size factor goes back to 1, as the box now sets the size.
    time.clampBox();
    EXPECT_EQ(time.w, 900);
    EXPECT_EQ(time.h, 64);
    EXPECT_EQ(time.size, 1.0);
    // The style takes part in choosing the limits: the same 2000 by 10 becomes 600 by 90 for a
    // date.
    WidgetSpot date(WidgetKind::Time, std::string("date"), 0, 0);
    date.w = 2000;
    date.h = 10;
    date.clampBox();
    EXPECT_EQ(date.w, 600);
    EXPECT_EQ(date.h, 90);
    WidgetSpot infinite(WidgetKind::Time, 0, 0);
    infinite.w = std::numeric_limits<double>::infinity();
    infinite.h = 100;
    infinite.size = 1.3;
    // One side that isn't finite makes the whole box unusable. Both sides are dropped and the size
    // factor of 1.3 stays in force.
    infinite.clampBox();
    EXPECT_EQ(infinite.w, std::nullopt);
    EXPECT_EQ(infinite.h, std::nullopt);
    EXPECT_EQ(infinite.size, 1.3);
    WidgetSpot weather(WidgetKind::Weather, 0, 0);
    EXPECT_EQ(weather.look(), "");
    // A style name that means nothing to the kind still yields limits, so callers need not check
    // it first.
    auto [low, high] = WidgetSpot::sizeLimits(WidgetKind::Weather, "anything");
    EXPECT_EQ(low, (Size{170, 64}));
    EXPECT_EQ(high, (Size{600, 420}));
}

TEST(WidgetOptionsSanitised, RepairsAndTheirNotes)
{
    WidgetOptions o;
    o.zones = std::vector<std::string>{"Europe/Paris", "Mars/Olympus", "Asia/Tokyo", "America/New_York", "UTC", "Europe/Berlin", "Australia/Sydney"};
    o.rotate = 1;
    o.target = "soon";
    o.style = std::string(26, 's');
    o.metrics = std::vector<std::string>{"cpu", "cpu", "disk"};
    o.link = "https://example.com/track/1";
    o.start = 20;
    o.end = 8;
    o.image = "cat";
    o.source = "Mine";
    o.photo = std::string(160001, 'A');
    std::vector<std::string> notes;
    WidgetOptions c = o.sanitised(notes);
    // Unknown zones go first, then the list is cut to four. Berlin and Sydney are known but come
    // too late.
    EXPECT_EQ(c.zones, (std::vector<std::string>{"Europe/Paris", "Asia/Tokyo", "America/New_York", "UTC"}));
    EXPECT_EQ(c.rotate, 3);
    EXPECT_EQ(c.target, std::nullopt);
    EXPECT_EQ(c.style, std::string(20, 's'));
    // The repeated "cpu" is merged and the unknown "disk" dropped.
    EXPECT_EQ(c.metrics, std::vector<std::string>{"cpu"});
    EXPECT_EQ(c.link, std::nullopt);
    // An end before its start moves to one hour after it: 20 and 8 give 21.
    EXPECT_EQ(c.end, 21);
    EXPECT_EQ(c.image, std::nullopt);
    EXPECT_EQ(c.source, std::nullopt);
    EXPECT_EQ(c.photo, std::nullopt);
    // The whole list is compared, so it also pins which repairs are silent: the surplus zones,
    // rotate, the shortened style, the end hour, image and source leave no note.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Left out unknown time zones: Mars/Olympus.",
                         "countdown target 'soon' isn't a date; using the next meeting.",
                         "system metrics are battery, cpu, memory, network; left out the rest.",
                         "'https://example.com/track/1' isn't a Spotify link; left out.",
                         "Picture left out (over 160 KB or not base64).",
                     }));
}

TEST(WidgetOptionsSanitised, NumbersDatesAndPictures)
{
    struct Rotate { double in, out; };
    // Zero stands for no rotation and takes in negative values, even minus infinity. Positive ones
    // are held between 3 and 600, and NaN becomes 3.
    for (auto [in, out] : {Rotate{-5, 0}, Rotate{1, 3}, Rotate{1000, 600}, Rotate{std::nan(""), 3}, Rotate{-std::numeric_limits<double>::infinity(), 0}}) {
        WidgetOptions o;
        o.rotate = in;
        std::vector<std::string> notes;
        EXPECT_EQ(o.sanitised(notes).rotate, out) << in;
    }
    // A date may stand alone or be followed by "T" with hours and minutes, seconds being optional.
    // A space, an hour alone or month 13 is refused.
    for (const char* date : {"2026-12-25", "2026-12-25T09:00", "2026-12-25T09:00:30"})
        EXPECT_TRUE(WidgetOptions::date(date)) << date;
    for (const char* date : {"tomorrow", "2026-12-25 09:00", "2026-13-45", "2026-12-25T09"})
        EXPECT_FALSE(WidgetOptions::date(date)) << date;
    struct Hours { std::optional<double> start, end; std::optional<double> outEnd; };
    // The end is capped at 24, so 23.5 and 23.5 give 24 and not 24.5. With no end given none is
    // invented, even for a start of 30.
    for (auto [start, end, outEnd] : {Hours{23.5, 23.5, 24.0}, Hours{{}, 30.0, 24.0}, Hours{30.0, {}, {}}}) {
        WidgetOptions o;
        o.start = start;
        o.end = end;
        std::vector<std::string> notes;
        EXPECT_EQ(o.sanitised(notes).end, outEnd);
    }
    std::vector<std::string> notes;
    WidgetOptions photo;
    // 159996 and 4 make exactly 160000 characters, the longest accepted, with correct padding at
    // the end.
    photo.photo = std::string(159996, 'A') + "AA==";
    EXPECT_TRUE(photo.sanitised(notes).photo);
    // Refused in turn: a length that isn't a multiple of four, padding in the middle, a line
    // break, and the URL form of the alphabet.
    for (std::string bad : {std::string("AAA"), std::string("AA=A"), std::string("AA\nA"), std::string("A-_A")}) {
        photo.photo = bad;
        EXPECT_FALSE(photo.sanitised(notes).photo) << bad;
    }
    photo.zones = std::vector<std::string>{"Nowhere/At_All"};
    // When no zone survives the list stays present but empty, which differs from never having been
    // set.
    EXPECT_EQ(photo.sanitised(notes).zones, std::vector<std::string>{});
    WidgetOptions link;
    link.link = "https://open.spotify.com/playlist/37i9";
    EXPECT_EQ(link.sanitised(notes).link, "https://open.spotify.com/playlist/37i9");
    // "focus" has a label of its own, while "weekly" is just given a capital.
    EXPECT_EQ(WidgetOptions::styleLabel("focus"), "Load");
    EXPECT_EQ(WidgetOptions::styleLabel("weekly"), "Weekly");
}

TEST(WidgetStyle, MergeSanitiseAndDecode)
{
    WidgetStyle page;
    page.card = WidgetCard::Glass;
    page.radius = 12;
    WidgetStyle own;
    own.radius = 4;
    // Fields set in the argument win and the others come from the page: radius 4 is the widget's
    // own, the glass card is inherited.
    WidgetStyle merged = page.merged(own);
    EXPECT_EQ(merged.card, WidgetCard::Glass);
    EXPECT_EQ(merged.radius, 4);
    EXPECT_EQ(page.merged(std::nullopt), page);
    struct Colour { const char* in; bool kept; };
    // A colour is kept if it is a known name in its exact letters or "#" with six hex digits.
    // Eight digits or a missing "#" drop it.
    for (auto [in, kept] : {Colour{"color2", true}, Colour{"#aBcDeF", true}, Colour{"aBcDeF", false}, Colour{"#aBcDeF00", false}, Colour{"Accent", false}}) {
        WidgetStyle s;
        s.accent = in;
        s.text = in;
        EXPECT_EQ(s.sanitised().accent.has_value(), kept) << in;
        EXPECT_EQ(s.sanitised().text.has_value(), kept) << in;
    }
    WidgetStyle n;
    n.radius = std::numeric_limits<double>::infinity();
    n.opacity = std::nan("");
    // Infinity becomes 0, not the upper limit, just like NaN and negative values.
    EXPECT_EQ(n.sanitised().radius, 0);
    EXPECT_EQ(n.sanitised().opacity, 0);
    n.radius = -3;
    EXPECT_EQ(n.sanitised().radius, 0);
    // An unknown card fails while decoding and so never gets as far as sanitised.
    EXPECT_THROW(WidgetStyle::decode(json::Value::parse(R"({"card":"paper"})")), json::DecodeError);
    auto decoded = WidgetStyle::decode(json::Value::parse(R"({"card":"solid","font":"outfit","accent":"text"})"));
    EXPECT_EQ(json::encodeText(decoded), R"({"card":"solid","font":"outfit","accent":"text"})");
}

} // namespace
} // namespace ovra
