// Twelve glass widgets at 1920×1080 over a still picture, live: the once-a-second tick frame, the
// frame a system sample lands in and the cold first frame, each against the reference (a plain
// opaque 1920×1080 QPainter drawImage blit, timed in the same run). Then what the feeds cost the
// main loop: a system sample, 500 to-dos in 5 lists fetched and merged, a weather refresh against a
// loopback server, a reading of two real players on a private bus and a battery read; and a window
// that is not live, which must draw, sample and fetch nothing.
#include "../tests/platform/BusTesting.h"
#include "../tests/platform/MpvPlayers.h"
#include "calendar/local/MacCalendars.h"
#include "platform/Files.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/MediaPlayers.h"
#include "platform/QtHttpClient.h"
#include "platform/OvraClock.h"
#include "platform/QtMainLoop.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/Compositor.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/QtBridge.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "platform/Settings.h"
#include "widgets/MyWidgets.h"
#include "widgets/RemindersSource.h"
#include "widgets/ScreenWidgets.h"
#include "widgets/SystemStats.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetGrid.h"
#include "widgets/WidgetView.h"
#include "widgets/WidgetsLayer.h"

#include "BlitReference.h"
#include "TemporaryFolder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>
#include <time.h>

using namespace ovra;
using bench::app;
using bench::msSince;

