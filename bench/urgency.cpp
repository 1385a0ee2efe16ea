// The urgency light at 1920×1080 in a live overlay window (fake backend, virtual loop): frames a
// second long around start − 30 s (the swelling edge glow) and start + 0.8 s (the sweep), and the
// frames drawn a minute and a half ahead (none: outside its window it is still). Each figure next
// to the reference (a plain opaque 1920×1080 QPainter drawImage blit, timed in the same run).
#include "overlay/OverlayWindow.h"
#include "overlay/UrgencyLayer.h"
#include "platform/VirtualLoop.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include "BlitReference.h"

#include <benchmark/benchmark.h>

using namespace ovra;
using namespace std::chrono_literals;
using bench::Clock;
using bench::msSince;

namespace {

void UrgencyLayerFrames(benchmark::State& state)
{
    // Seconds from the start at the beginning of the measured second.
    const double from[] = {-30.5, 0.3, -90};
    double offset = from[state.range(0)];
    state.SetLabel(state.range(0) == 0 ? "start-30s" : state.range(0) == 1 ? "start+0.8s" : "start-90s");
    bench::app();
    for (auto _ : state) {
        VirtualLoop loop;
        MainLoop::setMain(&loop);
        FakeWindowBackend backend;
        Screen screen;
        screen.id = screen.name = "DUMMY0";
        screen.frame = screen.visibleFrame = {0, 0, 1920, 1080};
        screen.primary = true;
        backend.setScreens({screen});
        auto liveness = std::make_shared<OverlayLiveness>(true);
        SystemTime start = loop.now() + std::chrono::duration_cast<Duration>(Seconds(-offset));
        Urgency urgency{start};
        OverlayWindow window(backend, screen, WindowLevel::ScreenSaver, [liveness, urgency] {
            return WithLiveness(liveness, ZStack({ColorView(Color::black()),
                                                  UrgencyLayer(urgency, Color::rgb(0.2, 0.6, 1.0), false)}));
        });
        window.setAlpha(1);
        window.orderFront();
        loop.advance(100ms);  // the first frame
        std::uint64_t before = window.window().framesDrawn();
        SystemTime end = loop.now() + 1s;
        std::vector<double> frames;
        while (true) {
            auto next = loop.nextTimer();
            if (!next || *next > end)
                break;
            std::uint64_t drawn = window.window().framesDrawn();
            auto t = Clock::now();
            loop.advanceTo(*next);
            if (window.window().framesDrawn() > drawn)
                frames.push_back(msSince(t));
        }
        state.PauseTiming();
        state.counters["frames_per_s"] = double(window.window().framesDrawn() - before);
        bench::report(state, frames.empty() ? std::vector<double>{0} : frames);
        state.ResumeTiming();
        MainLoop::setMain(nullptr);
    }
}
BENCHMARK(UrgencyLayerFrames)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace
