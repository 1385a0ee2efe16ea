// Now playing against two real MPRIS players (mpv with its MPRIS plugin) on a private bus: one on
// the name the widget data takes for Spotify, the other any player ("Music").
#include "../platform/BusTesting.h"
#include "../platform/MpvPlayers.h"
#include "platform/MediaPlayers.h"
#include "platform/VirtualLoop.h"
#include "widgets/WidgetData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::MpvPlayer;
using test::waitFor;

// Two clocks run here: the players play in real time, while the widget data lives on the virtual
// loop and sees time pass only when the loop is advanced. Tests about positions have to move both.
class TrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        folder = std::filesystem::temp_directory_path() / ("ovra-track-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The two tones differ in every tag and in length, so a title is enough to tell whose
        // track is shown.
        tide = test::taggedTone(folder, "tide.flac", "Tide Pools", "Mara Quill", "Low Water", 60);
        dusk = test::taggedTone(folder, "dusk.flac", "Dusk Song", "Ode Varga", "Evenings", 90);
    }
    // The data goes first because it uses the players, and the players quit before the folder with
    // the files they have open is removed.
    void TearDown() override
    {
        data.reset();
        spotifyPlayer.reset();
        musicPlayer.reset();
        std::filesystem::remove_all(folder);
        MainLoop::setMain(nullptr);
    }

    // Starts a player and returns its bus name once it is on the bus.
    std::string start(std::unique_ptr<MpvPlayer>& slot, const std::string& file, std::vector<std::string> options)
    {
        // The bus doesn't say which process took a name, so the new player is the one whose name
        // wasn't listed before the start. This works only while players are started one at a time.
        auto before = players.names();
        std::set<std::string> known(before.begin(), before.end());
        slot = std::make_unique<MpvPlayer>(bus.address(), file, std::move(options));
        std::string found;
        waitFor(loop, [&] {
            for (const std::string& n : players.names())
                if (!known.count(n))
                    found = n;
            return !found.empty();
        });
        // Loaded: the plugin reports the file's tags (or, idle, nothing).
        waitFor(loop, [&] {
            // A name can be on the bus before the file is open, so a player with a file counts as
            // ready only once it reports a length. One started without a file has none to report,
            // and any answer will do.
            auto r = players.read(found);
            return r && (file.empty() || r->duration > 0);
        });
        return found;
    }
    // Replaces the previous data, so no track or throttle carries over. The player with the given
    // name is shown as "Spotify" and any other as "Music".
    void makeData(const std::string& spotifyName)
    {
        data = std::make_unique<WidgetData>(PowerSources("/nowhere"), loop,
                                            WidgetData::Sources{.players = &players, .spotifyName = spotifyName});
    }
    // A forced reading, run to its end.
    void read()
    {
        // Forced, because an ordinary ask soon after the last one is throttled and would leave the
        // old track standing.
        data->refreshTrack(true);
        loop.runUntilIdle();
    }

    // The order matters: the players need the bus's address when they are built, and the data,
    // declared last, is destroyed before all it uses.
    VirtualLoop loop;
    test::PrivateBus bus;
    MediaPlayers players{{.busAddress = bus.address()}};
    std::filesystem::path folder;
    std::string tide, dusk;
    std::unique_ptr<MpvPlayer> spotifyPlayer, musicPlayer;
    std::unique_ptr<WidgetData> data;
};

