// Each designed card layout at 1920×1080, scale 1, on the raster compositor over a solid
// background, with the reveal live and an urgency present, in the last minute before the start:
// `ViewHost::frame` plus the damaged composite of 600 frames at 60 Hz, and the frames where the
// countdown's text changes, each against the reference blit timed in the same run; and the frames
// drawn over ten seconds at rest, live and not.
#include "layouts/DesignedLayouts.h"
#include "overlay/MeetingCard.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/Urgency.h"
#include "platform/OvraClock.h"
#include "platform/VirtualLoop.h"
#include "themes/BundledFonts.h"
#include "themes/OverlayTheme.h"
#include "ui/Compositor.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/views/Liveness.h"
#include "ui/Font.h"
#include "ui/QtBridge.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "BlitReference.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

using namespace ovra;
using bench::msSince;

namespace {

constexpr Size screen{1920, 1080};
constexpr int frames = 600;
constexpr double secondsBefore = 52;
constexpr int warmUpFrames = 120;

const char* const presets[] = {"terminal", "paper", "synthwave", "aurora",  "zen",      "space",
                               "lofi",     "molten", "silk",     "nebula",  "inkwash",  "dashboard"};

void setUp()
{
    static bool once = [] {
        bench::app();
        fonts::registerInstalled();
        BundledFonts::registerFonts();
        DesignedLayouts::install();
        return true;
    }();
    (void)once;
}

Meeting meeting(SystemTime start)
{
    Meeting m;
    m.id = "bench";
    m.title = "Quarterly design review";
    m.start = start;
    m.end = start + std::chrono::minutes(45);
    m.joinURL = "https://meet.google.com/abc-defg-hij";
    m.attendeeCount = 6;
    m.calendarName = "Work";
    return m;
}

void LayoutFrames(benchmark::State& state)
{
    setUp();
    bench::blitMilliseconds();
    OverlayTheme theme = OverlayTheme::named(presets[state.range(0)]);
    state.SetLabel(presets[state.range(0)]);
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    SystemTime start = loop.now() + std::chrono::seconds(long(secondsBefore));
    OvraClock::override = loop.now();
    {
        OverlayOptions options;
        options.snoozeMinutes = 5;
        options.leadMinutes = 2;
        MeetingCard card{meeting(start), std::nullopt, theme, options, {}, {}, {}};
        ViewHost host(
            [card, start] {
                return ZStack({ColorView(Color::hex(0x101218)), card.body()})
                    .environment(urgencyKey, std::optional<Urgency>(Urgency{start}))
                    .environment(revealLive, true);
            },
            screen);
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target = makeSurface(int(screen.width), int(screen.height));
        compositor.renderDamaged(target, 1, 0);
        std::vector<double> times, changes;
        int frame = 0;
        auto step = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / 60));
        // The staged entrance first (2 s): the steady frames are those after it.
        for (; frame < warmUpFrames; ++frame) {
            loop.advance(step);
            OvraClock::override = loop.now();
            host.frame(frame / 60.0);
            compositor.renderDamaged(target, 1, frame / 60.0);
        }
        for (auto _ : state) {
            ++frame;
            // Most countdowns tick every 0.25 s: a frame whose latest tick shows a new clock redraws it.
            auto tickClock = [&](int f) {
                double tick = std::floor(f / 60.0 / 0.25) * 0.25;
                return Moment(start, start - std::chrono::duration_cast<Duration>(Seconds(secondsBefore - tick)), std::nullopt).clock();
            };
            bool newSecond = tickClock(frame) != tickClock(frame - 1);
            auto began = bench::Clock::now();
            loop.advance(step);
            OvraClock::override = loop.now();
            double t = frame / 60.0;
            host.frame(t);
            compositor.renderDamaged(target, 1, t);
            double ms = msSince(began);
            times.push_back(ms);
            if (newSecond)
                changes.push_back(ms);
        }
        bench::report(state, times);
        std::sort(changes.begin(), changes.end());
        if (!changes.empty()) {
            state.counters["change_ms_max"] = changes.back();
            state.counters["change_x_blit"] = changes.back() / bench::blitMilliseconds();
        }
    }
    OvraClock::override.reset();
    MainLoop::setMain(nullptr);
}
BENCHMARK(LayoutFrames)->DenseRange(0, 11)->Iterations(frames)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Ten seconds at rest, ten minutes before the start, in a window on the fake backend after the
// entrance: frames drawn while live (layouts without a per-frame timeline draw only on their
// ticks, at most every 0.25 s) and while not live (none).
void LayoutsAtRest(benchmark::State& state)
{
    setUp();
    OverlayTheme theme = OverlayTheme::named(presets[state.range(0)]);
    bool live = state.range(1) != 0;
    state.SetLabel(std::string(presets[state.range(0)]) + (live ? " live" : " not live"));
    for (auto _ : state) {
        VirtualLoop loop;
        MainLoop::setMain(&loop);
        {
            FakeWindowBackend backend;
            WindowOptions o;
            o.frame = {0, 0, screen.width, screen.height};
            ovra::Window window(backend, o);
            SystemTime start = loop.now() + std::chrono::minutes(10);
            OverlayOptions options;
            options.snoozeMinutes = 5;
            MeetingCard card{meeting(start), std::nullopt, theme, options, {}, {}, {}};
            auto liveness = std::make_shared<OverlayLiveness>(live);
            ViewHost host(
                [card, start, live, liveness] {
                    return withWindowLiveness(ZStack({ColorView(Color::hex(0x101218)), card.body()})
                                                  .environment(urgencyKey, std::optional<Urgency>(Urgency{start}))
                                                  .environment(revealLive, live),
                                              liveness);
                },
                screen);
            host.attach(window);
            window.show();
            loop.advance(std::chrono::seconds(3));
            std::uint64_t frames = window.framesDrawn(), updates = host.counters().updates;
            std::set<long> quarters; // the 0.25 s slots frames fell in
            auto step = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / 60));
            for (int i = 0; i < 600; ++i) {
                std::uint64_t before = window.framesDrawn();
                loop.advance(step);
                if (window.framesDrawn() > before)
                    quarters.insert(i / 15);
            }
            state.counters["frames"] = double(window.framesDrawn() - frames);
            state.counters["quarter_seconds_drawn"] = double(quarters.size());
            state.counters["updates"] = double(host.counters().updates - updates);
        }
        MainLoop::setMain(nullptr);
    }
}
BENCHMARK(LayoutsAtRest)->ArgsProduct({benchmark::CreateDenseRange(0, 11, 1), {1, 0}})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
