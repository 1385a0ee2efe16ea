// The benchmark suite's own costs: the recorder's tick off and on (and its p99 with three threads
// ticking), judging a long scene, encoding a full report, the suite's work per refresh, an energy
// snapshot and writing the report to disk; the click probe's carry-and-arrange of the crowded home
// board, its whole widget-fit check and one drawn-fraction measurement of the probe home board; the
// scene catalogue of a quick run, the stress meetings, the gesture and popup drives over a whole
// scene and the fling's first search of a real menu. Instructions through bench/instructions; the
// tick p99, the snapshot (system calls) and the write (disk) in time.
#include "perf/ClickProbe.h"
#include "perf/EnergyProbe.h"
#include "perf/GestureScenes.h"
#include "perf/MenuScenes.h"
#include "perf/PerfCatalogue.h"
#include "kit/PopupRow.h"
#include "menu/MenuTab.h"
#include "ui/views/ScrollView.h"
#include "perf/PerfMath.h"
#include "perf/PerfProbe.h"
#include "perf/PerfReport.h"
#include "perf/PerfScene.h"
#include "perf/ThemeSwap.h"
#include "perf/WidgetFit.h"

#include "calendar/CalendarSource.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "music/BluetoothWidgetView.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayProviders.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "widgets/MyWidgets.h"

#include "overlay/OverlayWindow.h"
#include "platform/PerfRecorder.h"
#include "platform/SystemCounters.h"
#include "platform/VirtualLoop.h"
#include "ui/EventMonitor.h"
#include "ui/FakeWindowBackend.h"
#include "ui/FrameClock.h"
#include "ui/Window.h"
#include "ui/views/Shapes.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <nlohmann/json.hpp>

#include "Instructions.h"
#include "BlitReference.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace ovra;

namespace {

using namespace std::chrono_literals;

// An operation is 1000 ticks, so that the counting's own cost per operation drops out: the figure
// per tick is the operation's divided by 1000.
constexpr int ticksPerOperation = 1000;

void tickBatch(PerfRecorder& recorder, double& t)
{
    for (int i = 0; i < ticksPerOperation; ++i)
        recorder.tick("shader", t += 0.005);
}

void RecorderTickOffThousand(benchmark::State& state)
{
    auto& recorder = PerfRecorder::shared();
    recorder.stop();
    double t = 1;
    for (auto _ : bench::counted(state))
        tickBatch(recorder, t);
}
BENCHMARK(RecorderTickOffThousand);

void RecorderTickOnThousand(benchmark::State& state)
{
    auto& recorder = PerfRecorder::shared();
    recorder.start();
    double t = 1;
    tickBatch(recorder, t);  // the series exists and has room
    for (auto _ : bench::counted(state)) {
        tickBatch(recorder, t);
        bench::Uncounted keep;
        if (recorder.series("shader").size() > 50'000) {
            recorder.drain();
            tickBatch(recorder, t);
        }
    }
    recorder.stop();
    recorder.drain();
}
BENCHMARK(RecorderTickOnThousand);

// The p99 of single ticks while three threads tick (waiting a little between ticks) while on, in
// nanoseconds.
void RecorderTickP99ThreeThreads(benchmark::State& state)
{
    auto& recorder = PerfRecorder::shared();
    double p99 = 0, emptyP99 = 0;
    for (auto _ : state) {
        recorder.start();
        std::vector<std::vector<double>> times(3), empty(3);
        std::vector<std::thread> threads;
        std::atomic<bool> go = false;
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&, i] {
                while (!go) {
                }
                const char* names[] = {"shader", "background", "ripples"};
                double t = i;
                for (int n = 0; n < 20000; ++n) {
                    // A few microseconds between ticks, as drawing threads tick once per frame.
                    for (auto until = std::chrono::steady_clock::now() + 3us; std::chrono::steady_clock::now() < until;) {
                    }
                    auto start = std::chrono::steady_clock::now();
                    recorder.tick(names[n % 3], t += 0.005);
                    auto ticked = std::chrono::steady_clock::now();
                    auto again = std::chrono::steady_clock::now();
                    times[std::size_t(i)].push_back(std::chrono::duration<double, std::nano>(ticked - start).count());
                    empty[std::size_t(i)].push_back(std::chrono::duration<double, std::nano>(again - ticked).count());
                }
            });
        go = true;
        for (auto& t : threads)
            t.join();
        std::vector<double> all, clock;
        for (auto& t : times)
            all.insert(all.end(), t.begin(), t.end());
        for (auto& t : empty)
            clock.insert(clock.end(), t.begin(), t.end());
        p99 = PerfMath::percentile(all, 0.99);
        emptyP99 = PerfMath::percentile(clock, 0.99);
        recorder.stop();
        recorder.drain();
    }
    state.counters["p99_ns"] = p99;
    // The same timing around nothing: what the clock and the machine add.
    state.counters["p99_empty_ns"] = emptyP99;
}
BENCHMARK(RecorderTickP99ThreeThreads)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);

