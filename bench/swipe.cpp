// The menu reveal's swipe-in: the state at one progress (run once per display frame of a reveal),
// and still strips of 8 moments at 1440×900, each next to the reference (a plain opaque 1920×1080
// QPainter drawImage blit, timed in the same run).
#include "overlay/SwipeFrames.h"
#include "overlay/SwipeState.h"
#include "ui/Image.h"

#include "BlitReference.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace ovra;
using bench::Clock;
using bench::msSince;

namespace {

// Every preset in turn at progress steps of a 120 Hz reveal of half a second.
void SwipeStateAtOneProgress(benchmark::State& state)
{
    const auto& presets = SwipeIn::presets();
    std::vector<double> times;
    std::size_t i = 0;
    for (auto _ : state) {
        const SwipeIn& style = presets[i % presets.size()].style;
        double p = double(i % 60) / 59;
        auto t0 = Clock::now();
        for (int n = 0; n < 1000; ++n)
            benchmark::DoNotOptimize(SwipeState::of(style, p, {1440, 900}, UnitPoint{0.3, 0.4}).flipped({1440, 900}));
        times.push_back(msSince(t0) / 1000);
        ++i;
    }
    state.counters["state_us_p50"] = bench::percentile(times, 50) * 1000;
    state.counters["state_us_p99"] = bench::percentile(times, 99) * 1000;
    state.counters["blit_ms"] = bench::blitMilliseconds();
}
BENCHMARK(SwipeStateAtOneProgress)->Iterations(400)->Unit(benchmark::kMicrosecond);

// Eight stills over a picture-filled backdrop and a card, per preset.
void SwipeFramesOfEightMoments(benchmark::State& state)
{
    bench::app();
    const SwipeInPreset& preset = SwipeIn::presets()[std::size_t(state.range(0))];
    state.SetLabel(preset.id);
    QImage back(1440, 900, QImage::Format_ARGB32_Premultiplied);
    back.fill(QColor(40, 70, 120));
    QImage card(1440, 900, QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::transparent);
    {
        QPainter p(&card);
        p.setBrush(QColor(250, 180, 60));
        p.drawRoundedRect(420, 250, 600, 400, 30, 30);
    }
    Image backdrop(back), content(card);
    const std::vector<double> moments{0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9, 1};
    std::vector<double> times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(SwipeFrames::frames(preset.style, backdrop, content, moments, UnitPoint{0.5, 0.4}));
        times.push_back(msSince(t0));
    }
    bench::report(state, times);
}
BENCHMARK(SwipeFramesOfEightMoments)->DenseRange(0, 7)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
