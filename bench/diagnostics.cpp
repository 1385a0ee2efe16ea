// The diagnostics' costs on the main thread and the render thread:
// - a session meter sample of the shader drawer, and a refresh of the measured window;
// - with 2,000 events queued: recording one more (the main thread's part: the write is the queue's),
//   choosing and encoding a batch, opening the Privacy panel, and the quit's synchronous save (ms);
// - the frames a measured overlay at rest asks for (none: the meter only listens to ticks).
#include "BlitReference.h"
#include "Instructions.h"
#include "ViewDriving.h"

#include "platform/FakeHttpClient.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/SessionMeter.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "service/Diagnostics.h"
#include "service/DiagnosticsViews.h"
#include "support/PresetThemes.h"
#include "support/TestSetup.h"
#include "ui/FrameClock.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// The constant exists for its initialiser, which runs before main and so puts the private home in
// place before a benchmark asks for a folder.
const bool privateHome = [] {
    ovra::testing::usePrivateHome("bench-diagnostics", {.removeAtExit = true});
    return true;
}();

// The clock is captured by reference: the caller moves the meter's time by assigning to its own
// variable, which must outlive the client. Markers and records are dropped, so no disk write
// enters the counts.
SessionMeter::Client meterClient(double& clock)
{
    return {.isOn = [] { return true; },
            .writeMarker = [](const std::optional<SessionMeter::Context>&) {},
            .record = [](json::Value) {},
            .now = [&clock] { return clock; }};
}

// Feeds the meter frame times by hand, 0.0167 s apart to match the 60 Hz of the link. The link has
// no observer here, so effectFrame is the one call in the loop.
void MeterSample(benchmark::State& state)
{
    double clock = 100;
    SessionMeter meter;
    meter.setClient(meterClient(clock));
    meter.begin({"meeting", "aurora", 1}, SessionMeter::Link{.hz = 60});
    double t = 101;
    for (auto _ : bench::counted(state)) {
        t += 0.0167;
        meter.effectFrame(t, 0.75);
    }
    meter.end();
}
BENCHMARK(MeterSample);

// Here the samples come through the link's observer instead: begin() gets a function that connects
// the meter's callback to a local signal, and each send stands for one refresh of the window.
void MeterTick(benchmark::State& state)
{
    double clock = 100;
    SessionMeter meter;
    meter.setClient(meterClient(clock));
    Signal<double> refreshes;
    meter.begin({"meeting", "aurora", 1},
                SessionMeter::Link{.hz = 60, .observe = [&](std::function<void(double)> f) { return refreshes.connect(std::move(f)); }});
    clock = 101;
    double t = 101;
    for (auto _ : bench::counted(state)) {
        t += 0.0167;
        refreshes.send(t);
    }
    // refreshes is declared after meter and so is destroyed first; the session has to end while
    // the signal it observes still exists.
    meter.end();
}
BENCHMARK(MeterTick);

// A started service with the consent stored as yes and 2,000 events like an overlay's sessions queued.
struct Rig {
    // The loop becomes the main loop before the service is made, and the consent is stored before
    // the service starts. The benchmark library may call a function several times in one process,
    // with the same home, so the settings and the folder of an earlier Rig are cleared first.
    Rig()
    {
        MainLoop::setMain(&loop);
        folders::ensure(folders::config());
        settings = std::make_unique<Settings>("bench-diagnostics");
        settings->removePersistentDomain();
        settings->set("shareDiagnostics", true);
        folder = folders::applicationSupport() + "/Diagnostics";
        files::remove(folder);
        Diagnostics::Services s;
        s.settings = settings.get();
        s.http = &http;
        s.folder = folder;
        s.eligible = true;
        s.baseURL = [] { return std::optional<std::string>("https://diagnostics.invalid/"); };
        s.appInfo = [] { return json::Value{{"version", "0.1.0"}, {"build", "1a2b3c4"}}; };
        s.deviceInfo = [] {
            return json::Value{{"ramGB", 16}, {"macOS", "debian 12"}, {"chip", "a processor"}, {"gpu", "llvmpipe"},
                               {"hz", {60}}, {"lowPower", false}, {"thermal", "nominal"}};
        };
        service = std::make_unique<Diagnostics>(std::move(s));
        service->start();
        // The loop ends on the queue's count, not on i, which only varies the events. It therefore
        // relies on record() accepting them, with consent and eligibility set above.
        for (int i = 0; service->pendingCount() < Diagnostics::queueLimit; ++i)
            service->record(session(i));
        // Work left over from filling the queue runs now, so that it doesn't fall into the first
        // measured pass.
        loop.runUntilIdle();
    }
    ~Rig()
    {
        // The service goes while its main loop is still set; the pointer is then cleared before
        // the loop itself is destroyed.
        service.reset();
        MainLoop::setMain(nullptr);
    }
    static json::Value session(int i)
    {
        // Only the frame count varies, from 700 to 749, so session(51) equals session(1) and every
        // event encodes to the same length.
        return json::Value{{"type", "session"}, {"kind", "meeting"}, {"theme", "aurora"}, {"displays", 2},
                           {"seconds", 12.4}, {"hz", 60}, {"frames", 700 + i % 50}, {"fpsP50", 60.0},
                           {"fpsP5", 55.2}, {"hitches", 1}, {"longestMs", 33.1}, {"gpuP50", 2.1},
                           {"gpuP95", 3.4}, {"resolution", 0.75}, {"resolutionSteps", 2}};
    }