// A 6.6 s scene at 60 Hz with eight animated layers, as the board scene would give.
PerfRaw longScene()
{
    PerfRaw raw;
    for (int i = 0; i <= 396; ++i)
        raw.vsyncs.push_back(100 + i / 60.0);
    raw.frameWork.assign(raw.vsyncs.size() - 1, 0.003);
    const char* layers[] = {"picture", "background", "shader", "ripples", "urgency", "title glow", "join pulse", "typewriter"};
    for (const char* layer : layers)
        raw.ticks[layer] = raw.vsyncs;
    raw.gpu.assign(396, 0.004);
    raw.scales.assign(396, 1);
    return raw;
}

void JudgeLongSceneEightLayers(benchmark::State& state)
{
    PerfRaw raw = longScene();
    PerfMath::Scene scene{.name = "menu board", .seconds = 6.6, .refreshHz = 60, .animated = true, .firstFrame = 0.04};
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(PerfMath::judge(scene, raw));
}
BENCHMARK(JudgeLongSceneEightLayers);

PerfReport fullReport()
{
    PerfReport report;
    report.machine = "AMD Ryzen 7 5800X 8-Core Processor";
    report.refreshHz = 60;
    report.lowPowerMode = false;
    report.date = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    PerfResult r = PerfMath::judge({.name = "overlay \u00b7 midnight", .seconds = 3, .refreshHz = 60, .animated = true}, longScene());
    r.energy = EnergyProbe::Rates{.cpuMsPerSec = 412.5, .cpuMilliwatts = 10450.25, .gpuMsPerSec = 31.75, .wakeupsPerSec = 812.5};
    r.failures = {"fell to 52 fps", "48 ms hitch"};
    report.results.assign(73, r);
    return report;
}

void EncodeReport73Results(benchmark::State& state)
{
    PerfReport report = fullReport();
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(report.encode());
}
BENCHMARK(EncodeReport73Results);

void WriteReport73Results(benchmark::State& state)
{
    PerfReport report = fullReport();
    bench::TemporaryFolder folder("perf-report");
    for (auto _ : state)
        report.write(folder.path() + "/perf-report.json");
}
BENCHMARK(WriteReport73Results)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(10)->ReportAggregatesOnly(true);

