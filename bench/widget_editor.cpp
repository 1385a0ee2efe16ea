// The widget editor over the overlay menu at 1920×1080 on a fake window with a hand-pumped frame
// clock, software compositing, with a stored Home board of all twelve widget kinds:
// - a scripted two-second drag at 60 Hz of a live widget (lift, the moving landing mark, the
//   release and its settle), each pointer move to its presented frame;
// - the editor opened to its first frame with outlines, and the frame that brings the gallery's
//   tile row;
// - ten seconds of the open editor at rest, and a change elsewhere that should rebuild no tile.
#include "menu/MenuNavigation.h"
#include "menu/MenuOverlayView.h"
#include "menu/MenuServices.h"
#include "platform/Folders.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "support/TestSetup.h"
#include "themes/OverlayTheme.h"
#include "themes/WidgetKind.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/MyWidgets.h"
#include "widgets/RemindersSource.h"
#include "widgets/SystemStats.h"
#include "widgets/WidgetEditState.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "ViewDriving.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <vector>

using namespace ovra;
using namespace std::chrono_literals;
using bench::app;

namespace {

const bool privateHome = [] {
    ovra::testing::usePrivateHome("bench-widget-editor", {.removeAtExit = true});
    return true;
}();

constexpr Size screenSize{1920, 1080};

// Every kind once on Home, in a 4 × 3 field: more than the editor lets a board take, which the
// store keeps as it is.
MyWidgets::Stored allKinds()
{
    MyWidgets::Stored record;
    const auto& kinds = allWidgetKinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        WidgetSpot s(kinds[i], 0.03 + 0.24 * double(i % 4), 0.05 + 0.3 * double(i / 4));
        record.boards["home"].push_back(s);
    }
    record.pages = std::map<std::string, Size>{{"home", screenSize}};
    return record;
}

