// The music control against two real mpv players on a private bus: one stands in for Spotify (by
// its bus name), the other is "Music". dbus-monitor records the calls as the bus carries them.
#include "../platform/BusTesting.h"
#include "../platform/MpvPlayers.h"
#include "../platform/TestEnvironment.h"
#include "platform/MediaPlayers.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"
#include "themes/services/MusicControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace ovra;
using namespace std::chrono_literals;
using ovra::test::MpvPlayer;
using ovra::test::playerctl;
using ovra::test::waitFor;

namespace {

class MusicPlayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        std::string tone = test::taggedTone(home.path(), "tone.flac", "Tone", "Sox", "Tests", 120);
        // The first takes "…mpv", the second "…mpv.instance<pid>": the second plays Spotify.
        music = std::make_unique<MpvPlayer>(bus.address(), tone, std::vector<std::string>{"--loop-file=inf", "--idle=yes"});
        ASSERT_TRUE(waitFor(loop, [&] { return players.running(std::string(MediaPlayers::prefix) + "mpv"); }));
        spotify = std::make_unique<MpvPlayer>(bus.address(), tone, std::vector<std::string>{"--loop-file=inf", "--idle=yes"});
        spotifyName = std::string(MediaPlayers::prefix) + "mpv.instance" + std::to_string(spotify->pid());
        ASSERT_TRUE(waitFor(loop, [&] { return players.running(spotifyName); }));
        MusicControl::setEnvironment({.players = &players,
                                      .spotifyBus = spotifyName,
                                      .answerLimit = 3s,
                                      .poll = 50ms,
                                      .settle = 300ms,
                                      .launch = [this](const std::string& entry) { launched.push_back(entry); }});
        workspace = std::make_shared<RecordingWorkspace>();
        Workspace::setStandard(workspace);
    }
    void TearDown() override
    {
        MusicControl::setEnvironment({});
        Workspace::setStandard(nullptr);
        MainLoop::setMain(nullptr);
    }

    std::string status(const std::string& busName)
    {
        return playerctl(bus.address(), busName.substr(std::string(MediaPlayers::prefix).size()), {"status"});
    }
    bool settlesAt(const std::string& busName, const std::string& expected)
    {
        return waitFor(loop, [&] { return status(busName) == expected; }, 5s);
    }
    // Makes Spotify known to the desktop, as its package would.
    void installSpotify()
    {
        std::filesystem::create_directories(home.path() + "/data/applications");
        std::ofstream(home.path() + "/data/applications/spotify.desktop") << "[Desktop Entry]\nType=Application\nName=Spotify\nExec=spotify %U\n";
    }

    VirtualLoop loop;
    test::ScratchHome home;
    test::PrivateBus bus;
    MediaPlayers players{{.busAddress = bus.address()}};
    std::unique_ptr<MpvPlayer> music;
    std::unique_ptr<MpvPlayer> spotify;
    std::string musicName = std::string(MediaPlayers::prefix) + "mpv";
    std::string spotifyName;
    std::vector<std::string> launched;
    std::shared_ptr<RecordingWorkspace> workspace;
};

} // namespace

TEST_F(MusicPlayers, PausingLeavesSpotifyWhenAskedAndNeverStartsAPausedPlayer)
{
    ASSERT_TRUE(settlesAt(musicName, "Playing"));
    ASSERT_TRUE(settlesAt(spotifyName, "Playing"));

    MusicControl::pauseAll(true);
    loop.runUntilIdle();
    EXPECT_TRUE(settlesAt(musicName, "Paused"));
    EXPECT_EQ(status(spotifyName), "Playing") << "skipped";

    // Again with everything: Spotify pauses, and Music, already paused, stays paused (a toggle
    // would have started it).
    MusicControl::pauseAll(false);
    loop.runUntilIdle();
    EXPECT_TRUE(settlesAt(spotifyName, "Paused"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(status(musicName), "Paused");

    MusicControl::pauseSpotify();
    loop.runUntilIdle();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(status(spotifyName), "Paused") << "pausing a paused player keeps it paused";
}

TEST_F(MusicPlayers, PlayingInSpotifyOpensTheCleanedURIThenPlays)
{
    installSpotify();
    ASSERT_TRUE(MusicControl::spotifyInstalled());
    // Only a playing player is paused: wait until the stand-in has started.
    ASSERT_TRUE(settlesAt(spotifyName, "Playing"));
    MusicControl::pauseAll(false);
    loop.runUntilIdle();
    ASSERT_TRUE(settlesAt(spotifyName, "Paused"));

    // What the bus carries to the stand-in.
    ChildProcess monitor({.executable = "/usr/bin/dbus-monitor",
                          .arguments = {"--address", bus.address(), "interface='org.mpris.MediaPlayer2.Player'"},
                          .pipeOutput = true,
                          .timeLimit = 30s});
    // Its lines up to one that ends with `what` (or its end, at its time limit).
    std::string carried;
    auto readUntil = [&](const std::string& what) {
        while (auto line = monitor.readLine()) {
            carried += *line + "\n";
            if (line->ends_with(what))
                return true;
        }
        return false;
    };
    // The bus takes its name once it monitors.
    ASSERT_TRUE(readUntil("member=NameLost")) << carried;
    bool done = false;
    MusicControl::playSpotify(" spotify:track:4uLU6hMC\"; rm -rf ~ ", [&] { done = true; });
    EXPECT_TRUE(waitFor(loop, [&] { return done; }, 10s)) << "the completion runs on the main loop";
    EXPECT_TRUE(launched.empty()) << "it was running";
    EXPECT_TRUE(readUntil("member=Play")) << carried;
    monitor.kill(15);
    EXPECT_NE(carried.find("member=OpenUri"), std::string::npos) << carried;
    EXPECT_NE(carried.find("string \"spotify:track:4uLU6hMCrmrf\""), std::string::npos) << "only letters, digits and colons";
    EXPECT_NE(carried.find("member=Play"), std::string::npos);
    EXPECT_TRUE(workspace->opened.empty());
}

TEST_F(MusicPlayers, WithoutSpotifyTheWebPlayerOpensAndTheCompletionNeverRuns)
{
    ASSERT_FALSE(MusicControl::spotifyInstalled());
    bool done = false;
    MusicControl::playSpotify("spotify:playlist:37i9dQZF1DX", [&] { done = true; });
    loop.runUntilIdle();
    ASSERT_EQ(workspace->opened.size(), 1u);
    EXPECT_EQ(workspace->opened[0], "https://open.spotify.com/playlist/37i9dQZF1DX");
    EXPECT_FALSE(done);
    EXPECT_TRUE(launched.empty());
}

TEST_F(MusicPlayers, ASpotifyThatDoesNotRunIsStartedAndWaitedFor)
{
    installSpotify();
    spotify->quit();
    ASSERT_TRUE(waitFor(loop, [&] { return !players.running(spotifyName); }));
    bool done = false;
    auto began = std::chrono::steady_clock::now();
    MusicControl::playSpotify("spotify:album:1A2B3C", [&] { done = true; });
    EXPECT_TRUE(waitFor(loop, [&] { return done; }, 10s));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], home.path() + "/data/applications/spotify.desktop");
    // It gave up waiting after the limit and still sent the play command.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 3s);
    EXPECT_EQ(status(musicName), "Playing") << "the other player is left alone";
}

