// Which live inputs a theme needs, the counted music feeding and the data a script is handed.
#include "calendar/Meeting.h"
#include "platform/VirtualLoop.h"
#include "scenes/LiveInputs.h"
#include "scenes/ShaderKnobs.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace ovra;
using namespace std::chrono_literals;
using json::Value;

namespace {

// The cast is unchecked, so it holds only while the program's main loop really is a VirtualLoop.
// The tests move time with advance and take their expected times from now on the same loop.
VirtualLoop& loop() { return static_cast<VirtualLoop&>(MainLoop::main()); }

// Readings that count their refreshes and hand out whatever the test sets.
struct FakeReadings {
    // Each refresh closure bumps its own counter, while handing out a reading counts nothing, so a
    // test can tell a refresh from a mere read.
    int tracks = 0, weathers = 0, batteries = 0;
    std::optional<LiveInputs::Track> track;
    std::optional<LiveInputs::Weather> weather;
    std::optional<PowerSources::Battery> battery;

    // The closures capture this, so the object must stay where it is for as long as the readings
    // are installed. A copy or move after this call would leave them pointing at the old one.
    void install()
    {
        LiveInputs::Readings r;
        r.refreshTrack = [this] { ++tracks; };
        r.refreshWeather = [this] { ++weathers; };
        r.refreshBattery = [this] { ++batteries; };
        r.track = [this] { return track; };
        r.weather = [this] { return weather; };
        r.battery = [this] { return battery; };
        LiveInputs::setReadings(std::move(r));
    }
    // Puts empty readings back, so no closure outlives the object it points to and the next test
    // starts without this one's data.
    ~FakeReadings() { LiveInputs::setReadings({}); }
};

} // namespace

// The match is case-sensitive, and a word in a script counts even inside a comment. An effect has
// to name the input as u.music: the bare words in its source ask for nothing.
TEST(LiveInputs, NeedsAreSubstringsOfTheSources)
{
    using N = LiveInputs::Needs;
    struct Case {
        std::optional<std::string> script, effect;
        N needs;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, std::nullopt, {}},
             {"// music, one day", std::nullopt, {.music = true}},
             {std::nullopt, "vec4 m = u.music;", {.music = true}},
             {std::nullopt, "music weather battery", {}},
             {"info.weather && info.battery", "", {.weather = true, .battery = true}},
             {"Music", "u.Music", {}},
         }) {
        SCOPED_TRACE(c.script.value_or("-") + " / " + c.effect.value_or("-"));
        EXPECT_EQ(LiveInputs::needs(c.script, c.effect), c.needs);
    }
}

TEST(LiveInputs, FeedingIsCountedAndRefreshesMusicEveryTwoSeconds)
{
    FakeReadings fake;
    fake.install();
    fake.track = LiveInputs::Track{"Song", "Band", true, 30, 200, loop().now(), "Spotify"};
    // The weather count of 1 further down also shows that this call refreshed no weather.
    LiveInputs::startFeeding({.weather = true});  // no music: nothing
    EXPECT_EQ(LiveInputs::feeders(), 0);
    EXPECT_EQ(fake.tracks, 0);

    LiveInputs::startFeeding({.music = true, .weather = true});
    EXPECT_EQ(fake.tracks, 1);
    EXPECT_EQ(fake.weathers, 1);
    EXPECT_EQ(ShaderKnobs::shared().music(), (ShaderKnobs::Music{true, 30, 200, loop().now()}));
    // A second feeder refreshes at once too, which takes the count from 1 to 2.
    LiveInputs::startFeeding({.music = true});
    EXPECT_EQ(fake.tracks, 2);
    // Four seconds add two refreshes, 2 + 2 = 4, although two feeders are running: they share one
    // timer. A timer for each would have reached 6.
    loop().advance(4s);
    EXPECT_EQ(fake.tracks, 4);
    EXPECT_EQ(fake.weathers, 1);  // the timer refreshes music alone

    LiveInputs::stopFeeding({.music = true});
    loop().advance(2s);
    EXPECT_EQ(fake.tracks, 5);  // one overlay still feeds
    // The last matching stop ends the timer, so the six seconds below leave the count at 5.
    LiveInputs::stopFeeding({.music = true});
    LiveInputs::stopFeeding({.music = true});  // unmatched: stays at 0
    EXPECT_EQ(LiveInputs::feeders(), 0);
    loop().advance(6s);
    EXPECT_EQ(fake.tracks, 5);

    // With no track the shader's music is reset to not playing, with zeros and the current time,
    // instead of keeping the last song.
    fake.track.reset();
    LiveInputs::refresh({.music = true});
    EXPECT_EQ(ShaderKnobs::shared().music(), (ShaderKnobs::Music{false, 0, 0, loop().now()}));
}

