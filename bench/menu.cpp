// The overlay menu at 1920×1080 on a fake window with a hand-pumped frame clock, software
// compositing, each figure next to the reference (a plain opaque 1920×1080 QPainter drawImage blit,
// timed in the same run):
// - a finger drag on the widgets axis (home and the widgets page moving), frame by frame;
// - the calendar morph's frames;
// - the settings sidebar sliding in with its material;
// - a theme change: its frame, and the later frames that rebuild the hidden pages;
// - a new menu to its first frame;
// - an idle open menu: frames asked for and work done over ten seconds;
// - the memory a built menu takes.
#include "menu/MenuNavigation.h"
#include "menu/MenuOverlayView.h"
#include "menu/MenuServices.h"
#include "ui/views/Liveness.h"
#include "platform/Folders.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "support/TestSetup.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "ResidentMemory.h"
#include "ViewDriving.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace ovra;
using namespace std::chrono_literals;
using bench::app;
using bench::Clock;
using bench::msSince;

namespace {

// Settings and folders in a home of the run's own: the user's settings stay untouched, and runs at
// the same time (of this program or another) can't change each other's settings under them.
const bool privateHome = [] {
    ovra::testing::usePrivateHome("bench-menu", {.removeAtExit = true});
    return true;
}();

// One built menu in its window, drawn once.
struct Rig : testing::MenuServices {
    Rig()
    {
        app();
        MainLoop::setMain(&loop);
        folders::ensure(folders::config());
        Settings::standard().removePersistentDomain();
        OvraClock::override = loop.now();
        start();
        // A 1920×1080 screen at scale 1: the pixels of the reference blit.
        backend.setScreens({Screen{"bench", "Bench display", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1, true}});
        WindowOptions o;
        o.frame = {0, 0, 1920, 1080};
        window = std::make_unique<Window>(backend, o, FrameClock::Mode::Manual);
    }
    ~Rig()
    {
        host.reset();
        nav.reset();
        window.reset();
        stop();
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    void build()
    {
        nav = std::make_shared<MenuNavigation>(false, false, false);
        MenuOverlayView view = menu(OverlayTheme::named("midnight"), nav);
        Color ground = Color::hex(0x1B2033);
        auto live = windowLive;
        host = std::make_unique<ViewHost>(
            [view, ground, live] { return withWindowLiveness(ZStack({Rectangle(ground), view.body()}), live); },
            Size{1920, 1080});
        host->attach(*window);
        window->show();
        host->update();
        frame();
    }
    // One frame 1/60 s on; then the work the frame set going (canvases drawing on the worker
    // pool, and what they hand back) has ended, so it counts in this frame rather than in a later one.
    void frame()
    {
        loop.advance(16667us);
        bench::drain(loop);
        if (host->needsUpdate())
            host->update();
        window->clock().pump(mediaTime(), true);
        bench::drain(loop);
    }

    VirtualLoop loop;
    FakeWindowBackend backend;
    std::unique_ptr<Window> window;
    std::shared_ptr<MenuNavigation> nav;
    // The window's liveness, as the overlay sets it for a shown menu.
    std::shared_ptr<OverlayLiveness> windowLive = std::make_shared<OverlayLiveness>(true);
    std::unique_ptr<ViewHost> host;
};

// What a stretch of frames redrew: the outer tree's nodes built, layer contents drawn afresh and
// groups composited afresh, over the whole motion and over the frames after its first (an animation
// that only moves cached layers builds and draws nothing there).
struct Redraws {
    struct Counts {
        std::uint64_t built, drawn, groups;
    };
    explicit Redraws(Rig& rig) : rig(rig), start(now()) {}
    Counts now() const
    {
        const auto& drawing = rig.window->compositor().counters();
        return {rig.host->counters().nodesBuilt, drawing.contentsDrawn, drawing.groupsDrawn};
    }
    // Called once the motion's first frame is drawn.
    void firstFrameDone() { afterFirst = now(); }
    void report(benchmark::State& state) const
    {
        Counts end = now();
        Counts later = afterFirst.value_or(end);
        state.counters["nodesBuilt"] = double(end.built - start.built);
        state.counters["contentsDrawn"] = double(end.drawn - start.drawn);
        state.counters["nodesBuiltAfterFirst"] = double(end.built - later.built);
        state.counters["contentsDrawnAfterFirst"] = double(end.drawn - later.drawn);
        state.counters["groupsDrawnAfterFirst"] = double(end.groups - later.groups);
    }
    Rig& rig;
    Counts start;
    std::optional<Counts> afterFirst;
};

// The frames of one motion on a settled menu, timed one by one: `begin` sets it going, `next(i)`
// readies frame i (from 1) and says whether there is one, up to `most` frames.
void timeMotion(benchmark::State& state, int most, const std::function<void(Rig&)>& begin,
                const std::function<bool(Rig&, int)>& next = {})
{
    for (auto _ : state) {
        Rig rig;
        rig.build();
        for (int i = 0; i < 30; ++i)
            rig.frame(); // settle the first drawing
        Redraws redraws(rig);
        std::vector<double> times;
        begin(rig);
        for (int i = 1; i <= most && (!next || next(rig, i)); ++i) {
            bench::Operation op(state);
            rig.frame();
            times.push_back(op.stop());
            if (i == 1)
                redraws.firstFrameDone();
        }
        state.PauseTiming();
        bench::report(state, times);
        redraws.report(state);
        state.ResumeTiming();
    }
}

void FingerDragFrame(benchmark::State& state)
{
    timeMotion(
        state, 90, [](Rig& rig) { rig.nav->pager().grab(MenuPager::Axis::Widgets); },
        [](Rig& rig, int i) {
            rig.nav->pager().drag(0.9 * i / 90);
            return true;
        });
}
BENCHMARK(FingerDragFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

void CalendarMorphFrame(benchmark::State& state)
{
    timeMotion(
        state, 60, [](Rig& rig) { rig.nav->setShowingCalendar(true); },
        [](Rig& rig, int) { return rig.nav->pager().linkRunning(); });
}
BENCHMARK(CalendarMorphFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

void SettingsSlideFrame(benchmark::State& state)
{
    timeMotion(state, 40, [](Rig& rig) { rig.nav->setShowingSettings(true); });
}
BENCHMARK(SettingsSlideFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A theme chosen while the menu shows: the frame that follows rebuilds the pages on screen only;
// the hidden ones follow about a second later, spread over eight slots (the slowest of those frames
// is `laterMaxMs`).
void ThemeChangeFrame(benchmark::State& state)
{
    for (auto _ : bench::counted(state)) {
        Rig rig;
        rig.build();
        for (int i = 0; i < 30; ++i)
            rig.frame();
        Settings::standard().set("theme", std::string("daylight"));
        bench::Operation op(state);
        rig.frame();
        double change = op.stop();
        double later = 0;
        for (int i = 0; i < 150; ++i) {
            auto u = Clock::now();
            rig.frame();
            later = std::max(later, msSince(u));
        }
        state.PauseTiming();
        bench::report(state, {change});
        state.counters["laterMaxMs"] = later;
        state.ResumeTiming();
    }
}
BENCHMARK(ThemeChangeFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

void NewMenuToFirstFrame(benchmark::State& state)
{
    for (auto _ : bench::counted(state)) {
        Rig rig;
        double before = bench::heapKilobytes();
        bench::Operation op(state);
        rig.build();
        double ms = op.stop();
        state.PauseTiming();
        bench::report(state, {ms});
        state.counters["menuKB"] = bench::heapKilobytes() - before;
        state.ResumeTiming();
    }
}
BENCHMARK(NewMenuToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Ten seconds of an open menu at rest: the frames it asks for and the time they take; live as a
// shown menu, and not live as a kept or covered one.
void IdleTenSeconds(benchmark::State& state)
{
    bool live = state.range(0) != 0;
    for (auto _ : state) {
        Rig rig;
        rig.windowLive->set(live);
        rig.build();
        rig.nav->homeLive()->set(live);
        // Past the swipe reminder that a newly opened menu shows for five seconds and fades out.
        for (int i = 0; i < 420; ++i)
            rig.frame();
        double work = 0;
        int frames = 0;
        for (int i = 0; i < 600; ++i) {
            rig.loop.advance(16667us);
            bench::Operation op(state);
            bench::drain(rig.loop);
            if (rig.host->needsUpdate())
                rig.host->update();
            if (rig.window->clock().pump(mediaTime()))
                ++frames;
            bench::drain(rig.loop);
            work += op.stop();
        }
        state.PauseTiming();
        state.counters["frames"] = frames;
        state.counters["msPerSecond"] = work / 10;
        state.ResumeTiming();
    }
}
BENCHMARK(IdleTenSeconds)->ArgName("live")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