struct Rig : testing::MenuServices {
    explicit Rig(const MyWidgets::Stored& board = allKinds())
    {
        app();
        // The widgets' shared reminders source and system statistics keep the loop they were made
        // on: one that lasts the run, not a rig's.
        static const bool shared = [] {
            static VirtualLoop lasting;
            MainLoop::setMain(&lasting);
            RemindersSource::shared();
            SystemStats::shared();
            MainLoop::setMain(nullptr);
            return true;
        }();
        (void)shared;
        MainLoop::setMain(&loop);
        folders::ensure(folders::config());
        Settings::standard().removePersistentDomain();
        OvraClock::override = loop.now();
        MyWidgets::shared().save(board);
        start();
        backend.setScreens({Screen{"bench", "Bench display", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1, true}});
        WindowOptions o;
        o.frame = {0, 0, screenSize.width, screenSize.height};
        window = std::make_unique<Window>(backend, o, FrameClock::Mode::Manual);
        nav = std::make_shared<MenuNavigation>(false, false, false);
        MenuOverlayView view = menu(OverlayTheme::named("midnight"), nav);
        view.pressedMouseButtons = [this] { return held; };
        Color ground = Color::hex(0x1B2033);
        auto live = windowLive;
        host = std::make_unique<ViewHost>(
            [view, ground, live] { return withWindowLiveness(ZStack({Rectangle(ground), view.body()}), live); },
            screenSize);
        host->attach(*window);
        window->show();
        host->update();
        frames(30);
    }
    ~Rig()
    {
        if (nav)
            nav->endWidgetEditing(false);
        host.reset();
        nav.reset();
        window.reset();
        stop();
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    // One frame 1/60 s on, drawn, with the work it set going.
    bool frame()
    {
        loop.advance(16667us);
        bench::drain(loop);
        if (host->needsUpdate())
            host->update();
        bool drawn = window->clock().pump(mediaTime(), true);
        bench::drain(loop);
        return drawn;
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    void press(WidgetsLayer::Press::Phase phase, Size t)
    {
        Point at{pressedAt.x + t.width, pressedAt.y + t.height};
        nav->widgetPress({phase, 2, t, at}, WidgetScreen::Home, OverlayTheme::named("midnight"));
    }
    std::uint64_t drawn() const { return window->compositor().counters().contentsDrawn; }
    std::uint64_t built() const { return host->counters().nodesBuilt; }

    VirtualLoop loop;
    FakeWindowBackend backend;
    std::unique_ptr<Window> window;
    std::shared_ptr<MenuNavigation> nav;
    std::shared_ptr<OverlayLiveness> windowLive = std::make_shared<OverlayLiveness>(true);
    std::unique_ptr<ViewHost> host;
    unsigned held = 0;
    Point pressedAt{160, 120};
};

// Two seconds at 60 Hz on the day widget (the Home clock and the meetings list are drawn by Home
// itself): the press is held for the long-press time, the pointer moves 120 frames
// on a curve, and the release settles. Each counted operation is one pointer move and its frame.
void DragFrame(benchmark::State& state)
{
    for (auto _ : state) {
        Rig rig;
        rig.held = 1;
        rig.press(WidgetsLayer::Press::Phase::Began, {});
        rig.frames(20);
        std::uint64_t drawnBefore = rig.drawn();
        std::uint64_t builtBefore = rig.built();
        std::vector<double> times;
        for (int i = 1; i <= 120; ++i) {
            double f = double(i) / 120;
            Size t{700 * f, 300 * f * (1.2 - f)};
            bench::Operation op(state);
            rig.press(WidgetsLayer::Press::Phase::Moved, t);
            rig.frame();
            times.push_back(op.stop());
        }
        std::uint64_t drawnMoving = rig.drawn() - drawnBefore;
        std::uint64_t builtMoving = rig.built() - builtBefore;
        rig.held = 0;
        rig.press(WidgetsLayer::Press::Phase::Ended, {700, 60});
        rig.frames(30);
        state.PauseTiming();
        bench::report(state, times);
        state.counters["contentsDrawnWhileMoving"] = double(drawnMoving);
        state.counters["nodesBuiltWhileMoving"] = double(builtMoving);
        state.counters["committed"] = double(rig.nav->widgetEdit() ? rig.nav->widgetEdit()->history().size() : 0);
        state.ResumeTiming();
    }
}
BENCHMARK(DragFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// From `editWidgets` to the first frame with the outlines (the canvas shows them 40 ms on).
void OpenToOutlines(benchmark::State& state)
{
    for (auto _ : bench::counted(state)) {
        Rig rig;
        bench::Operation op(state);
        rig.nav->editWidgets(OverlayTheme::named("midnight"), WidgetScreen::Home);
        for (int i = 0; i < 4; ++i)
            rig.frame();
        double ms = op.stop();
        state.PauseTiming();
        bench::report(state, {ms});
        state.ResumeTiming();
    }
}
BENCHMARK(OpenToOutlines)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The frames that bring the gallery's tile row, 80 ms after the gallery (five miniatures).
void TileRow(benchmark::State& state)
{
    for (auto _ : bench::counted(state)) {
        Rig rig;
        rig.nav->editWidgets(OverlayTheme::named("midnight"), WidgetScreen::Home);
        // The outlines at 40 ms, the gallery 90 ms later; its tiles wait 80 ms more.
        rig.frames(12);
        bench::Operation op(state);
        rig.frames(2);
        double ms = op.stop();
        state.PauseTiming();
        bench::report(state, {ms});
        state.ResumeTiming();
    }
}
BENCHMARK(TileRow)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The open editor at rest for ten seconds over faces that don't tick: the frames presented, and
// the tiles a change of a setting nobody reads here rebuilds.
void EditorAtRest(benchmark::State& state)
{
    for (auto _ : state) {
        MyWidgets::Stored still;
        for (WidgetKind kind : {WidgetKind::Text, WidgetKind::Image, WidgetKind::Weather})
            still.boards["home"].push_back(WidgetSpot(kind, 0.03 + 0.3 * double(still.boards["home"].size()), 0.05));
        still.pages = std::map<std::string, Size>{{"home", screenSize}};
        Rig rig(still);
        rig.nav->editWidgets(OverlayTheme::named("midnight"), WidgetScreen::Home);
        // Past the swipe reminder that a newly opened menu shows for five seconds and fades out.
        rig.frames(420);
        int frames = 0;
        for (int i = 0; i < 600; ++i) {
            rig.loop.advance(16667us);
            bench::drain(rig.loop);
            if (rig.host->needsUpdate())
                rig.host->update();
            if (rig.window->clock().pump(mediaTime()))
                ++frames;
            bench::drain(rig.loop);
        }
        std::uint64_t builtBefore = rig.built();
        Settings::standard().set("benchUnrelated", Settings::Json(1));
        rig.frames(10);
        state.PauseTiming();
        state.counters["frames"] = frames;
        state.counters["nodesBuiltByAnUnrelatedChange"] = double(rig.built() - builtBefore);
        state.ResumeTiming();
    }
}
BENCHMARK(EditorAtRest)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
