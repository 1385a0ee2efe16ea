// The Spotify widget on a live 1920 × 1080 board, off screen in software: a keystroke in its search
// bar to the frame that shows it, 20 songs and 20 playlists landing in a 340 × 520 stack with its
// browse panel, a tick of the progress bar, a frame of the turning record at 315 pt (views rebuilt
// beside the instructions), and a hidden widget's minute, which asks nothing.
#include "calendar/auth/TokenStore.h"
#include "music/SpotifyAccount.h"
#include "music/SpotifyWidgetView.h"
#include "platform/FakeHttpClient.h"
#include "platform/MediaPlayers.h"
#include "platform/PowerSources.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"
#include "support/PresetThemes.h"
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/QtBridge.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/WidgetData.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "ViewDriving.h"

#include <QImage>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

constexpr Size screen{1920, 1080};
constexpr Point placed{1400, 300};

std::string results()
{
    std::string tracks, playlists;
    for (int i = 0; i < 20; ++i) {
        std::string n = std::to_string(i + 1);
        tracks += std::string(i ? "," : "") + R"({"uri":"spotify:track:t)" + n + R"(","name":"Song )" + n +
                  R"(","kind":"track","subtitle":"Artist )" + n + "\"}";
        playlists += std::string(i ? "," : "") + R"({"uri":"spotify:playlist:p)" + n + R"(","name":"Mix )" + n +
                     R"(","kind":"playlist","subtitle":"Spotify"})";
    }
    return R"({"tracks":[)" + tracks + R"(],"playlists":[)" + playlists + "]}";
}

WidgetData::Track playing(SystemTime at)
{
    WidgetData::Track t;
    t.title = "Harbour Lights";
    t.artist = "The Tides";
    t.album = "Low Water";
    t.app = "Spotify";
    t.playing = true;
    t.position = 100;
    t.duration = 240;
    t.volume = 40;
    t.readAt = at;
    return t;
}

int made = 0;

// One widget on a board-sized host, composited frame by frame. The players sit on a bus nobody
// serves, so a reading finds nothing: the rig shows the track again where a reading took it.
struct Rig {
    VirtualLoop loop;
    bool loopIsMain = (MainLoop::setMain(&loop), true);
    std::shared_ptr<Settings> settings = std::make_shared<Settings>("com.quillmore.ovra.bench-spotify-widget-" +
                                                                    std::to_string(::getpid()) + "-" + std::to_string(made++));
    FakeHttpClient http{[](const HttpRequest&) { return HttpResponse{200, {}, results()}; }};
    RecordingWorkspace workspace;
    MemorySecretStore secrets;
    TokenStore tokens{secrets, ""};
    SpotifyAccount account{http, workspace, tokens, *settings};
    MediaPlayers players{{.busAddress = std::string("unix:path=/nonexistent/ovra-bench-spotify")}};
    WidgetData data{PowerSources("/nonexistent"), loop, {.settings = settings.get(), .players = &players}};
    std::shared_ptr<OverlayLiveness> liveness;
    std::unique_ptr<ViewHost> host;
    Compositor compositor;
    QImage target = makeSurface(int(screen.width), int(screen.height));

    Rig(Size box, WidgetOptions options, bool windowLive = true) : liveness(std::make_shared<OverlayLiveness>(windowLive))
    {
        bench::app();
        settings->set("cloudBase", std::string("http://127.0.0.1:9/"));
        SpotifyWidgetServices services;
        services.search = {&http, &workspace, settings.get(), [] { return std::optional<std::string>("DE"); }};
        services.art = &http;
        SpotifyWidgetView view(ovra::testing::preset("midnight"), std::move(options), true, box, data, account, services);
        host = std::make_unique<ViewHost>(
            [view, l = liveness] {
                return withWindowLiveness(ZStack({ColorView(Paint(Color::rgb(0.08, 0.09, 0.14))),
                                                  view.body().foreground(Color::rgb(1, 1, 1)).padding(
                                                      EdgeInsets{.top = placed.y, .leading = placed.x})},
                                                 Alignment::topLeading()),
                                          l);
            },
            screen);
        bench::settle(*host, loop);
        compositor.setRoot(host->layer());
        frame();
    }
    ~Rig()
    {
        host.reset();
        bench::drain(loop);
        settings->removePersistentDomain();
        MainLoop::setMain(nullptr);
    }
    void frame()
    {
        host->update();
        compositor.renderDamaged(target, 1, mediaTime());
    }
    void showTrack()
    {
        WidgetData::Shown shown = data.shown();
        shown.track = playing(loop.now());
        data.show(shown);
        bench::settle(*host, loop);
        frame();
    }
    // To just after the next multiple of `period` seconds, where the periodic refresh falls.
    void advancePast(double period)
    {
        double now = Seconds(loop.now().time_since_epoch()).count();
        double next = (std::floor(now / period) + 1) * period + 0.001;
        loop.advance(std::chrono::duration_cast<Duration>(Seconds(next - now)));
        bench::drain(loop);
    }
    void focusField()
    {
        auto field = host->frameOf("field");
        Point at = field ? Point{field->x + 20, field->y + field->height / 2} : Point{};
        host->handle(bench::pointer(WindowEvent::Type::PointerDown, at));
        host->handle(bench::pointer(WindowEvent::Type::PointerUp, at));
        bench::settle(*host, loop);
        frame();
    }
    void key(const std::string& text, int code = 0) { host->handle(bench::keyDown(text, code)); }
};

