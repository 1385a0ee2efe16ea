// The meeting overlay on fake windows and the virtual loop, each figure next to the reference (a
// plain opaque 1920×1080 QPainter drawImage blit, timed in the same run):
// - show at due → first frame composed and handed to the window, one 1920×1080 screen, and
//   3840×2160 + 1440×2560 (the main screen's window, and both);
// - the classic card over a gradient at 1920×1080, start − 60 s … start + 8 s: each second's tick
//   → flush, and the entrance's frames;
// - idle and hidden with the prepared menu kept, and shown 10 min ahead after the entrance:
//   frames and loop wake-ups.
#include "calendar/Meeting.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayProviders.h"
#include "overlay/OverlayWindow.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "support/TestSetup.h"
#include "themes/OverlayTheme.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/views/Leaves.h"

#include "BlitReference.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace ovra;
using namespace std::chrono_literals;
using bench::app;
using bench::Clock;
using bench::msSince;

namespace {

Screen screen(std::string id, Rect frame, bool primary)
{
    Screen s;
    s.id = s.name = std::move(id);
    s.frame = s.visibleFrame = frame;
    s.primary = primary;
    return s;
}

Meeting meetingAt(SystemTime start)
{
    Meeting m;
    m.id = "bench";
    m.title = "Quarterly planning review";
    m.start = start;
    m.end = start + 30min;
    m.joinURL = "https://meet.google.com/abc-defg-hij";
    m.attendeeCount = 6;
    m.calendarName = "Work";
    return m;
}

// The classic card over a gradient.
OverlayTheme gradientTheme()
{
    OverlayTheme t = OverlayTheme::named("dusk");
    return t;
}

struct Rig {
    VirtualLoop loop;
    FakeWindowBackend backend;
    OverlayHooks hooks;
    std::unique_ptr<OverlayController> controller;
    explicit Rig(std::vector<Screen> screens)
    {
        // Settings of its own, away from the user's.
        static const std::string home = ovra::testing::usePrivateHome("bench-overlay", {.removeAtExit = true});
        app();
        MainLoop::setMain(&loop);
        Settings::standard().removePersistentDomain();
        backend.setScreens(std::move(screens));
        OverlayController::Services services;
        services.backend = &backend;
        services.hooks = &hooks;
        services.providers = &OverlayProviders::stills();
        controller = std::make_unique<OverlayController>(services);
    }
    ~Rig()
    {
        controller.reset();
        MainLoop::setMain(nullptr);
    }
    // Runs the loop to its next timer; false when none is due within the span.
    bool step(SystemTime until)
    {
        auto next = loop.nextTimer();
        if (!next || *next > until)
            return false;
        loop.advanceTo(*next);
        return true;
    }
    std::uint64_t framesDrawn() const
    {
        std::uint64_t n = 0;
        for (auto& w : controller->windows())
            n += w->window().framesDrawn();
        return n;
    }
};

// show at due until the window's first frame is composed and presented.
void ShowToFirstFrame(benchmark::State& state)
{
    bool twoScreens = state.range(0) != 0;
    std::vector<Screen> screens = twoScreens ? std::vector<Screen>{screen("DUMMY0", {0, 0, 3840, 2160}, true),
                                                                   screen("DUMMY1", {3840, 0, 1440, 2560}, false)}
                                             : std::vector<Screen>{screen("DUMMY0", {0, 0, 1920, 1080}, true)};
    Rig rig(screens);
    std::vector<double> main, all;
    for (auto _ : state) {
        rig.controller->hide(false);
        rig.loop.runUntilIdle();
        auto start = Clock::now();
        rig.controller->show(OverlayContent::meeting(meetingAt(rig.loop.now())), gradientTheme());
        auto& windows = rig.controller->windows();
        double mainMs = -1;
        while (true) {
            if (mainMs < 0 && windows[0]->window().framesDrawn() > 0)
                mainMs = msSince(start);
            bool done = std::all_of(windows.begin(), windows.end(), [](auto& w) { return w->window().framesDrawn() > 0; });
            if (done)
                break;
            rig.loop.advance(1ms);
        }
        all.push_back(msSince(start));
        main.push_back(mainMs);
    }
    std::sort(main.begin(), main.end());
    state.counters["main_screen_ms"] = main[main.size() / 2];
    bench::report(state, all);
}
BENCHMARK(ShowToFirstFrame)->Arg(0)->Arg(1)->Iterations(8)->Unit(benchmark::kMillisecond)->Repetitions(2);

// start − 60 s … start + 8 s at 1920×1080: the entrance's frames, then each second's tick → flush.
void CardTicksAndEntrance(benchmark::State& state)
{
    bool entrance = state.range(0) != 0;
    for (auto _ : state) {
        Rig rig({screen("DUMMY0", {0, 0, 1920, 1080}, true)});
        SystemTime start = rig.loop.now() + 60s;
        rig.controller->show(OverlayContent::meeting(meetingAt(start)), gradientTheme());
        std::vector<double> entranceFrames, ticks;
        // The entrance and the first second: every frame the loop runs.
        SystemTime settled = rig.loop.now() + 2s;
        while (true) {
            auto before = rig.framesDrawn();
            auto t = Clock::now();
            if (!rig.step(settled))
                break;
            if (rig.framesDrawn() > before)
                entranceFrames.push_back(msSince(t));
        }
        rig.loop.advanceTo(settled);
        // Then each turn of the loop that draws, up to start + 8 s.
        while (true) {
            auto before = rig.framesDrawn();
            auto t = Clock::now();
            if (!rig.step(start + 8s))
                break;
            if (rig.framesDrawn() > before)
                ticks.push_back(msSince(t));
        }
        state.PauseTiming();
        bench::report(state, entrance ? entranceFrames : ticks);
        state.counters["frames"] = double(entrance ? entranceFrames.size() : ticks.size());
        state.ResumeTiming();
    }
}
BENCHMARK(CardTicksAndEntrance)->ArgName("entrance")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Ten quiet seconds: hidden with the prepared menu kept, and shown 10 min ahead after its entrance.
void QuietTenSeconds(benchmark::State& state)
{
    bool shown = state.range(0) != 0;
    for (auto _ : state) {
        Rig rig({screen("DUMMY0", {0, 0, 1920, 1080}, true)});
        std::uint64_t before = 0;
        auto frames = [&] {
            std::uint64_t n = rig.framesDrawn();
            if (rig.controller->prepared())
                n += rig.controller->prepared()->window->window().framesDrawn();
            return n;
        };
        if (shown) {
            rig.controller->show(OverlayContent::meeting(meetingAt(rig.loop.now() + 10min)), gradientTheme());
            rig.loop.advance(3s);
        } else {
            rig.controller->prepareMenu(OverlayContent::menu(Text("Menu")), gradientTheme(), std::make_shared<int>(1));
            rig.loop.advance(3s);
        }
        before = frames();
        SystemTime end = rig.loop.now() + 10s;
        int wakeups = 0;
        while (rig.step(end))
            ++wakeups;
        state.counters["frames_per_10s"] = double(frames() - before);
        state.counters["wakeups_per_10s"] = wakeups;
    }
}
BENCHMARK(QuietTenSeconds)->ArgName("shown")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