void EnergySnapshot(benchmark::State& state)
{
    SystemCounters counters;
    for (auto _ : state)
        benchmark::DoNotOptimize(EnergyProbe::snapshot(counters, PerfRecorder::shared().gpuNanoseconds()));
}
BENCHMARK(EnergySnapshot)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// One refresh of a measured overlay scene, without the overlay: the loop's turn, the probe's tick
// and pass observers, the recorder's ticks of eight layers and the drive's sweep with a click in
// every refresh (the overlay scene clicks every 30th: this is the most a refresh costs). The click is
// swallowed before the view: its answer is the overlay's, not the suite's.
void SuiteWorkPerRefresh(benchmark::State& state)
{
    bench::app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        FakeWindowBackend backend;
        Screen screen = backend.screens().front();
        OverlayWindow window(backend, screen, WindowLevel::ScreenSaver, [] { return Rectangle(Color::black()); });
        Subscription swallow = EventMonitor::add(EventMonitor::PointerDown, [](const WindowEvent&, Window&) { return true; });
        PerfProbe probe;
        const char* layers[] = {"picture", "background", "shader", "ripples", "urgency", "title glow", "join pulse", "typewriter"};
        probe.onFrame = [&](double elapsed) {
            PerfSuite::click(window, PerfSuite::sweep(elapsed, window));
            for (const char* layer : layers)
                PerfRecorder::shared().tick(layer, mediaTime());
        };
        probe.start(&window.window().clock());
        loop.advance(1s);
        for (auto _ : bench::counted(state))
            loop.advance(std::chrono::microseconds(16667));
        benchmark::DoNotOptimize(probe.stop());
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(SuiteWorkPerRefresh)->Iterations(600);

// One carry of the four-widget home board to 1280 × 800 and its arrangement around the centre zone:
// the operation the widget-fit check times.
void ClickProbeCrowdedArrange(benchmark::State& state)
{
    std::vector<WidgetSpot> home = WidgetFit::board(WidgetFit::homeRows());
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(WidgetFit::crowdedArrangement(home));
}
BENCHMARK(ClickProbeCrowdedArrange);

// The whole widget-fit check: both boards built, twelve pages arranged and judged, the 200 timed
// arrangements and the lines printed (to the null device).
void ClickProbeWidgetFit(benchmark::State& state)
{
    std::FILE* null = std::fopen("/dev/null", "w");
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(WidgetFit::widgetFit(null));
    std::fclose(null);
}
BENCHMARK(ClickProbeWidgetFit);

// One drawn fraction of the theme-swap check: the backdrop page of the probe menu (the music and
// Bluetooth widgets of the probe home board on a 1440 × 900 screen) rendered at a quarter scale and
// sampled. The loop lasts the run: the shared widget sources post to it until the process ends.
void ClickProbeDrawn(benchmark::State& state)
{
    bench::app();
    static VirtualLoop* loop = new VirtualLoop;
    MainLoop::setMain(loop);
    installBluetoothWidget();
    {
        FakeWindowBackend backend;
        Screen screen = backend.screens().front();
        screen.frame = screen.visibleFrame = {0, 0, 1440, 900};
        backend.setScreens({screen});
        NoCalendars source;
        MemorySecretStore secrets;
        Scheduler scheduler(source);
        TokenStore tokens(secrets, "/nonexistent");
        CalendarAuth auth(tokens, secrets, Settings::standard());
        OverlayHooks hooks;
        ClickProbe::Services services;
        services.backend = &backend;
        services.hooks = &hooks;
        services.providers = &OverlayProviders::stills();
        services.scheduler = &scheduler;
        services.auth = &auth;
        MyWidgets::shared().save(ThemeSwap::probeHomeBoard());
        {
            ClickProbe::Session session(services);
            session.showMenu(OverlayTheme::named("midnight"));
            loop->runFor(3s);
            double fraction = 0;
            for (auto _ : bench::counted(state))
                benchmark::DoNotOptimize(fraction = ThemeSwap::drawn(session));
            state.counters["drawn"] = fraction;
        }
        loop->runUntilIdle();
        MyWidgets::shared().save({});
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(ClickProbeDrawn)->Iterations(20);

// The whole catalogue of a quick run built, with the sample scheduler and its stress meetings (no
// view is built: the driver builds them as it plays).
void CatalogueQuick(benchmark::State& state)
{
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(PerfSuite::allScenes(true));
}
BENCHMARK(CatalogueQuick);

void StressMeetings(benchmark::State& state)
{
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(PerfSuite::stressMeetings());
}
BENCHMARK(StressMeetings);

// The drives' own work over a whole scene at 60 Hz (the pager moves and popup actions recorded, not
// carried out): a bound for the most one refresh of it costs.
template <typename Refresh>
void wholeScene(benchmark::State& state, double seconds, Refresh refresh)
{
    for (auto _ : bench::counted(state))
        for (int n = 0; n / 60.0 < seconds; ++n)
            refresh(n / 60.0);
}

void DriveAxisSwipeScene(benchmark::State& state)
{
    std::vector<PerfSuite::PagerMove> moves;
    moves.reserve(1000);
    PerfSuite::AxisSwipe swipe;
    wholeScene(state, 4.6, [&](double t) {
        if (t == 0)
            swipe = {}, moves.clear();
        swipe.drive(t, [&](PerfSuite::PagerMove m) { moves.push_back(m); });
    });
    benchmark::DoNotOptimize(moves);
}
BENCHMARK(DriveAxisSwipeScene);

// The popups scene's slot machine with the rows it builds for each opening.
void DrivePopupsScene(benchmark::State& state)
{
    int step = -1;
    std::size_t rows = 0;
    wholeScene(state, 4, [&](double t) {
        if (t == 0)
            step = -1;
        auto action = PerfSuite::popupStep(t, step);
        if (action == PerfSuite::PopupAction::OpenFonts)
            rows += PerfSuite::fontRows().size();
        else if (action == PerfSuite::PopupAction::OpenMenu)
            rows += PerfSuite::menuRows().size();
    });
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(DrivePopupsScene);

void DriveFlingScene(benchmark::State& state)
{
    auto strip = std::make_shared<ScrollController>();
    strip->expectSizes({20000, 1000}, {1000, 1000});
    PerfSuite::StripFling fling;
    wholeScene(state, 4, [&](double t) {
        if (t == 0)
            fling = {}, strip->scrollTo(Point{0, 0});
        fling.drive(t, 1, [&] { return strip; });
    });
}
BENCHMARK(DriveFlingScene);

// The fling's first search: the real menu's calendar page in its week view on a 1920 × 1080 window,
// walked for the day strip.
void FlingFirstSearch(benchmark::State& state)
{
    bench::app();
    static VirtualLoop* loop = new VirtualLoop;
    MainLoop::setMain(loop);
    Settings::standard().set("calendarView", "week");
    {
        FakeWindowBackend backend;
        Screen screen = backend.screens().front();
        screen.frame = screen.visibleFrame = {0, 0, 1920, 1080};
        backend.setScreens({screen});
        auto scheduler = PerfSuite::sampleScheduler();
        PerfSuite::MenuBuilder menu = PerfSuite::menuBuilder(OverlayTheme::named("midnight"), scheduler);
        OverlayWindow window(backend, screen, WindowLevel::ScreenSaver, [&] { return menu(MenuPage::Calendar, nullptr); });
        window.orderFront();
        loop->runFor(1s);
        std::shared_ptr<ScrollController> found;
        for (auto _ : bench::counted(state))
            benchmark::DoNotOptimize(found = PerfSuite::horizontalScrollView(&window.host()));
        if (!found)
            state.SkipWithError("no day strip found");
        window.orderOut();
        loop->runFor(1s);
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(FlingFirstSearch)->Iterations(20);

} // namespace
