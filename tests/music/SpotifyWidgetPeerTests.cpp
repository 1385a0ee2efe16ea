// The Spotify widget against a real player: mpv with its MPRIS plugin stands in for Spotify on a
// private bus, playerctl reads back what the controls did, dbus-monitor records what a result sends.
#include "../platform/BusTesting.h"
#include "../platform/MpvPlayers.h"
#include "../platform/TestEnvironment.h"
#include "SpotifyFixture.h"

#include "music/SpotifyWidgetView.h"
#include "platform/ChildProcess.h"
#include "platform/MediaPlayers.h"
#include "platform/PowerSources.h"
#include "support/PresetThemes.h"
#include "themes/services/MusicControl.h"
#include "ui/views/Accessibility.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/WidgetData.h"

#include <filesystem>
#include <fstream>
#include <functional>

using namespace ovra;
using namespace std::chrono_literals;
using ovra::test::MpvPlayer;
using ovra::test::playerctl;
using ovra::test::waitFor;

namespace {

// The search route gives this same answer whatever is typed. One track and one playlist put a
// different first result in each tab.
const char* const results = R"({
  "tracks": [{"uri": "spotify:track:4uLU6hMCjMI75M1A2tKUQC", "name": "Harbour Lights", "kind": "track", "subtitle": "The Tides"}],
  "playlists": [{"uri": "spotify:playlist:9", "name": "Evening Mix", "kind": "playlist", "subtitle": "Spotify"}]
})";

// Searches depth first, a parent before its children. A label matches whole or when followed by a
// space: "Harbour Lights" finds "Harbour Lights Song", but "Play" doesn't find "Playlists".
std::optional<AccessibilityElement> element(const std::vector<AccessibilityElement>& tree, const std::string& label)
{
    for (const auto& e : tree) {
        if (e.label == label || e.label.starts_with(label + " "))
            return e;
        if (auto found = element(e.children, label))
            return found;
    }
    return std::nullopt;
}