// A needed input without data is present as null, while one that isn't needed has no key at all.
TEST(LiveInputs, InfoHoldsWhatIsNeededAndNullWithoutData)
{
    FakeReadings fake;
    fake.install();
    SystemTime now = loop().now();
    LiveInputs::Needs all{true, true, true};
    EXPECT_EQ(LiveInputs::info(nullptr, now, all), Value::parse(R"({"music":null,"weather":null,"battery":null})"));
    EXPECT_EQ(LiveInputs::info(nullptr, now, {}), Value::object());

    // The title and the calendar name are longer than their limits, so 130 letters come out as 120
    // and 70 as 60. The meeting is handed over even when no live input is needed.
    Meeting m;
    m.title = std::string(130, 'T');
    m.start = now + 90s;
    m.end = m.start + 45min;
    m.attendeeCount = 4;
    m.calendarName = std::string(70, 'c');
    m.joinURL = "https://zoom.us/j/1";
    Value meeting = LiveInputs::info(&m, now, {})["meeting"];
    EXPECT_EQ(meeting, Value({{"title", std::string(120, 'T')}, {"startsIn", 90.0}, {"minutes", 45.0}, {"attendees", 4},
                              {"hasCallLink", true}, {"calendar", std::string(60, 'c')}}));

    fake.battery = PowerSources::Battery{55, true};
    fake.weather = LiveInputs::Weather{12.5, 61, "Oslo", now - 1h, now + 1h};
    Value info = LiveInputs::info(nullptr, now, all);
    EXPECT_EQ(info["battery"], Value({{"level", 55}, {"charging", true}}));
    EXPECT_EQ(info["weather"], Value({{"temperature", 12.5}, {"code", 61}, {"city", "Oslo"}, {"isDay", true}}));
    fake.weather->sunset = now;  // strictly before the sunset only
    EXPECT_FALSE(LiveInputs::info(nullptr, now, all)["weather"]["isDay"].get<bool>());
    // The sunset still equals now, yet it counts as day: without a sunrise the sunset alone
    // doesn't decide.
    fake.weather->sunrise.reset();
    EXPECT_TRUE(LiveInputs::info(nullptr, now, all)["weather"]["isDay"].get<bool>());
}

// The time since the reading is added while playing and the sum is kept within the song: 30 + 5 =
// 35, while 190 + 60 = 250 stops at 200. A reading from the future adds nothing.
TEST(LiveInputs, MusicPositionIsExtrapolatedWhilePlaying)
{
    FakeReadings fake;
    fake.install();
    SystemTime now = loop().now();
    struct Case {
        std::string name;
        LiveInputs::Track track;
        double position;
        Value progress;
    };
    for (const Case& c : std::vector<Case>{
             {"paused at 30 of 200, read long ago", {"a", "b", false, 30, 200, now - 1h, "Music"}, 30, 0.15},
             {"playing, read 5 s ago at 30", {"a", "b", true, 30, 200, now - 5s, "Music"}, 35, 35.0 / 200},
             {"playing past the end", {"a", "b", true, 190, 200, now - 60s, "Music"}, 200, 1.0},
             {"read in the future", {"a", "b", true, 30, 200, now + 5s, "Music"}, 30, 0.15},
             {"no duration", {"a", "b", true, 30, 0, now - 5s, "Music"}, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        fake.track = c.track;
        Value music = LiveInputs::info(nullptr, now, {.music = true})["music"];
        EXPECT_DOUBLE_EQ(music["position"].get<double>(), c.position);
        EXPECT_EQ(music["progress"], c.progress);
        // JSON treats 0 and 0.0 as equal, so the comparison above can't tell them apart. This pins
        // the type: a whole number without a duration, a fraction otherwise.
        EXPECT_EQ(music["progress"].is_number_integer(), c.track.duration <= 0);
    }
}