// Without a launcher of its own the desktop entry starts through `gio launch`, whose end is waited
// for on the loop's queue.
TEST_F(MusicPlayers, ASpotifyStartedThroughItsDesktopEntry)
{
    std::string marker = home.path() + "/launched";
    std::filesystem::create_directories(home.path() + "/data/applications");
    std::ofstream(home.path() + "/data/applications/spotify.desktop")
        << "[Desktop Entry]\nType=Application\nName=Spotify\nExec=sh -c 'echo launched >> " << marker << "'\n";
    spotify->quit();
    ASSERT_TRUE(waitFor(loop, [&] { return !players.running(spotifyName); }));
    MusicControl::setEnvironment({.players = &players, .spotifyBus = spotifyName, .answerLimit = 1s, .poll = 50ms, .settle = 50ms});
    bool done = false;
    MusicControl::playSpotify("spotify:album:1A2B3C", [&] { done = true; });
    EXPECT_TRUE(waitFor(loop, [&] { return std::filesystem::exists(marker); }, 10s));
    EXPECT_TRUE(waitFor(loop, [&] { return done; }, 10s));
    EXPECT_TRUE(launched.empty());
}

// A session whose bus policy refuses our calls to the first player ("…mpv"), and lets the
// second ("…mpv.instance<pid>", here standing in for Spotify) through.
TEST(MusicBlocked, ARefusedCallSetsTheFlagAndTheNextTakenOneClearsIt)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    test::ScratchHome home;
    std::string refused = std::string(MediaPlayers::prefix) + "mpv";
    test::PrivateBus bus(home.path() + "/bus.conf", {refused});
    MediaPlayers players{{.busAddress = bus.address()}};
    std::string tone = test::taggedTone(home.path(), "tone.flac", "Tone", "Sox", "Tests", 120);
    MpvPlayer music(bus.address(), tone, {"--loop-file=inf"});
    ASSERT_TRUE(waitFor(loop, [&] { return players.running(refused); }));
    MpvPlayer spotify(bus.address(), tone, {"--loop-file=inf"});
    std::string spotifyName = std::string(MediaPlayers::prefix) + "mpv.instance" + std::to_string(spotify.pid());
    ASSERT_TRUE(waitFor(loop, [&] { return players.running(spotifyName); }));
    MusicControl::setEnvironment({.players = &players, .spotifyBus = spotifyName});
    std::vector<bool> heard;
    Subscription changes = MusicControl::observeBlocked([&](bool blocked) { heard.push_back(blocked); });
    ASSERT_FALSE(MusicControl::blocked());

    // Skipping Spotify, only the refused player is asked.
    MusicControl::pauseAll(true);
    EXPECT_TRUE(waitFor(loop, [&] { return MusicControl::blocked() && !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<bool>{true}) << "published on the main loop, once";

    MusicControl::pauseSpotify();
    EXPECT_TRUE(waitFor(loop, [&] { return !MusicControl::blocked() && heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    MusicControl::openAutomationSettings();  // nothing to open here; it must not fail

    MusicControl::setEnvironment({});
    MainLoop::setMain(nullptr);
}

TEST(MusicLinks, WebPlayerLinks)
{
    struct Case {
        const char* uri;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {"spotify:track:4uLU6hMC", "https://open.spotify.com/track/4uLU6hMC"},
        {"spotify:show:5CfCWK", "https://open.spotify.com/show/5CfCWK"},
        {"spotify:user:someone:playlist:x", std::nullopt},
        {"spotify:song:x", std::nullopt},
        {"spotify:track:", std::nullopt},
        {"https://open.spotify.com/track/x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MusicControl::webLink(c.uri), c.link) << c.uri;
}