// The same bus name, the MPRIS prefix plus "mpv", is given to the controls and to the widget's
// data, so both treat mpv as Spotify. Tests act through the view and then ask the player or the
// bus what arrived.
class SpotifyWidgetPeer : public test::SpotifyFixture {
protected:
    void SetUp() override
    {
        std::string tone = test::taggedTone(home.path(), "tone.flac", "Tone", "Sox", "Tests", 120);
        // Looping and idling keep the player on the bus and playing, however long a test takes on
        // its 120 s tone.
        player = std::make_unique<MpvPlayer>(bus.address(), tone, std::vector<std::string>{"--loop-file=inf", "--idle=yes"});
        ASSERT_TRUE(waitFor(loop, [&] { return players.running(spotifyName); }));
        // The player can be on the bus before its file is loaded. Seeking works in fractions of
        // the length, so the setup waits for one.
        ASSERT_TRUE(waitFor(loop, [&] { auto r = players.read(spotifyName); return r && r->duration > 0; }));
        // Polling and settling are shortened for the test, and `launch` does nothing, so no
        // application is started. The environment holds a pointer to `players`, which is why
        // TearDown clears it.
        MusicControl::setEnvironment({.players = &players,
                                      .spotifyBus = spotifyName,
                                      .answerLimit = 3s,
                                      .poll = 50ms,
                                      .settle = 300ms,
                                      .launch = [](const std::string&) {}});
        // Known to the desktop, as its package would make it.
        std::filesystem::create_directories(home.path() + "/data/applications");
        // The unnamed stream closes at the end of this statement, so the entry is fully written
        // before anything looks for it.
        std::ofstream(home.path() + "/data/applications/spotify.desktop")
            << "[Desktop Entry]\nType=Application\nName=Spotify\nExec=spotify %U\n";
        settings->set("cloudBase", server.url("/"));
        server.route("GET", "/api/spotify/search", json(200, results));
        server.route("GET", "/v1/me/playlists", json(200, R"({"items":[]})"));
        signedIn();
        data = std::make_unique<WidgetData>(PowerSources("/nonexistent"), loop,
                                            WidgetData::Sources{.settings = settings.get(), .players = &players, .spotifyName = spotifyName});
    }
    void TearDown() override
    {
        // The view was built on `data`, so the host goes first. Work still queued in the loop then
        // runs while `data` exists, and only after that is it released.
        host.reset();
        loop.runUntilIdle();
        data.reset();
        MusicControl::setEnvironment({});
    }
    // The widget live in a live window, once it shows the stand-in's track.
    void show(Size box)
    {
        SpotifyWidgetServices services;
        services.search = {http.get(), &workspace, settings.get(), [] { return std::optional<std::string>("DE"); }};
        services.art = http.get();
        SpotifyWidgetView view(ovra::testing::preset("paper"), {}, true, box, *data, *account, services);
        auto liveness = std::make_shared<OverlayLiveness>(true);
        // The view and its liveness are captured by value, because the host calls this builder
        // again long after `show` has returned.
        host = std::make_unique<ViewHost>([view, liveness] { return withWindowLiveness(view.body(), liveness); }, box);
        settle();
        ASSERT_TRUE(waitFor(loop, [&] {
            settle();
            return data->track() && data->track()->app == "Spotify";
        }));
    }
    void settle()
    {
        // An update can queue loop work, and that work can call for another update. Four rounds
        // let such a chain play out without waiting on a condition.
        for (int i = 0; i < 4; ++i) {
            host->update();
            loop.runUntilIdle();
        }
    }
    bool press(const std::string& label)
    {
        auto e = element(host->accessibilityTree(), label);
        // False both when no element has the label and when the element doesn't carry out the
        // press.
        return e && e->perform("press");
    }
    // Types into the search field and waits for the stand-in's results.
    void searchFor(const std::string& text)
    {
        auto field = host->frameOf("field");
        ASSERT_TRUE(field);
        // A click 20 units in from the left edge, halfway down, puts the focus in the field before
        // any key is sent.
        Point at{field->x + 20, field->y + field->height / 2};
        host->handle(WindowEvent{WindowEvent::Type::PointerDown, at, {}, 1, 0, {}, 0});
        host->handle(WindowEvent{WindowEvent::Type::PointerUp, at, {}, 1, 0, {}, 0});
        // Sends one key event per byte, so the text has to be ASCII.
        for (char letter : text)
            host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, std::string(1, letter), 0});
        settle();
        // The search waits for a pause in typing. Moving the virtual clock by that pause starts it
        // without sleeping; the answer then comes over real HTTP and has to be waited for.
        loop.advance(SpotifySearch::pause);
        ASSERT_TRUE(waitFor(loop, [&] {
            settle();
            return element(host->accessibilityTree(), "Harbour Lights").has_value();
        }));
    }
    // Asks mpv itself through playerctl, so a control that changed just the widget's own picture
    // wouldn't pass.
    std::string ctl(std::vector<std::string> args) { return playerctl(bus.address(), "mpv", std::move(args)); }
    bool settlesAt(std::vector<std::string> args, const std::function<bool(const std::string&)>& ok)
    {
        return waitFor(loop, [&] { return ok(ctl(args)); }, 5s);
    }
    // `from` and `to` are fractions of the element's width: 0.5 on a frame 300 wide is 150 from
    // its left edge. The pointer hovers first, then presses, moves by way of the midpoint and
    // releases at the end.
    void dragAcross(const std::string& id, double from, double to)
    {
        auto frame = host->frameOf(id);
        ASSERT_TRUE(frame) << id;
        double y = frame->y + frame->height / 2;
        auto at = [&](double t) { return Point{frame->x + t * frame->width, y}; };
        auto event = [](WindowEvent::Type type, Point p, int button) { return WindowEvent{type, p, {}, button, 0, {}, 0}; };
        host->handle(event(WindowEvent::Type::PointerMove, at(from), 0));
        host->handle(event(WindowEvent::Type::PointerDown, at(from), 1));
        host->handle(event(WindowEvent::Type::PointerMove, at((from + to) / 2), 1));
        host->handle(event(WindowEvent::Type::PointerMove, at(to), 1));
        host->handle(event(WindowEvent::Type::PointerUp, at(to), 1));
        settle();
    }

    // Declaration order matters from here on: the bus must exist before `players` and `player`
    // connect to it, and being destroyed in reverse order, it outlasts them.
    test::ScratchHome home;
    test::PrivateBus bus;
    MediaPlayers players{{.busAddress = bus.address()}};
    std::string spotifyName = std::string(MediaPlayers::prefix) + "mpv";
    std::unique_ptr<MpvPlayer> player;
    std::unique_ptr<WidgetData> data;
    std::unique_ptr<ViewHost> host;
};