TEST_F(TrackTest, WhichPlayersTrackShows)
{
    enum State { None, Stopped, Paused, Playing };
    struct Case {
        const char* name;
        State spotify;
        State music;
        std::optional<std::string> app;  // none: no track
    };
    const Case cases[] = {
        {"nothing running", None, None, std::nullopt},
        {"both stopped", Stopped, Stopped, std::nullopt},
        {"Spotify playing, Music playing: Spotify", Playing, Playing, "Spotify"},
        {"Spotify paused, Music playing: Music", Paused, Playing, "Music"},
        {"both paused: Spotify", Paused, Paused, "Spotify"},
        {"Spotify stopped, Music paused: Music", Stopped, Paused, "Music"},
        {"Spotify alone, paused", Paused, None, "Spotify"},
    };
    // A stopped player gets the playing options but no file, so it sits idle. Looping keeps a tone
    // from ending in the middle of a test.
    auto options = [](State s) {
        return s == Paused ? std::vector<std::string>{"--pause", "--loop-file=inf"} : std::vector<std::string>{"--loop-file=inf"};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spotifyPlayer.reset();
        musicPlayer.reset();
        // Players leave the bus some time after they are dropped. One still listed would be read
        // as running in the next case.
        waitFor(loop, [&] { return players.names().empty(); });
        // A name no player owns, for the case where Spotify isn't running.
        std::string spotifyName = "org.mpris.MediaPlayer2.nobody";
        if (c.spotify != None)
            spotifyName = start(spotifyPlayer, c.spotify == Stopped ? "" : tide, options(c.spotify));
        if (c.music != None)
            start(musicPlayer, c.music == Stopped ? "" : dusk, options(c.music));
        makeData(spotifyName);
        read();
        if (!c.app) {
            EXPECT_FALSE(data->track());
            continue;
        }
        ASSERT_TRUE(data->track());
        EXPECT_EQ(data->track()->app, *c.app);
        EXPECT_EQ(data->track()->title, *c.app == "Spotify" ? "Tide Pools" : "Dusk Song");
        // The playing flag has to come from the player that was chosen, so it is compared with
        // that one's state.
        State shown = *c.app == "Spotify" ? c.spotify : c.music;
        EXPECT_EQ(data->track()->playing, shown == Playing);
    }
}

TEST_F(TrackTest, TheTrackCarriesWhatThePlayerSays)
{
    std::string spotify = start(spotifyPlayer, tide, {"--pause", "--volume=70", "--loop-file=inf", "--start=12"});
    makeData(spotify);
    read();
    ASSERT_TRUE(data->track());
    // Refers to the data's own track, so no new reading may happen while it is used.
    const WidgetData::Track& t = *data->track();
    EXPECT_EQ(t.title, "Tide Pools");
    EXPECT_EQ(t.artist, "Mara Quill");
    EXPECT_EQ(t.album, "Low Water");
    EXPECT_EQ(t.app, "Spotify");
    // The app is the label given by the bus name; the player is what the program calls itself.
    // Here they differ, since mpv stands on Spotify's name.
    EXPECT_EQ(t.player, "mpv");
    EXPECT_EQ(t.busName, spotify);
    EXPECT_FALSE(t.playing);
    EXPECT_NEAR(t.duration, 60, 0.05);
    EXPECT_NEAR(t.position, 12, 0.5);
    // MPRIS gives the volume from 0 to 1; the track holds it as a percentage.
    EXPECT_NEAR(t.volume, 70, 1e-6);
    EXPECT_TRUE(t.repeating);  // LoopStatus "Track"
    ASSERT_TRUE(t.url);
    EXPECT_EQ(t.url->rfind("file://", 0), 0u);
    EXPECT_FALSE(t.artwork) << "only https artwork is kept";
    // Stamped with the loop's clock, not the real one, so it matches exactly.
    EXPECT_EQ(t.readAt, loop.now());
}