WidgetOptions vinyl()
{
    WidgetOptions o;
    o.style = "vinyl";
    return o;
}

// A keystroke to its frame: a letter, then (the next pass) its removal, the query staying typed.
void SpotifyKeystrokeFrame(benchmark::State& state)
{
    Rig rig({340, 260}, {});
    rig.focusField();
    rig.key("ab");
    bench::settle(*rig.host, rig.loop);
    rig.frame();
    std::uint64_t built = rig.host->counters().nodesBuilt;
    bool add = true;
    std::vector<double> times;
    for (auto _ : bench::counted(state)) {
        bench::Operation op(state);
        if (add)
            rig.key("c");
        else
            rig.key("", 0x01000003);  // Backspace
        add = !add;
        rig.frame();
        times.push_back(op.stop());
    }
    bench::report(state, times);
    state.counters["nodes_built_per_key"] = double(rig.host->counters().nodesBuilt - built) / double(times.size());
}
BENCHMARK(SpotifyKeystrokeFrame)->Unit(benchmark::kMicrosecond);

// 20 songs and 20 playlists landing in a live 340 × 520 stack with its browse panel.
void SpotifyResultsFrame(benchmark::State& state)
{
    Rig rig({340, 520}, {});
    rig.focusField();
    std::vector<double> times;
    for (auto _ : bench::counted(state)) {
        {
            bench::Uncounted setUp;
            rig.key("", 0x01000003);
            bench::settle(*rig.host, rig.loop);
            rig.key("", 0x01000003);
            bench::settle(*rig.host, rig.loop);
            rig.frame();
            rig.key("ab");
            bench::settle(*rig.host, rig.loop);
            rig.frame();
            // The frames of the pause, as the window draws them while the hero turns into a
            // stack, up to its last millisecond.
            auto waited = 0ms;
            for (; waited + 17ms < SpotifySearch::pause; waited += 16ms) {
                rig.loop.advance(16ms);
                rig.frame();
            }
            rig.loop.advance(SpotifySearch::pause - waited - 1ms);
        }
        bench::Operation op(state);
        rig.loop.advance(1ms);
        bench::drain(rig.loop);
        rig.frame();
        times.push_back(op.stop());
    }
    bench::report(state, times);
    state.counters["requests_per_landing"] = double(rig.http.requests().size()) / double(times.size());
}
BENCHMARK(SpotifyResultsFrame)->Unit(benchmark::kMicrosecond);

// The progress bar's once-a-second tick, between readings of the player.
void SpotifyProgressTick(benchmark::State& state)
{
    Rig rig({340, 520}, {});
    std::vector<double> times;
    std::uint64_t built = 0;
    for (auto _ : bench::counted(state)) {
        {
            bench::Uncounted setUp;
            rig.advancePast(2);
            rig.showTrack();
        }
        std::uint64_t before = rig.host->counters().nodesBuilt;
        bench::Operation op(state);
        rig.advancePast(1);
        rig.frame();
        times.push_back(op.stop());
        built += rig.host->counters().nodesBuilt - before;
    }
    bench::report(state, times);
    state.counters["nodes_built_per_tick"] = double(built) / double(times.size());
}
BENCHMARK(SpotifyProgressTick)->Unit(benchmark::kMicrosecond);

// A frame of the record turning at 315 pt: no view is built again.
void SpotifyTurningRecordFrame(benchmark::State& state)
{
    Rig rig({340, 520}, vinyl());
    rig.advancePast(2);
    rig.showTrack();
    std::vector<double> times;
    std::uint64_t built = 0;
    int frames = 0;
    for (auto _ : bench::counted(state)) {
        {
            bench::Uncounted setUp;
            // Keep clear of the readings every two seconds and the progress ticks.
            if (++frames % 50 == 0) {
                rig.advancePast(2);
                rig.showTrack();
            }
        }
        std::uint64_t before = rig.host->counters().nodesBuilt;
        bench::Operation op(state);
        rig.loop.advance(16ms);
        rig.frame();
        times.push_back(op.stop());
        built += rig.host->counters().nodesBuilt - before;
    }
    bench::report(state, times);
    state.counters["nodes_built_per_frame"] = double(built) / double(times.size());
}
BENCHMARK(SpotifyTurningRecordFrame)->Unit(benchmark::kMicrosecond);

// A minute of a widget whose window isn't live: no request and no reading of the players.
void SpotifyHiddenMinute(benchmark::State& state)
{
    Rig rig({340, 260}, {}, false);
    rig.showTrack();
    std::size_t requests = rig.http.requests().size();
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            rig.loop.advance(1s);
            bench::drain(rig.loop);
            rig.frame();
        }
    }
    state.counters["requests"] = double(rig.http.requests().size() - requests);
    // A reading would have found no player and taken the track away.
    state.counters["player_readings"] = rig.data.track() ? 0 : 1;
}
BENCHMARK(SpotifyHiddenMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
