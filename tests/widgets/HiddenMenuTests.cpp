// A menu kept hidden draws, fetches and calls nothing: the Home and Widgets boards (weather, now
// playing, battery, breathing) prepared once under a window that isn't live, with real peers that
// count what reaches them — a loopback weather server and two mpv players on a private bus watched
// by dbus-monitor. Shown, the same boards do fetch and call, so the counters do count.
#include "../platform/BusTesting.h"
#include "../platform/MpvPlayers.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/MediaPlayers.h"
#include "platform/QtHttpClient.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/MyWidgets.h"
#include "widgets/ScreenWidgets.h"
#include "widgets/SystemStats.h"
#include "widgets/WidgetData.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// The method calls on a bus as dbus-monitor sees them. A count ends at a marker call of its own
// (which, with its Hello, isn't counted), so every call made before it has been seen.
class BusCalls {
public:
    explicit BusCalls(std::string address)
        : address_(std::move(address)),
          monitor_({.executable = "/usr/bin/dbus-monitor",
                    .arguments = {"--address", address_, "type='method_call'"},
                    .environment = {},
                    .pipeOutput = true,
                    .timeLimit = 300s,
                    .errorToNull = true})
    {
        // The monitor is attached once a marker comes through.
        for (int tries = 0; tries < 50 && !sinceLast(200ms); ++tries) {
        }
    }

    // The calls since the last count; nullopt when the marker didn't come through in time.
    std::optional<int> sinceLast(std::chrono::milliseconds wait = 5s)
    {
        std::string mark = "ovra.mark." + std::to_string(++marks_);
        ChildProcess send({.executable = "/usr/bin/dbus-send",
                           .arguments = {"--bus=" + address_, "--type=method_call", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.NameHasOwner", "string:" + mark},
                           .environment = {},
                           .timeLimit = 10s});
        send.wait();
        auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            std::size_t newline;
            while ((newline = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (line.rfind("method call", 0) == 0 && line.find("member=Hello") == std::string::npos) {
                    ++calls_;
                    lastWasCall_ = true;
                } else if (line.find("\"ovra.mark.") != std::string::npos) {
                    // The marker's own NameHasOwner line came just before its argument.
                    calls_ -= lastWasCall_ ? 1 : 0;
                    lastWasCall_ = false;
                    if (line.find("\"" + mark + "\"") != std::string::npos) {
                        int n = calls_;
                        calls_ = 0;
                        return n;
                    }
                } else {
                    lastWasCall_ = false;
                }
            }
            pollfd p{monitor_.outputFd(), POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char chunk[4096];
                ssize_t n = ::read(monitor_.outputFd(), chunk, sizeof chunk);
                if (n <= 0)
                    return std::nullopt;
                buffer_.append(chunk, std::size_t(n));
            }
        }
        return std::nullopt;
    }

private:
    std::string address_;
    ChildProcess monitor_;
    std::string buffer_;
    int calls_ = 0;
    int marks_ = 0;
    bool lastWasCall_ = false;
};

const std::string london = R"({"results":[{"latitude":51.50853,"longitude":-0.12574,"name":"London"}]})";
const std::string today = R"({"timezone":"Europe/London","current":{"temperature_2m":14.2,"weather_code":3},
                              "daily":{"sunrise":["2026-01-05T08:05"],"sunset":["2026-01-05T16:05"]}})";

WidgetSpot spot(WidgetKind kind, std::optional<std::string> look, double x, double y)
{
    WidgetSpot s(kind, std::move(look), x, y);
    if (!s.options)
        s.options = WidgetOptions{};
    return s;
}

class HiddenMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        folder = std::filesystem::temp_directory_path() / ("ovra-hidden-menu-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        settings.removePersistentDomain();
        settings.set(WidgetData::geocodingKey, server.url(""));
        settings.set(WidgetData::forecastKey, server.url(""));
        settings.set(WidgetData::cityKey, "London");
        server.route("GET", "/v1/search", LoopbackHttpServer::json(200, london));
        server.route("GET", "/v1/forecast", LoopbackHttpServer::json(200, today));
        boardSettings.removePersistentDomain();
        MyWidgets::Stored record = store.stored();
        auto system = spot(WidgetKind::System, std::nullopt, 0, 20);
        system.options->metrics = std::vector<std::string>{"battery", "cpu"};
        record.boards[std::string(rawValue(WidgetScreen::Home))] = {
            spot(WidgetKind::Weather, std::nullopt, 0, 0), spot(WidgetKind::Music, "compact", 0, 8), system,
            spot(WidgetKind::Breathe, std::nullopt, 50, 0), spot(WidgetKind::Day, "focus", 50, 20)};
        record.boards[std::string(rawValue(WidgetScreen::Widgets))] = {
            spot(WidgetKind::Time, "clock", 0, 0), spot(WidgetKind::Weather, std::nullopt, 0, 10),
            spot(WidgetKind::Music, "compact", 20, 0), system};
        store.save(record);
    }
    void TearDown() override
    {
        host.reset();
        data.reset();
        http.reset();
        spotifyPlayer.reset();
        musicPlayer.reset();
        std::filesystem::remove_all(folder);
        MainLoop::setMain(nullptr);
    }

    // Starts a player playing a file and returns its bus name once it is on the bus.
    std::string start(std::unique_ptr<test::MpvPlayer>& slot, const std::string& file, std::vector<std::string> options)
    {
        auto before = players.names();
        std::set<std::string> known(before.begin(), before.end());
        slot = std::make_unique<test::MpvPlayer>(bus.address(), file, std::move(options));
        std::string found;
        test::waitFor(loop, [&] {
            for (const std::string& n : players.names())
                if (!known.count(n))
                    found = n;
            return !found.empty();
        });
        test::waitFor(loop, [&] {
            auto r = players.read(found);
            return r && r->duration > 0;
        });
        return found;
    }

    // The menu as the overlay prepares it: both pages built and drawn once, not live.
    void prepare()
    {
        auto page = [&](WidgetScreen screen) {
            ScreenWidgets w;
            w.screen = screen;
            w.theme = OverlayTheme::named("midnight");
            w.mine = &store;
            w.data = data.get();
            w.stats = &stats;
            return w.body();
        };
        host = std::make_unique<ViewHost>(
            [&, page] {
                return withWindowLiveness(ZStack({page(WidgetScreen::Home), page(WidgetScreen::Widgets)}), liveness);
            },
            Size{1440, 900});
        host->update();
        (void)host->renderImage(1, 0);
    }

    struct Counts {
        int frames = 0;
        int published = 0;
        std::size_t requests = 0;
        int calls = 0;
    };
    // Runs the loop for `seconds` of virtual time, a second at a time, with a frame whenever the
    // host asks for one; counts the host's updates (each a frame a window would draw, whether the
    // host scheduled it itself or a frame asked), what was published, requested and called.
    Counts run(int seconds)
    {
        Counts c;
        auto updates = host->counters().updates;
        std::size_t requests = server.requestCount();
        int published = 0;
        Subscription s = data->observe([&] { ++published; });
        for (int second = 1; second <= seconds; ++second) {
            clock += 1;
            loop.advance(1s);
            loop.runUntilIdle();
            if (host->needsUpdate())
                host->frame(clock);
        }
        // What the threads still carry lands before counting.
        test::waitFor(loop, [&] { return loop.pendingWork() == 0; });
        std::this_thread::sleep_for(100ms);
        loop.runUntilIdle();
        c.frames = int(host->counters().updates - updates);
        c.published = published;
        c.requests = server.requestCount() - requests;
        c.calls = calls.sinceLast().value_or(-1);
        return c;
    }

    VirtualLoop loop;
    struct Main {
        explicit Main(VirtualLoop& l) { MainLoop::setMain(&l); }
    } main{loop};
    std::filesystem::path folder;
    test::PrivateBus bus;
    MediaPlayers players{{.busAddress = bus.address()}};
    BusCalls calls{bus.address()};
    Settings settings{"hidden-menu-test"};
    Settings boardSettings{"hidden-menu-test-boards"};
    MyWidgets store{boardSettings};
    LoopbackHttpServer server;
    std::unique_ptr<QtHttpClient> http = std::make_unique<QtHttpClient>();
    std::unique_ptr<WidgetData> data;
    SystemStats stats{SystemCounters("/"), loop};
    std::shared_ptr<OverlayLiveness> liveness = std::make_shared<OverlayLiveness>(false);
    std::unique_ptr<ViewHost> host;
    std::unique_ptr<test::MpvPlayer> spotifyPlayer, musicPlayer;
    double clock = 0;
};

TEST_F(HiddenMenuTest, AHiddenMenuDrawsFetchesAndCallsNothingForAMinute)
{
    std::string tide = test::taggedTone(folder.string(), "tide.flac", "Tide Pools", "Mara Quill", "Low Water", 120);
    std::string dusk = test::taggedTone(folder.string(), "dusk.flac", "Dusk Song", "Ode Varga", "Evenings", 120);
    std::string spotify = start(spotifyPlayer, tide, {"--pause", "--loop-file=inf"});
    start(musicPlayer, dusk, {"--loop-file=inf"});
    data = std::make_unique<WidgetData>(PowerSources("/nowhere"), loop,
                                        WidgetData::Sources{.http = http.get(), .settings = &settings, .players = &players,
                                                            .spotifyName = spotify});
    // What starting the players took, then a quiet bus to count against.
    calls.sinceLast();
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(calls.sinceLast(), 0) << "the bus isn't quiet without the menu";

    // Prepared and kept hidden: the minute counts from the preparation on.
    prepare();
    Counts hidden = run(60);
    EXPECT_EQ(hidden.frames, 0);
    EXPECT_EQ(hidden.requests, 0u);
    EXPECT_EQ(hidden.calls, 0);
    EXPECT_EQ(hidden.published, 0) << "nothing was read, so nothing landed";

    // Shown: the weather is fetched, the players are read and the faces draw.
    liveness->set(true);
    Counts shown = run(5);
    EXPECT_GT(shown.frames, 0);
    EXPECT_EQ(shown.requests, 2u) << "one geocoding and one forecast request";
    EXPECT_GT(shown.calls, 0);
    ASSERT_TRUE(data->weather());
    ASSERT_TRUE(data->track());
    EXPECT_EQ(data->track()->title, "Dusk Song");

    // Hidden again: once the change is drawn, nothing more for a minute.
    liveness->set(false);
    run(2);
    Counts again = run(60);
    EXPECT_EQ(again.frames, 0);
    EXPECT_EQ(again.requests, 0u);
    EXPECT_EQ(again.calls, 0);
    EXPECT_EQ(again.published, 0);
}

} // namespace
} // namespace ovra