TEST_F(TrackTest, CommandsChangeTheTrackAtOnceAndReachThePlayer)
{
    std::string spotify = start(spotifyPlayer, tide, {"--pause", "--loop-file=inf"});
    // playerctl takes a player's name without the common prefix of the bus names.
    std::string p = spotify.substr(std::string(MediaPlayers::prefix).size());
    makeData(spotify);
    read();
    ASSERT_TRUE(data->track());

    // The loop hasn't run yet, so the flip can only be the data's own guess at the result.
    data->playPause();
    EXPECT_TRUE(data->track()->playing) << "flipped before the player confirms";
    loop.runUntilIdle();
    EXPECT_EQ(test::playerctl(bus.address(), p, {"status"}), "Playing");

    struct Volume {
        double asked;
        double shown;
        const char* sent;
    };
    // Levels are held to 0–100 and rounded to whole percents before sending: 42.5 shows as 43 and
    // goes out as 0.43, so the face and the player agree.
    for (Volume v : {Volume{150, 100, "1.000000"}, Volume{42.5, 43, "0.430000"}, Volume{-1, 0, "0.000000"}}) {
        SCOPED_TRACE(v.asked);
        data->setSpotifyVolume(v.asked);
        EXPECT_EQ(data->track()->volume, v.shown);
        loop.runUntilIdle();
        EXPECT_EQ(test::playerctl(bus.address(), p, {"volume"}), v.sent);
    }

    struct Seek {
        double asked;
        double shown;
    };
    // The tone is 60 s long. 500 is held to 59.5, half a second before the end, and -3 to the
    // start.
    for (Seek s : {Seek{30, 30}, Seek{500, 59.5}, Seek{-3, 0}}) {
        SCOPED_TRACE(s.asked);
        data->seekSpotify(s.asked);
        EXPECT_DOUBLE_EQ(data->track()->position, s.shown);
        loop.runUntilIdle();
        // The player seeks in its own time, hence the wait. It has been playing since the first
        // command, so the position runs on and can only be compared to within a second.
        EXPECT_TRUE(waitFor(loop, [&] {
            auto r = players.read(spotify);
            return r && std::abs(r->position - s.shown) < 1.0;
        }));
    }

    // The player was started looping, so the first "repeat" turns it off.
    data->spotify("repeat");
    EXPECT_FALSE(data->track()->repeating);
    loop.runUntilIdle();
    EXPECT_EQ(test::playerctl(bus.address(), p, {"loop"}), "None");
    loop.advance(400ms);  // the player's own state is read back
    loop.runUntilIdle();
    EXPECT_FALSE(data->track()->repeating);

    // A copy, since a reference would compare the track with itself.
    std::optional<WidgetData::Track> before = data->track();
    data->spotify("louder");
    EXPECT_EQ(data->track(), before) << "an unknown command does nothing";
}

TEST_F(TrackTest, AReadingStartedBeforeACommandDoesNotUndoIt)
{
    std::string spotify = start(spotifyPlayer, tide, {"--pause", "--loop-file=inf"});
    makeData(spotify);
    read();
    ASSERT_FALSE(data->track()->playing);
    // The order is the point of the test: the reading queued first finds the player still paused,
    // and its answer must not replace the flip made after it was asked for.
    data->refreshTrack(true);  // queued: it will read the player before the command reaches it
    data->playPause();
    loop.runUntilIdle();
    EXPECT_TRUE(data->track()->playing);
}

// Every face that reads the data is built again when it publishes: a reading that finds what is
// already shown (a paused track, or a playing one where it was expected to be) publishes nothing.
TEST_F(TrackTest, AReadingThatFindsNothingNewPublishesNothing)
{
    std::string spotify = start(spotifyPlayer, tide, {"--pause", "--loop-file=inf"});
    makeData(spotify);
    int published = 0;
    Subscription s = data->observe([&] { ++published; });
    read();
    ASSERT_TRUE(data->track());
    EXPECT_EQ(published, 1);
    std::this_thread::sleep_for(300ms);
    // Both clocks move by the same amount, so a paused track whose position was wrongly expected
    // to advance would show up as a change.
    loop.advance(300ms);
    read();
    EXPECT_EQ(published, 1) << "paused, nothing changed";

    // Goes straight to the player, past the data, so that the data learns of it only by reading.
    players.playPause(spotify);
    ASSERT_TRUE(waitFor(loop, [&] {
        read();
        return data->track()->playing;
    }));
    // Counted from here, because the change to playing was news and was published.
    int playing = published;
    // Played on in real time as the loop's clock moves with it: where it was expected to be.
    auto readAt = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);
    // Advances by the time measured, not by 500 ms: a sleep can last longer, and the difference
    // would look like a jump in the position.
    loop.advance(std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - readAt));
    read();
    EXPECT_EQ(published, playing) << "playing on as expected";

    data->seekSpotify(40);
    int seeked = published;
    loop.runUntilIdle();
    // Asks the player directly; reading through the data here could publish and spoil the count.
    ASSERT_TRUE(waitFor(loop, [&] {
        auto r = players.read(spotify);
        return r && std::abs(r->position - 40) < 1.0;
    }));
    // This time the loop is not advanced with the sleep. The data still expects about 40 s while
    // the player is near 42, more than a second off, so the reading is published.
    std::this_thread::sleep_for(2s);
    read();
    EXPECT_GT(published, seeked) << "two seconds on, the position moved past the second allowed";
}

