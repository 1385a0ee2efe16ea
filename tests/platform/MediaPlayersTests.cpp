/*
 * Starts real mpv processes on a private bus and checks that MediaPlayers finds them, reads them,
 * steers them and reports their changes. What it reads or sets is compared with what playerctl, a
 * separate client, says about the same player. Players answer in their own time, so the tests poll
 * with waitFor on a virtual loop rather than expect a result at once. A last test points
 * MediaPlayers at a bus address where nothing listens and expects empty or false answers.
 */
#include "BusTesting.h"
#include "MpvPlayers.h"
#include "TestEnvironment.h"
#include "platform/MediaPlayers.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace ovra;
using namespace std::chrono_literals;
using ovra::test::MpvPlayer;
using ovra::test::playerctl;
using ovra::test::PrivateBus;
using ovra::test::waitFor;

namespace {

// Waits for a player name that wasn't there before; empty when none came.
std::string newPlayer(VirtualLoop& loop, const MediaPlayers& players, const std::set<std::string>& before)
{
    std::string found;
    waitFor(loop, [&] {
        // If several new names turn up in one look, the last one wins, so a test starts one player
        // at a time and passes the names it already knows in `before`.
        for (const std::string& n : players.names())
            if (!before.count(n))
                found = n;
        return !found.empty();
    });
    return found;
}

std::set<std::string> known(const MediaPlayers& players)
{
    auto n = players.names();
    return {n.begin(), n.end()};
}

// Cuts the bus name down to the part playerctl takes after -p. The name must begin with the
// prefix: the cut goes by length alone, and substr throws when the name is shorter.
std::string shortName(const std::string& busName) { return busName.substr(std::string(MediaPlayers::prefix).size()); }

// Each test gets its own loop, scratch folder and bus, so no player from another test can show up.
// TearDown runs after the test body's locals are gone, so MediaPlayers and the mpv processes end
// while the main loop is still set.
class MediaPlayersTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }

    VirtualLoop loop;
    test::ScratchHome home;
    PrivateBus bus;
};

TEST_F(MediaPlayersTest, ReadsWhatEachPlayerPlaysAsAnotherClientSeesIt)
{
    MediaPlayers players({.busAddress = bus.address()});
    ASSERT_TRUE(players.connected());
    EXPECT_TRUE(players.names().empty());
    std::string tide = test::taggedTone(home.path(), "tide.flac", "Tide Pools", "Mara Quill", "Low Water", 60);
    std::string dusk = test::taggedTone(home.path(), "dusk.flac", "Dusk Song", "Ode Varga", "Evenings", 90);

    // The options decide the values expected below: a volume of 70 reads as 0.7, and an endless
    // file loop reads as loop status "Track". The second player's 40 and "no" give 0.4 and "None".
    MpvPlayer paused(bus.address(), tide, {"--pause", "--volume=70", "--loop-file=inf"});
    std::string first = newPlayer(loop, players, {});
    ASSERT_FALSE(first.empty());
    MpvPlayer playing(bus.address(), dusk, {"--volume=40", "--loop-file=no"});
    std::string second = newPlayer(loop, players, {first});
    ASSERT_FALSE(second.empty());

    struct Expected {
        std::string name;
        MediaPlayers::Status status;
        const char* title;
        const char* artist;
        const char* album;
        double duration;
        double volume;
        const char* loop;
        const char* playerctlStatus;
    };
    const Expected cases[] = {
        {first, MediaPlayers::Status::Paused, "Tide Pools", "Mara Quill", "Low Water", 60, 0.7, "Track", "Paused"},
        {second, MediaPlayers::Status::Playing, "Dusk Song", "Ode Varga", "Evenings", 90, 0.4, "None", "Playing"},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        std::optional<MediaPlayers::Reading> r;
        // The plugin fills its metadata once the file has loaded.
        waitFor(loop, [&] { return (r = players.read(e.name)) && r->title == e.title && r->status == e.status; });
        // The wait's own result is dropped, so a time-out shows up here or in the single checks
        // below, which then name the field that is wrong. This one must stop the test, since `r`
        // is dereferenced from here on.
        ASSERT_TRUE(r);
        EXPECT_TRUE(players.running(e.name));
        EXPECT_EQ(r->busName, e.name);
        EXPECT_EQ(r->identity, "mpv");
        EXPECT_EQ(r->status, e.status);
        EXPECT_EQ(r->title, e.title);
        EXPECT_EQ(r->artist, e.artist);
        EXPECT_EQ(r->album, e.album);
        EXPECT_NEAR(r->duration, e.duration, 0.05);
        EXPECT_NEAR(r->volume, e.volume, 1e-6);
        EXPECT_EQ(r->loopStatus, e.loop);
        ASSERT_TRUE(r->url);
        EXPECT_EQ(r->url->rfind("file://", 0), 0u) << *r->url;
        EXPECT_TRUE(r->trackId);
        EXPECT_TRUE(r->canControl && r->canPlay && r->canPause && r->canSeek);
        // An independent client reads the same.
        std::string p = shortName(e.name);
        EXPECT_EQ(playerctl(bus.address(), p, {"metadata", "xesam:title"}), e.title);
        EXPECT_EQ(playerctl(bus.address(), p, {"metadata", "xesam:album"}), e.album);
        EXPECT_EQ(playerctl(bus.address(), p, {"status"}), e.playerctlStatus);
    }
}