namespace {

namespace fs = std::filesystem;

constexpr Size screen{1920, 1080};

std::string temporaryFolder()
{
    std::string pattern = (fs::temp_directory_path() / "ovra-bench-widgets-XXXXXX").string();
    return ::mkdtemp(pattern.data());
}

// The stored boards live in a home of the run's own, never the user's.
const bool privateHome = [] {
    static std::string home = temporaryFolder();
    ::setenv("CFFIXED_USER_HOME", home.c_str(), 1);
    return true;
}();

void writeTodos(const std::string& root, int lists, int perList)
{
    for (int l = 0; l < lists; ++l) {
        std::string folder = root + "/list" + std::to_string(l);
        fs::create_directories(folder);
        files::writeAtomically(folder + "/displayname", "List " + std::to_string(l));
        for (int i = 0; i < perList; ++i) {
            std::string uid = "t" + std::to_string(l) + "-" + std::to_string(i);
            char due[32];
            std::snprintf(due, sizeof due, "2026010%dT%02d%02d00Z", 4 + i % 2, 6 + i % 12, i % 60);
            files::writeAtomically(folder + "/" + uid + ".ics",
                                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//ovra bench//EN\r\nBEGIN:VTODO\r\nUID:" + uid +
                                       "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Task " + uid + "\r\nDUE:" + due +
                                       "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
        }
    }
}

WidgetSpot spot(WidgetKind kind, std::optional<std::string> look, double x, double y, double w, double h)
{
    WidgetSpot s(kind, std::move(look), x, y);
    s.w = w;
    s.h = h;
    if (!s.options)
        s.options = WidgetOptions{};
    return s;
}

// The clock, date, 3-zone world clock, month, countdown, next up, prep, day ring, quote, photo,
// 3-row system and reminders widgets in four columns.
std::vector<WidgetSpot> twelve()
{
    std::vector<WidgetSpot> s{
        spot(WidgetKind::Time, "clock", 40, 40, 304, 112),
        spot(WidgetKind::Time, "date", 40, 176, 224, 144),
        spot(WidgetKind::Time, "world", 40, 344, 304, 176),
        spot(WidgetKind::Time, "month", 40, 544, 304, 304),
        spot(WidgetKind::Meetings, "countdown", 520, 40, 304, 144),
        spot(WidgetKind::Meetings, "next", 520, 208, 304, 112),
        spot(WidgetKind::Meetings, "prep", 520, 344, 384, 224),
        spot(WidgetKind::Day, "ring", 520, 592, 304, 144),
        spot(WidgetKind::Text, std::nullopt, 1000, 40, 384, 144),
        spot(WidgetKind::Image, std::nullopt, 1000, 208, 304, 224),
        spot(WidgetKind::System, std::nullopt, 1000, 456, 304, 176),
        spot(WidgetKind::Reminders, std::nullopt, 1440, 40, 384, 304),
    };
    s[2].options->zones = std::vector<std::string>{"America/New_York", "Asia/Kolkata", "Asia/Tokyo"};
    s[8].options->source = "quotes";
    s[9].options->image = "zen";
    s[10].options->metrics = std::vector<std::string>{"cpu", "memory", "network"};
    return s;
}

// A still picture the size of the screen: a gradient with two soft discs, rendered once.
std::shared_ptr<const Image> stillPicture()
{
    ViewHost host([] {
        return ZStack({Rectangle(Paint::linear({Color::hex(0x22305a), Color::hex(0x6a3d7a), Color::hex(0xd48a5c)}, {0, 0}, {1, 1})),
                       Circle(Color::hex(0xffd9a0, 0.5)).frame(700, 700).offset(-500, -200),
                       Circle(Color::hex(0x7fd1e8, 0.35)).frame(500, 500).offset(600, 250)});
    }, screen);
    host.update();
    return std::make_shared<const Image>(host.renderImage(1, 0));
}

struct Board {
    VirtualLoop loop;
    std::string home = temporaryFolder();
    WidgetData data{PowerSources("/"), loop};
    SystemStats stats{SystemCounters("/"), loop};
    std::unique_ptr<MacCalendars> calendars;
    std::unique_ptr<RemindersSource> reminders;
    std::shared_ptr<OverlayLiveness> liveness;

    explicit Board(bool live) : liveness(std::make_shared<OverlayLiveness>(live))
    {
        MainLoop::setMain(&loop);
        writeTodos(home + "/calendars", 2, 4);
        calendars = std::make_unique<MacCalendars>(home + "/calendars", std::vector<std::string>{});
        reminders = std::make_unique<RemindersSource>(*calendars, loop);
        data.useSamples();
    }
    ~Board()
    {
        reminders.reset();
        calendars.reset();
        fs::remove_all(home);
        MainLoop::setMain(nullptr);
    }
    View view(const std::shared_ptr<const Image>& picture) const
    {
        OverlayTheme theme = OverlayTheme::named("midnight");
        WidgetStyle style = WidgetGrid::look(theme, std::nullopt);
        Views layers{ImageView(picture, ContentMode::AspectFill)};
        for (const WidgetSpot& s : twelve())
            layers.push_back(WidgetView(s, theme, style, true, std::nullopt,
                                        WidgetFeeds{.data = const_cast<WidgetData*>(&data), .reminders = reminders.get(),
                                                    .stats = const_cast<SystemStats*>(&stats)})
                                 .body()
                                 .padding(EdgeInsets{s.y, s.x, 0, 0}));
        return withWindowLiveness(ZStack(std::move(layers), Alignment::topLeading()), liveness);
    }
};

// This thread's processor time in milliseconds. A virtual loop waits for the feeds' reader
// threads within a frame, which a real main loop never does: the frame's own work is its time on
// this thread (which also leaves out the other builds on a shared machine).
double threadMilliseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double p99Of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// Prints the p99 of the frames' processor time beside the wall-clock figures, and its ratio.
void reportProcessor(benchmark::State& state, const std::string& name, const std::vector<double>& times)
{
    double p99 = p99Of(times);
    state.counters[name + "_cpu_p99_ms"] = p99;
    state.counters[name + "_cpu_p99_x_blit"] = p99 / bench::blitMilliseconds();
}

// Lets the feeds' first readings land.
void settle(VirtualLoop& loop)
{
    for (int i = 0; i < 20; ++i) {
        loop.runUntilIdle();
        loop.advance(std::chrono::milliseconds(1));
    }
}

// Each iteration is one second: the clocks tick, and every other second a system sample lands.
void WidgetsTickFrame(benchmark::State& state)
{
    app();
    bench::blitMilliseconds();
    auto picture = stillPicture();
    Board board(true);
    {
        ViewHost host([&] { return board.view(picture); }, screen);
        host.update();
        settle(board.loop);
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target = makeSurface(int(screen.width), int(screen.height));
        compositor.renderDamaged(target, 1, 0);
        std::vector<double> ticks, samples, drawing, samplesDrawing, tickCpu, sampleCpu;
        int second = 0;
        auto before = compositor.counters();
        auto hostBefore = host.counters();
        std::function<int(const Layer&)> count = [&](const Layer& l) {
            int n = 1;
            for (auto& sub : l.sublayers())
                n += count(*sub);
            return n;
        };
        state.counters["layers"] = count(*host.layer());
        for (auto _ : state) {
            ++second;
            // The whole second is measured: the faces tick and the feeds land on the loop (and the
            // host updates) wherever in it their timers fall.
            auto start = bench::Clock::now();
            double cpu = threadMilliseconds();
            board.loop.advance(std::chrono::milliseconds(1000));
            host.frame(second);
            auto drawStart = bench::Clock::now();
            compositor.renderDamaged(target, 1, second);
            (second % 2 ? drawing : samplesDrawing).push_back(msSince(drawStart));
            (second % 2 ? ticks : samples).push_back(msSince(start));
            (second % 2 ? tickCpu : sampleCpu).push_back(threadMilliseconds() - cpu);
        }
        bench::report(state, ticks);
        reportProcessor(state, "tick", tickCpu);
        reportProcessor(state, "sample", sampleCpu);
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[v.size() / 2];
        };
        state.counters["compositor_ms"] = median(drawing);
        state.counters["sample_compositor_ms"] = median(samplesDrawing);
        double n = double(state.iterations());
        state.counters["built/s"] = double(host.counters().nodesBuilt - hostBefore.nodesBuilt) / n;
        state.counters["measured/s"] = double(host.counters().nodesMeasured - hostBefore.nodesMeasured) / n;
        state.counters["blurs/s"] = double(compositor.counters().blurs - before.blurs) / n;
        state.counters["contents_redrawn/s"] = double(compositor.counters().contentsDrawn - before.contentsDrawn) / n;
        state.counters["damaged_px/s"] = double(compositor.counters().damagedPixels - before.damagedPixels) / n;
        std::sort(samples.begin(), samples.end());
        if (!samples.empty()) {
            double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
            state.counters["sample_p99_ms"] = p99;
            state.counters["sample_p99_x_blit"] = p99 / bench::blitMilliseconds();
        }
    }
}
BENCHMARK(WidgetsTickFrame)->Iterations(240)->Unit(benchmark::kMillisecond)->Repetitions(3);

void WidgetsColdFirstFrame(benchmark::State& state)
{
    app();
    bench::blitMilliseconds();
    auto picture = stillPicture();
    std::vector<double> times;
    for (auto _ : state) {
        Board board(true);
        auto start = bench::Clock::now();
        ViewHost host([&] { return board.view(picture); }, screen);
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target = makeSurface(int(screen.width), int(screen.height));
        compositor.render(target, 1, 0);
        times.push_back(msSince(start));
    }
    bench::report(state, times);
}
BENCHMARK(WidgetsColdFirstFrame)->Iterations(10)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The widgets page's board of twelve through ScreenWidgets: load, free time, meeting list, now
// playing, weather and breathing with six of the first faces (clock, world clock, countdown, day
// ring, quote, system).
std::vector<WidgetSpot> pageBoard()
{
    std::vector<WidgetSpot> s{
        spot(WidgetKind::Day, "focus", 40, 40, 304, 112),
        spot(WidgetKind::Day, "free", 40, 176, 304, 112),
        spot(WidgetKind::Meetings, "list", 40, 312, 384, 304),
        spot(WidgetKind::Music, "compact", 520, 40, 384, 144),
        spot(WidgetKind::Weather, std::nullopt, 520, 208, 304, 112),
        spot(WidgetKind::Breathe, std::nullopt, 520, 344, 224, 224),
        spot(WidgetKind::Time, "clock", 1000, 40, 304, 112),
        spot(WidgetKind::Time, "world", 1000, 176, 304, 176),
        spot(WidgetKind::Meetings, "countdown", 1000, 376, 304, 144),
        spot(WidgetKind::Day, "ring", 1440, 40, 304, 144),
        spot(WidgetKind::Text, std::nullopt, 1440, 208, 384, 144),
        spot(WidgetKind::System, std::nullopt, 1440, 376, 304, 176),
    };
    s[7].options->zones = std::vector<std::string>{"America/New_York", "Asia/Kolkata", "Asia/Tokyo"};
    s[10].options->source = "quotes";
    s[11].options->metrics = std::vector<std::string>{"cpu", "memory", "network"};
    return s;
}

// Each iteration is one second on the widgets page: 59 frames in which only the breathing circle
// moves, then the frame the once-a-second faces tick in. Afterwards, a change of the menu around
// the widgets (a sibling's text) counts the nodes it rebuilds.
void ScreenWidgetsFrames(benchmark::State& state)
{
    app();
    bench::blitMilliseconds();
    auto picture = stillPicture();
    Board board(true);
    {
        Settings settings("ovra-bench-screen-widgets");
        MyWidgets store(settings);
        MyWidgets::Stored record = store.stored();
        record.boards[std::string(rawValue(WidgetScreen::Widgets))] = pageBoard();
        record.pages = std::map<std::string, Size>{{std::string(rawValue(WidgetScreen::Widgets)), screen}};
        store.save(record);
        ScreenWidgets widgets;
        widgets.screen = WidgetScreen::Widgets;
        widgets.theme = OverlayTheme::named("midnight");
        widgets.mine = &store;
        widgets.data = &board.data;
        widgets.stats = &board.stats;
        std::function<void(int)> setMenu;
        ViewHost host([&] {
            return Component("Menu", [&](Scope& s) {
                auto menu = s.state(0);
                setMenu = [menu](int v) { menu.set(v); };
                return withWindowLiveness(ZStack({ImageView(picture, ContentMode::AspectFill), widgets.body(),
                                                  Text("Page " + std::to_string(menu.get())).padding(12)},
                                                 Alignment::topLeading()),
                                          board.liveness);
            });
        }, screen);
        host.update();
        settle(board.loop);
        host.update();
        // The faces tick on whole seconds. Each iteration starts 5 ms after one, so the ticks fall
        // in its last frame and the other 59 hold only the breathing.
        auto second = std::chrono::floor<std::chrono::seconds>(board.loop.now()) + std::chrono::seconds(1);
        board.loop.advanceTo(second + std::chrono::milliseconds(5));
        host.frame(0);
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target = makeSurface(int(screen.width), int(screen.height));
        compositor.renderDamaged(target, 1, 0);
        std::vector<double> ticks, breaths, tickCpu, breathCpu;
        double t = 0;
        for (auto _ : state) {
            for (int f = 1; f <= 60; ++f) {
                auto start = bench::Clock::now();
                double cpu = threadMilliseconds();
                board.loop.advance(std::chrono::microseconds(16667 - (f == 60 ? 20 : 0)));
                t += 1.0 / 60;
                host.frame(t);
                compositor.renderDamaged(target, 1, t);
                (f == 60 ? ticks : breaths).push_back(msSince(start));
                (f == 60 ? tickCpu : breathCpu).push_back(threadMilliseconds() - cpu);
            }
        }
        bench::report(state, ticks);
        reportProcessor(state, "tick", tickCpu);
        reportProcessor(state, "breath", breathCpu);
        std::sort(breaths.begin(), breaths.end());
        double breathP99 = breaths[std::min(breaths.size() - 1, breaths.size() * 99 / 100)];
        state.counters["breath_ms"] = breaths[breaths.size() / 2];
        state.counters["breath_p99_ms"] = breathP99;
        state.counters["breath_p99_x_blit"] = breathP99 / bench::blitMilliseconds();
        auto built = host.counters().nodesBuilt;
        setMenu(1);
        host.update();
        state.counters["menu_change_nodes_built"] = double(host.counters().nodesBuilt - built);
    }
}
BENCHMARK(ScreenWidgetsFrames)->Iterations(60)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Ten spots on a 1920×1080 page, five of them landing on others, placed afresh.
void ArrangeTenSpots(benchmark::State& state)
{
    std::vector<WidgetSpot> spots;
    for (int i = 0; i < 10; ++i) {
        bool colliding = i % 2 == 1;
        double x = colliding ? 40 + 320 * (i - 1) / 2 + 24 : 40 + 320 * i / 2;
        spots.push_back(spot(WidgetKind::Time, "clock", x, colliding ? 60 : 40, 304, 112));
    }
    std::vector<double> times;
    for (auto _ : state) {
        auto start = bench::Clock::now();
        auto placed = WidgetsLayer::arrange(spots, screen, Rect{720, 300, 480, 480});
        benchmark::DoNotOptimize(placed.data());
        times.push_back(msSince(start) * 1000);
    }
    std::sort(times.begin(), times.end());
    state.counters["us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}
BENCHMARK(ArrangeTenSpots)->Iterations(2000)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// Runs the Qt loop's events until `done`, timing only the pass that made it so (the landing on
// the main loop); returns that pass's milliseconds and, in `waited`, the time until it began.
double landing(const std::function<bool()>& done, bench::Clock::time_point since, double& waited)
{
    for (;;) {
        auto pass = bench::Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done()) {
            waited = msSince(since) - msSince(pass);
            return msSince(pass);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

// The main loop's share of one system sample: asking for it and applying what the reader read on
// its own thread.
void SystemSampleMainLoopCost(benchmark::State& state)
{
    app();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    {
        SystemStats stats(SystemCounters("/"), loop);
        std::vector<double> times;
        for (auto _ : state) {
            int published = 0;
            Subscription s = stats.observe([&] { ++published; });
            auto start = bench::Clock::now();
            stats.start();
            double asking = msSince(start), waited = 0;
            times.push_back(asking + landing([&] { return published > 0; }, start, waited));
            stats.stop();
        }
        std::sort(times.begin(), times.end());
        state.counters["ms"] = times[times.size() / 2];
        state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(SystemSampleMainLoopCost)->Iterations(200)->Unit(benchmark::kMillisecond)->Repetitions(3);

// 500 to-dos in 5 lists: how long the reader takes to fetch them (a new source, nothing read yet)
// and how long the main loop takes to merge what it found.
void RemindersFetchAndMerge(benchmark::State& state)
{
    app();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    std::string home = temporaryFolder();
    writeTodos(home + "/calendars", 5, 100);
    {
        MacCalendars calendars(home + "/calendars", {});
        std::vector<double> fetches, merges;
        std::size_t items = 0;
        for (auto _ : state) {
            RemindersSource source(calendars, loop);
            int published = 0;
            Subscription s = source.observe([&] { ++published; });
            auto start = bench::Clock::now();
            source.start(std::nullopt);
            double fetched = 0;
            merges.push_back(landing([&] { return published > 0; }, start, fetched));
            fetches.push_back(fetched);
            items = source.items(std::nullopt).size();
            source.stop(std::nullopt);
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        state.counters["fetch_ms"] = median(fetches);
        state.counters["merge_ms"] = median(merges);
        state.counters["items"] = double(items);
    }
    fs::remove_all(home);
    MainLoop::setMain(nullptr);
}
BENCHMARK(RemindersFetchAndMerge)->Iterations(10)->Unit(benchmark::kMillisecond)->Repetitions(3);

// What one refresh costs the main loop: this thread's processor time from asking until the result
// has landed, with the loop asleep in between (so waiting for the worker, the network or the bus
// costs nothing), beside the wall time of the whole refresh.
struct RefreshCost {
    std::vector<double> main, wall;

    // `start` asks; the refresh has landed once `landed` holds (checked whenever data publishes,
    // through `wake`).
    void measure(const std::function<void()>& start, const std::function<bool()>& landed, std::function<void()>& wake)
    {
        QEventLoop wait;
        wake = [&] {
            if (landed())
                wait.quit();
        };
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        limit.start(10000);
        auto began = bench::Clock::now();
        double cpu = threadMilliseconds();
        start();
        if (!landed())
            wait.exec();
        main.push_back(threadMilliseconds() - cpu);
        wall.push_back(msSince(began));
        wake = nullptr;
    }
    void report(benchmark::State& state) const
    {
        state.counters["main_ms"] = bench::percentile(main, 50);
        state.counters["main_p99_ms"] = bench::percentile(main, 99);
        state.counters["wall_ms"] = bench::percentile(wall, 50);
        // The main loop's share of the whole refresh.
        state.counters["main_x_wall"] = bench::percentile(main, 50) / bench::percentile(wall, 50);
    }
};

// The place the geocoding service finds for a name: London, else Paris.
std::string geocoded(const std::string& name)
{
    return name == "London" ? R"({"results":[{"latitude":51.50853,"longitude":-0.12574,"name":"London"}]})"
                            : R"({"results":[{"latitude":48.85341,"longitude":2.3488,"name":"Paris"}]})";
}
const std::string forecast = R"({"latitude":51.5,"longitude":-0.12,"timezone":"Europe/London",
    "current":{"time":"2026-01-05T12:00","temperature_2m":14.2,"weather_code":3},
    "daily":{"time":["2026-01-05"],"sunrise":["2026-01-05T08:05"],"sunset":["2026-01-05T16:05"]}})";

// A weather refresh through the real HTTP client against a loopback server: the city changes
// between two names each time, so every refresh geocodes and fetches the forecast.
void WeatherRefreshMainLoopCost(benchmark::State& state)
{
    app();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    {
        // Each city has its own weather, so every refresh lands something new.
        LoopbackHttpServer server([](const ServedRequest& r) -> LoopbackHttpServer::Reply {
            return {LoopbackHttpServer::json(200, geocoded(r.queryValue("name").value_or("")))};
        });
        server.route("GET", "/v1/forecast", LoopbackHttpServer::json(200, forecast));
        Settings settings("ovra-bench-weather");
        settings.set(WidgetData::geocodingKey, server.url(""));
        settings.set(WidgetData::forecastKey, server.url(""));
        QtHttpClient http;
        WidgetData data(PowerSources("/nowhere"), loop, WidgetData::Sources{.http = &http, .settings = &settings});
        std::function<void()> wake;
        int published = 0;
        Subscription s = data.observe([&] {
            ++published;
            if (wake)
                wake();
        });
        RefreshCost cost;
        int i = 0;
        for (auto _ : state) {
            settings.set(WidgetData::cityKey, ++i % 2 ? "Paris" : "London");
            int before = published;
            cost.measure([&] { data.refreshWeather(WidgetData::WeatherAsk::Now); },
                         [&] { return published > before && data.weather(); }, wake);
        }
        cost.report(state);
        state.counters["requests"] = double(server.requestCount()) / double(state.iterations());
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(WeatherRefreshMainLoopCost)->Iterations(100)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A reading of two real players (mpv with its MPRIS plugin) on a private bus: the one on the
// Spotify name paused, so the other is read too.
void TwoPlayerReadingMainLoopCost(benchmark::State& state)
{
    app();
    if (!fs::exists("/usr/bin/mpv") || !fs::exists("/usr/lib/mpv-mpris/mpris.so")) {
        state.SkipWithError("mpv with mpv-mpris is needed");
        return;
    }
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    bench::TemporaryFolder folder("players");
    {
        test::PrivateBus bus;
        MediaPlayers players({.busAddress = bus.address()});
        std::string tide = test::taggedTone(folder.path(), "tide.flac", "Tide Pools", "Mara Quill", "Low Water", 600);
        std::string dusk = test::taggedTone(folder.path(), "dusk.flac", "Dusk Song", "Ode Varga", "Evenings", 600);
        test::MpvPlayer first(bus.address(), tide, {"--pause"});
        auto until = [&](const std::function<bool()>& done) {
            auto end = bench::Clock::now() + std::chrono::seconds(10);
            while (!done() && bench::Clock::now() < end) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return done();
        };
        until([&] { return players.names().size() == 1; });
        std::string spotify = players.names().empty() ? "" : players.names().front();
        test::MpvPlayer second(bus.address(), dusk);
        bool ready = until([&] {
            auto names = players.names();
            if (names.size() != 2)
                return false;
            for (const std::string& n : names) {
                auto r = players.read(n);
                if (!r || !(r->duration > 0))
                    return false;
            }
            return true;
        });
        if (!ready) {
            state.SkipWithError("the players didn't come up");
        } else {
            WidgetData data(PowerSources("/nowhere"), loop, WidgetData::Sources{.players = &players, .spotifyName = spotify});
            std::function<void()> wake;
            int published = 0;
            Subscription s = data.observe([&] {
                ++published;
                if (wake)
                    wake();
            });
            RefreshCost cost;
            for (auto _ : state) {
                // A reading that finds nothing new publishes nothing: a job queued behind it on the
                // players' queue tells when its landing has run on the loop.
                bool landed = false;
                cost.measure(
                    [&] {
                        data.refreshTrack(true);
                        players.queue().async([&] {
                            loop.post([&] {
                                landed = true;
                                if (wake)
                                    wake();
                            });
                        });
                    },
                    [&] { return landed; }, wake);
            }
            state.counters["published"] = double(published);
            if (!data.track() || data.track()->title != "Dusk Song")
                state.SkipWithError("the playing player's track wasn't read");
            cost.report(state);
        }
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(TwoPlayerReadingMainLoopCost)->Iterations(100)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A battery read from a sysfs folder with a battery, a mains supply and a mouse's battery.
void BatteryReadMainLoopCost(benchmark::State& state)
{
    app();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    bench::TemporaryFolder root("battery");
    auto supply = [&](const std::string& name, std::vector<std::pair<std::string, std::string>> attributes) {
        std::string folder = root.path() + "/sys/class/power_supply/" + name;
        fs::create_directories(folder);
        for (const auto& [file, value] : attributes)
            files::writeAtomically(folder + "/" + file, value + "\n");
    };
    supply("AC", {{"type", "Mains"}, {"online", "0"}});
    supply("BAT0", {{"type", "Battery"}, {"present", "1"}, {"status", "Discharging"}, {"energy_now", "41200000"},
                    {"energy_full", "50240000"}});
    supply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "60"}});
    {
        RefreshCost cost;
        for (auto _ : state) {
            // A new reader each time: a read within a minute of the last is skipped.
            WidgetData data(PowerSources(root.path()), loop);
            std::function<void()> wake;
            Subscription s = data.observe([&] {
                if (wake)
                    wake();
            });
            cost.measure([&] { data.refreshBattery(); }, [&] { return data.battery().has_value(); }, wake);
        }
        cost.report(state);
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(BatteryReadMainLoopCost)->Iterations(200)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A window that is not live for a minute: no frames drawn, no samples taken, no fetches.
void WidgetsNotLiveMinute(benchmark::State& state)
{
    app();
    auto picture = stillPicture();
    for (auto _ : state) {
        Board board(false);
        ViewHost host([&] { return board.view(picture); }, screen);
        host.update();
        settle(board.loop);
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target = makeSurface(int(screen.width), int(screen.height));
        compositor.renderDamaged(target, 1, 0);
        int samples = 0, fetches = 0;
        Subscription s = board.stats.observe([&] { ++samples; });
        Subscription r = board.reminders->observe([&] { ++fetches; });
        // Every update of the host is a frame, whether it scheduled the update itself or a frame
        // asked for one.
        auto updates = host.counters().updates;
        for (int second = 1; second <= 60; ++second) {
            board.loop.advance(std::chrono::seconds(1));
            board.loop.runUntilIdle();
            if (host.needsUpdate())
                host.frame(second);
        }
        state.counters["frames"] = double(host.counters().updates - updates);
        state.counters["samples"] = samples;
        state.counters["fetches"] = fetches;
    }
}
BENCHMARK(WidgetsNotLiveMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
