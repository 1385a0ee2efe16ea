// The captures: a theme card of step 13 (render and PNG, and the PNG alone) and a window capture
// beyond its wait, in instructions; every card of step 13, the phases and the whole `ovra
// --snapshot` in milliseconds.
#include "capture/PhaseSnapshots.h"
#include "capture/SnapshotCapture.h"
#include "platform/ChildProcess.h"
#include "platform/OvraClock.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePresets.h"
#include "ui/Image.h"
#include "ui/Window.h"
#include "ui/views/View.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>

using namespace ovra;

namespace {

using bench::Clock;
using bench::msSince;

void setUp() { bench::appInPrivateHome("bench-captures"); }

// The snapshot meeting's card, 47 s before its start, as step 13 draws it.
View card(const OverlayTheme& theme, bool ring)
{
    SystemTime now = OvraClock::now();
    ThemeRendering::Request request;
    request.meeting = SnapshotCapture::meeting("snapshot", "Weekly design review", now + std::chrono::seconds(47));
    request.theme = theme;
    request.options = {.ringCountdown = ring, .showAttendees = true, .showCalendar = true, .snoozeMinutes = 1, .leadMinutes = 1};
    return ThemeRendering::overlay(request);
}

void Card(benchmark::State& state, const char* id)
{
    setUp();
    OverlayTheme theme = OverlayTheme::named(id);
    for (auto _ : bench::counted(state)) {
        auto image = SnapshotCapture::rendererImage(card(theme, false));
        if (!image) {
            state.SkipWithError("no picture");
            break;
        }
        benchmark::DoNotOptimize(SnapshotCapture::png(*image));
    }
}
BENCHMARK_CAPTURE(Card, paper, "paper")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Card, dusk, "dusk")->Unit(benchmark::kMillisecond);

void CardPng(benchmark::State& state)
{
    setUp();
    auto image = SnapshotCapture::rendererImage(card(OverlayTheme::named("paper"), false));
    if (!image) {
        state.SkipWithError("no picture");
        return;
    }
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(SnapshotCapture::png(*image));
}
BENCHMARK(CardPng)->Unit(benchmark::kMillisecond);

// What a window capture does once its wait is over: take the window's frame, encode it, write it.
void WindowCaptureBeyondTheWait(benchmark::State& state)
{
    setUp();
    bench::TemporaryFolder folder("window-capture");
    SnapshotCapture::CaptureWindow window(card(OverlayTheme::named("paper"), false), {1440, 900});
    SnapshotCapture::runLoopFor(0.6);
    std::uint64_t drawnBefore = window.window().framesDrawn();
    for (auto _ : bench::counted(state)) {
        auto frame = window.frame();
        if (!frame) {
            state.SkipWithError("no frame");
            break;
        }
        SnapshotCapture::saveQuietly(folder.path(), "paper.png", SnapshotCapture::png(*frame));
    }
    state.counters["extra_renders"] = double(window.window().framesDrawn() - drawnBefore);
}
BENCHMARK(WindowCaptureBeyondTheWait)->Unit(benchmark::kMillisecond);

// Step 13 for every theme of OverlayTheme::all, both variants (the shader themes on llvmpipe).
void EveryCard(benchmark::State& state)
{
    setUp();
    bench::TemporaryFolder folder("every-card");
    std::vector<double> times;
    // As in a snapshot run of a user without custom themes: the "My Molten" copy is in the library.
    for (const auto& preset : ThemePresets::designed())
        if (preset.id == "molten")
            ThemeLibrary::add("My Molten", preset.style);
    std::vector<OverlayTheme> themes = OverlayTheme::all();
    for (auto _ : state) {
        auto start = Clock::now();
        for (const OverlayTheme& theme : themes)
            for (bool ring : {false, true})
                if (auto image = SnapshotCapture::rendererImage(card(theme, ring)))
                    SnapshotCapture::saveQuietly(folder.path(), theme.id + (ring ? "-ring.png" : ".png"),
                                                 SnapshotCapture::png(*image));
        times.push_back(msSince(start));
    }
    state.counters["pictures"] = double(2 * themes.size());
    state.counters["median_ms"] = bench::percentile(times, 50);
}
BENCHMARK(EveryCard)->Iterations(10)->Unit(benchmark::kMillisecond);

// One phase: the overlay at a moment of the countdown, rendered and encoded as JPEG.
void Phase(benchmark::State& state)
{
    setUp();
    OverlayTheme theme = OverlayTheme::named("paper");
    for (auto _ : bench::counted(state)) {
        auto image = SnapshotCapture::rendererImage(card(theme, false));
        if (image)
            benchmark::DoNotOptimize(SnapshotCapture::jpeg(*image, 80));
    }
}
BENCHMARK(Phase)->Unit(benchmark::kMillisecond);

int runOvra(const std::vector<std::string>& arguments)
{
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = arguments;
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.pipeOutput = true;
    options.errorToNull = true;
    ChildProcess child(options);
    child.readAllOutput();
    return child.wait();
}

void ExecutableRun(benchmark::State& state, std::vector<std::string> arguments)
{
    setUp();
    std::vector<double> times;
    for (auto _ : state) {
        bench::TemporaryFolder folder("captures-run");
        std::vector<std::string> args = arguments;
        args.insert(args.begin() + 1, folder.path());
        auto start = Clock::now();
        if (runOvra(args) != 0)
            state.SkipWithError("the run failed");
        times.push_back(msSince(start));
    }
    state.counters["median_ms"] = bench::percentile(times, 50);
}
// Every theme's seven phases.
BENCHMARK_CAPTURE(ExecutableRun, phases, std::vector<std::string>{"--phases"})->Iterations(10)->Unit(benchmark::kMillisecond);
// The whole gallery; its fixed waits are about 41 s.
BENCHMARK_CAPTURE(ExecutableRun, snapshot, std::vector<std::string>{"--snapshot"})->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