TEST_F(MediaPlayersTest, CommandsReachThePlayerAndChangesAreReported)
{
    MediaPlayers players({.busAddress = bus.address()});
    std::vector<std::string> reports;
    auto subscription = players.observe([&](const std::string& name) { reports.push_back(name); });
    std::string tide = test::taggedTone(home.path(), "tide.flac", "Tide Pools", "Mara Quill", "Low Water", 60);
    auto mpv = std::make_unique<MpvPlayer>(bus.address(), tide, std::vector<std::string>{"--pause", "--loop-file=inf"});
    std::string name = newPlayer(loop, players, {});
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(waitFor(loop, [&] { return std::count(reports.begin(), reports.end(), name) > 0; }))
        << "the player's arrival is reported";
    // The name can be on the bus before the file has loaded; the steps below need a loaded track
    // to set positions in.
    waitFor(loop, [&] { auto r = players.read(name); return r && r->title == "Tide Pools"; });
    std::string p = shortName(name);

    struct Step {
        const char* what;
        std::function<bool()> command;
        std::function<bool(const MediaPlayers::Reading&)> holds;
        std::vector<std::string> playerctlArgs;
        const char* playerctlSays;
    };
    // The order matters, since each step starts from the state the last one left. The player
    // begins paused, so the first play-pause starts it and the second stops it. Only then are
    // positions checked, because a playing track would drift out of the 0.5 s tolerance. The seek
    // is relative to the position just set: 30 - 10 = 20.
    const Step steps[] = {
        {"play-pause starts it", [&] { return players.playPause(name); },
         [](const auto& r) { return r.status == MediaPlayers::Status::Playing; }, {"status"}, "Playing"},
        {"volume", [&] { return players.setVolume(name, 0.42); }, [](const auto& r) { return std::abs(r.volume - 0.42) < 1e-6; },
         {"volume"}, "0.420000"},
        {"volume above 1 is capped", [&] { return players.setVolume(name, 3); }, [](const auto& r) { return r.volume == 1; },
         {"volume"}, "1.000000"},
        {"loop off", [&] { return players.setLoopStatus(name, "None"); }, [](const auto& r) { return r.loopStatus == "None"; },
         {"loop"}, "None"},
        {"play-pause pauses it", [&] { return players.playPause(name); },
         [](const auto& r) { return r.status == MediaPlayers::Status::Paused; }, {"status"}, "Paused"},
        {"set position on the track", [&] { return players.setPosition(name, players.read(name)->trackId.value_or(""), 30); },
         [](const auto& r) { return std::abs(r.position - 30) < 0.5; }, {}, ""},
        {"seek by an offset", [&] { return players.seek(name, -10); }, [](const auto& r) { return std::abs(r.position - 20) < 0.5; },
         {}, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Counted before the command, so a report that arrives while the command or the wait for
        // its effect is running still counts.
        std::size_t before = reports.size();
        EXPECT_TRUE(s.command());
        std::optional<MediaPlayers::Reading> r;
        EXPECT_TRUE(waitFor(loop, [&] { return (r = players.read(name)) && s.holds(*r); }));
        // The two position steps give no arguments and are checked through MediaPlayers alone.
        if (!s.playerctlArgs.empty())
            EXPECT_EQ(playerctl(bus.address(), p, s.playerctlArgs), s.playerctlSays);
        EXPECT_TRUE(waitFor(loop, [&] { return reports.size() > before; })) << "a change is reported";
    }

    // The plugin takes the call, though it keeps reporting its own shuffle flag for a one-file list.
    EXPECT_TRUE(players.setShuffle(name, true));

    // The player's arrival was reported under the same name, so only reports from this index on
    // can prove that it left.
    std::size_t before = reports.size();
    mpv->quit();
    EXPECT_TRUE(waitFor(loop, [&] { return std::count(reports.begin() + long(before), reports.end(), name) > 0; }))
        << "the player leaving is reported";
    EXPECT_FALSE(players.running(name));
    EXPECT_FALSE(players.read(name));
    EXPECT_FALSE(players.playPause(name));
    EXPECT_TRUE(players.names().empty());
}

TEST_F(MediaPlayersTest, WithoutABusNothingIsReadAndNothingIsSent)
{
    // The path lies in the test's own scratch folder, where no bus has made a socket, so the
    // connection has to fail.
    MediaPlayers players({.busAddress = "unix:path=" + home.path() + "/no-bus"});
    EXPECT_FALSE(players.connected());
    EXPECT_TRUE(players.names().empty());
    EXPECT_FALSE(players.running(MediaPlayers::spotifyName));
    EXPECT_FALSE(players.read(MediaPlayers::spotifyName));
    EXPECT_FALSE(players.playPause(MediaPlayers::spotifyName));
    EXPECT_FALSE(players.setVolume(MediaPlayers::spotifyName, 0.5));
}

} // namespace
