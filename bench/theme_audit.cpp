// The theme stills with the real renderers (overlay, backgrounds, scenes, widgets): a 960-wide preview PNG
// and a design review (two 720 × 450 renders and their scans) of designed themes, each against
// the reference blit timed in the same run.
#include "backgrounds/ThemeBackgroundView.h"
#include "layouts/DesignedLayouts.h"
#include "platform/OvraClock.h"
#include "platform/VirtualLoop.h"
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemePreviewRenderer.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/BundledFonts.h"
#include "themes/OverlayTheme.h"
#include "ui/Font.h"

#include "BlitReference.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace ovra;
using bench::msSince;

namespace {

// Picked by the benchmark's argument, which is also the index here: the ranges at the end, 0 to 3,
// must match this list's length.
const char* const themes[] = {"midnight", "paper", "lofi", "dashboard"};

// Prepares what both benchmarks share: the application, a main loop, the fonts, the layouts and
// the background. Each benchmark calls it first, before it looks up a theme or renders.
void setUp()
{
    // A static's initializer runs once per process, so later calls, for other themes or the other
    // benchmark, skip the work. The loop inside is static too, because the main loop is set by its
    // address and must outlive this call.
    static bool once = [] {
        bench::app();
        static VirtualLoop loop;
        MainLoop::setMain(&loop);
        fonts::registerInstalled();
        BundledFonts::registerFonts();
        DesignedLayouts::install();
        installThemeBackground(nullptr);
        return true;
    }();
    (void)once;
}

void PreviewPng960(benchmark::State& state)
{
    setUp();
    OverlayTheme theme = OverlayTheme::named(themes[state.range(0)]);
    state.SetLabel(themes[state.range(0)]);
    // Pins the clock to one moment, so every iteration draws the same time whenever the benchmark
    // runs.
    OvraClock::override = ThemeAudit::inspectionMoment();
    ThemePreviewRenderer::png(ThemeRenderer::standard(), theme, 960);  // fonts, pictures and programs loaded once
    std::vector<double> times;
    for (auto _ : state) {
        auto start = bench::Clock::now();
        auto png = ThemePreviewRenderer::png(ThemeRenderer::standard(), theme, 960);
        times.push_back(msSince(start));
        benchmark::DoNotOptimize(png);
    }
    // The override is global: left set, it would carry over into whatever benchmark runs next.
    OvraClock::override.reset();
    bench::report(state, times);
}

void DesignReview(benchmark::State& state)
{
    setUp();
    OverlayTheme theme = OverlayTheme::named(themes[state.range(0)]);
    state.SetLabel(themes[state.range(0)]);
    // An untimed first review, so that one-time loading stays out of the samples.
    ThemeAudit::review(ThemeRenderer::standard(), theme);
    std::vector<double> times;
    for (auto _ : state) {
        auto start = bench::Clock::now();
        auto findings = ThemeAudit::review(ThemeRenderer::standard(), theme);
        // Read before the findings are handed to DoNotOptimize, and while they are still alive, so
        // freeing them isn't timed.
        times.push_back(msSince(start));
        benchmark::DoNotOptimize(findings);
    }
    bench::report(state, times);
}

} // namespace

BENCHMARK(PreviewPng960)->DenseRange(0, 3)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(DesignReview)->DenseRange(0, 3)->Iterations(15)->Unit(benchmark::kMillisecond);