    // The order of the members matters: they are destroyed from last to first, and the service
    // holds plain pointers to http and settings, so it must stay below them.
    VirtualLoop loop;
    // Requests are answered in process with status 500, so the benchmarks need no network.
    FakeHttpClient http{[](const HttpRequest&) { return HttpResponse{.status = 500}; }};
    std::unique_ptr<Settings> settings;
    std::string folder;
    std::unique_ptr<Diagnostics> service;
};

void RecordWith2000Queued(benchmark::State& state)
{
    Rig rig;
    int i = 0;
    for (auto _ : bench::counted(state)) {
        {
            // The inner braces end op's life before the loop below runs.
            bench::Operation op(state);
            rig.service->record(Rig::session(++i));
        }
        // The write itself runs on the service's queue, outside the main thread's operation.
        rig.loop.runUntilIdle();
    }
}
BENCHMARK(RecordWith2000Queued)->Unit(benchmark::kMicrosecond);

void ChooseAndEncodeABatch(benchmark::State& state)
{
    Rig rig;
    // The events are encoded once, up front. The passes take nothing off this queue, so each one
    // chooses the same batch.
    std::vector<Diagnostics::QueuedPtr> queue;
    for (const auto& e : rig.service->pendingEvents())
        queue.push_back(std::make_shared<const Diagnostics::Queued>(Diagnostics::Queued{0, 0, json::write(e)}));
    for (auto _ : bench::counted(state)) {
        std::size_t n = Diagnostics::batchLength(queue);
        std::vector<std::string> events;
        events.reserve(n);
        // Copying the chosen events' JSON out of the queue is part of the counted work, as
        // report() takes a list of strings.
        for (std::size_t i = 0; i < n; ++i)
            events.push_back(queue[i]->json);
        benchmark::DoNotOptimize(rig.service->report(events));
    }
}
BENCHMARK(ChooseAndEncodeABatch)->Unit(benchmark::kMicrosecond);

void OpenThePrivacyPanel(benchmark::State& state)
{
    bench::app();
    Rig rig;
    OverlayTheme theme = testing::preset("midnight");
    Diagnostics* d = rig.service.get();
    for (auto _ : bench::counted(state)) {
        // Each pass needs a new host, because the click leaves the panel open in the old one.
        ViewHost host([d, theme] { return DiagnosticsSection{theme, d}.body(); }, {340, 900});
        bench::settle(host, rig.loop);
        // The row is found by its label, so a changed text ends the benchmark with an error
        // instead of counting a click that opens nothing.
        auto row = bench::centreOf(host.accessibilityTree(), "See what Ovra sends");
        if (!row) {
            state.SkipWithError("no panel row");
            return;
        }
        // The operation starts after the host is built and the row found. As op is declared last,
        // it also ends before the host is destroyed.
        bench::Operation op(state);
        host.handle(bench::pointer(WindowEvent::Type::PointerDown, *row));
        host.handle(bench::pointer(WindowEvent::Type::PointerUp, *row));
        bench::settle(host, rig.loop, 1);
    }
}
BENCHMARK(OpenThePrivacyPanel)->Unit(benchmark::kMillisecond);

// The quit's synchronous save of 2,000 events to disk, in milliseconds (median of the passes).
void WillTerminateWith2000Queued(benchmark::State& state)
{
    Rig rig;
    std::vector<double> times;
    for (auto _ : state) {
        rig.service->record(Rig::session(1));  // the queue was saved last by the previous pass
        // Deferred work from the new event runs before the clock starts, which leaves the
        // synchronous save alone in the timed span.
        rig.loop.runUntilIdle();
        auto start = bench::Clock::now();
        rig.service->willTerminate();
        times.push_back(bench::msSince(start));
        // The library takes seconds while times holds milliseconds: a save of 12 ms is reported as
        // 0.012.
        state.SetIterationTime(times.back() / 1000);
        rig.service->writeMarker(std::nullopt);
    }
    std::sort(times.begin(), times.end());
    // With the 15 passes registered below, this is index 7, with seven times on either side, so
    // one slow disk write hardly moves it.
    state.counters["medianMs"] = times[times.size() / 2];
}
BENCHMARK(WillTerminateWith2000Queued)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// A measured overlay at rest: the window's clock ticks the meter but draws no frame for it.
void MeasuredOverlayAtRest(benchmark::State& state)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    double clock = 100;
    SessionMeter meter;
    meter.setClient(meterClient(clock));
    for (auto _ : state) {
        FrameClock frames(FrameClock::Mode::Loop, 60);
        meter.begin({"meeting", "aurora", 1},
                    SessionMeter::Link{.hz = 60, .observe = [&](std::function<void(double)> f) {
                                           return frames.addTickObserver(std::move(f));
                                       }});
        // The ten seconds pass in virtual time. At 60 Hz they hold about 600 refreshes, the number
        // to compare ticks with, while frames should stay at none.
        loop.advance(10s);
        // The meter outlives this pass's FrameClock, so the session ends before the clock it
        // observes goes out of scope.
        meter.end();
        state.counters["frames"] = double(frames.counters().frames);
        state.counters["ticks"] = double(frames.counters().ticks);
    }
    // loop is a local variable, so the main loop pointer must be cleared before the function
    // returns.
    MainLoop::setMain(nullptr);
}
BENCHMARK(MeasuredOverlayAtRest)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