TEST_F(TrackTest, PlayerChangesReadAgainOnlyWhenAsked)
{
    std::string spotify = start(spotifyPlayer, tide, {"--pause", "--loop-file=inf"});
    makeData(spotify);
    // The player's own start-up reports settle first: a quiet spell of 300 ms.
    std::size_t reports = 0;
    auto counting = players.observe([&](const std::string&) { ++reports; });
    // Starts from a value the count can't have, so at least one spell is waited for. Each report
    // restarts the wait; a late one would lift the throttle tested below.
    for (std::size_t seen = ~std::size_t(0); seen != reports;) {
        seen = reports;
        std::this_thread::sleep_for(300ms);
        loop.runUntilIdle();
    }
    read();
    ASSERT_FALSE(data->track()->playing);

    // Throttled: a second ask within 2 s reads nothing new.
    players.playPause(spotify);
    // Unforced and right after a forced reading, with the loop's clock standing still, so the
    // throttle holds.
    data->refreshTrack(false);
    loop.runUntilIdle();
    EXPECT_FALSE(data->track()->playing);
    // The player's change lifts the throttle: the next ask reads.
    EXPECT_TRUE(waitFor(loop, [&] {
        // Asks on every try, since the player's report may take a while to arrive and until then
        // each ask is turned away.
        data->refreshTrack(false);
        loop.runUntilIdle();
        return data->track()->playing;
    }));

    // While an overlay shows, a change reads at once without being asked.
    data->overlayShowing = [] { return true; };
    players.playPause(spotify);
    // Nothing here asks for a reading; the player's report alone has to bring it about.
    EXPECT_TRUE(waitFor(loop, [&] { return !data->track()->playing; }));

    spotifyPlayer.reset();
    EXPECT_TRUE(waitFor(loop, [&] { return !data->track(); })) << "a player that quits takes its track along";
}

TEST(SpotifyLinks, WebPlayerLinksAndVolumeLevels)
{
    // A link needs exactly a kind and an id after "spotify". Empty parts are dropped, so the
    // doubled colon still gives two, while "user:me:playlist" gives three and no link. A space in
    // the id is refused too.
    const std::pair<const char*, std::optional<std::string>> links[] = {
        {"spotify:track:abc", "https://open.spotify.com/track/abc"},
        {"spotify::track:abc", "https://open.spotify.com/track/abc"},
        {"spotify:playlist:37i9dQZF1DX", "https://open.spotify.com/playlist/37i9dQZF1DX"},
        {"spotify:track", std::nullopt},
        {"spotify:user:me:playlist", std::nullopt},
        {"deezer:track:abc", std::nullopt},
        {"spotify:track:a b", std::nullopt},
    };
    for (const auto& [uri, link] : links)
        EXPECT_EQ(WidgetData::openURL(uri), link) << uri;
    // Halves round up: 42.5 gives 43 and 42.4 gives 42. NaN has to be caught before the
    // conversion, because turning it into an int is undefined in C++; it counts as 0.
    const std::pair<double, int> levels[] = {{150, 100}, {42.5, 43}, {42.4, 42}, {-1, 0}, {std::nan(""), 0}, {100, 100}};
    for (auto [asked, sent] : levels)
        EXPECT_EQ(WidgetData::volumeLevel(asked), sent) << asked;
}

} // namespace
} // namespace ovra