TEST_F(SpotifyWidgetPeer, TransportSeekAndVolumeReachThePlayer)
{
    show({340, 520});
    // Waits for real playback first, as the button is labelled Pause only while a track plays.
    ASSERT_TRUE(settlesAt({"status"}, [](const std::string& s) { return s == "Playing"; }));
    ASSERT_TRUE(press("Pause"));
    EXPECT_TRUE(settlesAt({"status"}, [](const std::string& s) { return s == "Paused"; }));
    settle();
    ASSERT_TRUE(press("Play")) << "the control follows the published track at once";
    EXPECT_TRUE(settlesAt({"status"}, [](const std::string& s) { return s == "Playing"; }));

    dragAcross("seek", 0.1, 0.5);
    EXPECT_TRUE(settlesAt({"position"}, [](const std::string& s) {
        double at = std::atof(s.c_str());
        // Halfway through 120 s is 60. The tone plays on while playerctl is asked, so the range
        // reaches further above 60 than below. Text that isn't a number reads as 0 and is simply
        // asked for again.
        return at > 58 && at < 66;
    })) << "half of 120 s";

    dragAcross("volume", 0.2, 0.8);
    EXPECT_TRUE(settlesAt({"volume"}, [](const std::string& s) {
        double level = std::atof(s.c_str());
        return level > 0.7 && level < 0.9;
    }));
}

// What the widget sends to the player, read from dbus-monitor on the player interface.
class PlayerCalls {
public:
    // The filter keeps the output to calls and signals of the player interface. The time limit
    // ends a monitor that sees nothing more, so `readUntil` returns false instead of hanging.
    explicit PlayerCalls(const std::string& bus)
        : monitor_({.executable = "/usr/bin/dbus-monitor",
                    .arguments = {"--address", bus, "interface='org.mpris.MediaPlayer2.Player'"},
                    .pipeOutput = true,
                    .timeLimit = 30s})
    {
    }
    // The monitor runs until told to stop, so it is sent SIGTERM here.
    ~PlayerCalls() { monitor_.kill(15); }
    // Reads until a line holds `what`; false when the monitor ends first.
    bool readUntil(const std::string& what)
    {
        // Each line is consumed once, so a later call goes on after the last match. `carried_`
        // keeps everything read, for checks on earlier lines and for failure messages.
        while (auto line = monitor_.readLine()) {
            carried_ += *line + "\n";
            if (line->find(what) != std::string::npos)
                return true;
        }
        return false;
    }
    const std::string& carried() const { return carried_; }

private:
    ChildProcess monitor_;
    std::string carried_;
};

TEST_F(SpotifyWidgetPeer, AResultIsOpenedInThePlayerAndBecomesTheNewestPick)
{
    show({340, 260});
    PlayerCalls calls(bus.address());
    // dbus-monitor gives up its own bus name when it starts monitoring, and the NameLost signal
    // marks that moment. A press made sooner could go unrecorded.
    ASSERT_TRUE(calls.readUntil("member=NameLost")) << calls.carried();
    searchFor("har");
    ASSERT_TRUE(press("Harbour Lights"));
    settle();
    EXPECT_TRUE(calls.readUntil("spotify:track:4uLU6hMCjMI75M1A2tKUQC")) << calls.carried();
    // The monitor prints a call's header, with its member, above its arguments. Once the URI has
    // been read, the OpenUri line is therefore already in `carried`.
    EXPECT_NE(calls.carried().find("member=OpenUri"), std::string::npos) << calls.carried();
    auto recent = data->recentSpotifyPicks();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front().uri, "spotify:track:4uLU6hMCjMI75M1A2tKUQC");
    EXPECT_FALSE(element(host->accessibilityTree(), "Songs")) << "the search is emptied: no results";
    EXPECT_TRUE(element(host->accessibilityTree(), "Harbour Lights Song")) << "a quick pick now";
}

// Return plays the first result of the open tab in the player: the Playlists tab's mix here.
TEST_F(SpotifyWidgetPeer, ReturnOpensTheOpenTabsFirstResultInThePlayer)
{
    show({340, 260});
    PlayerCalls calls(bus.address());
    ASSERT_TRUE(calls.readUntil("member=NameLost")) << calls.carried();
    searchFor("eve");
    ASSERT_TRUE(press("Playlists"));
    settle();
    // Return is sent as a key code with empty text, the reverse of the letters in `searchFor`,
    // which carry text and a zero code.
    host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0x01000004, {}, 0});
    settle();
    EXPECT_TRUE(calls.readUntil("spotify:playlist:9")) << calls.carried();
    EXPECT_NE(calls.carried().find("member=OpenUri"), std::string::npos) << calls.carried();
    auto recent = data->recentSpotifyPicks();
    ASSERT_FALSE(recent.empty());
    // The track heads the full results, so the playlist's URI shows that the open tab decides what
    // Return plays.
    EXPECT_EQ(recent.front().uri, "spotify:playlist:9");
}

} // namespace
