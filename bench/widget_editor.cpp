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
#include "kit/PopupCenter.h"
#include "platform/QtMainLoop.h"
#include "ui/FilePicker.h"
#include "ui/views/Accessibility.h"
#include "widget-editor/WidgetEditSession.h"
#include "widget-editor/WidgetDetails.h"
#include "widget-editor/WidgetStyleDetails.h"
#include "widgets/MyWidgets.h"
#include "widgets/RemindersSource.h"
#include "widgets/SystemStats.h"
#include "widgets/WidgetEditState.h"

#include "BlitReference.h"
#include "TemporaryFolder.h"
#include "Instructions.h"
#include "ViewDriving.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <fstream>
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


std::string cpuName()
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

// The widget inspector's popover open beside the notes and tasks widget of the Home board (the
// rig's widget 3), in its popup window; each frame pumps both windows.
struct DetailsRig : Rig {
    static constexpr int board = 3;
    explicit DetailsRig(const MyWidgets::Stored& stored = allKinds()) : Rig(stored)
    {
        nav->editWidgets(OverlayTheme::named("midnight"), WidgetScreen::Home);
        frames(30);
    }
    PopupCenter& center() const { return PopupCenter::shared(); }
    bool open() const { return center().count() > 0; }
    ViewHost& popup() const { return center().host(center().count() - 1); }
    Window& popupWindow() const { return center().panel(center().count() - 1); }
    // Selects the widget and runs the frames until its popover has drawn.
    void select(int index)
    {
        nav->widgetEdit()->selected.set(index);
        for (int i = 0; i < 6 && !open(); ++i)
            frame();
        frame();
    }
    bool frameBoth()
    {
        loop.advance(16667us);
        bench::drain(loop);
        if (host->needsUpdate())
            host->update();
        bool drawn = window->clock().pump(mediaTime(), true);
        if (open()) {
            if (popup().needsUpdate())
                popup().update();
            drawn = popupWindow().clock().pump(mediaTime(), true) || drawn;
        }
        bench::drain(loop);
        return drawn;
    }
    std::uint64_t popupDrawn() const { return open() ? popupWindow().compositor().counters().contentsDrawn : 0; }
};

// One key typed into the Title row of the open inspector: the edit through the session, the live
// widget and the popover, each presented.
void DetailsKeystroke(benchmark::State& state)
{
    for (auto _ : state) {
        DetailsRig rig;
        rig.select(DetailsRig::board);
        std::vector<AccessibilityElement> tree = rig.popup().accessibilityTree();
        const AccessibilityElement* title = bench::elementOf(tree, "Title");
        std::optional<Point> field;
        std::vector<const AccessibilityElement*> stack;
        for (const auto& e : tree)
            stack.push_back(&e);
        while (!stack.empty()) {
            const AccessibilityElement* e = stack.back();
            stack.pop_back();
            if (e->role == AccessibilityRole::TextField && title && std::abs(e->frame.midY() - title->frame.midY()) < 12)
                field = e->frame.center();
            for (const auto& c : e->children)
                stack.push_back(&c);
        }
        if (!field) {
            state.SkipWithError("no Title field in the inspector");
            return;
        }
        rig.popup().handle(bench::pointer(WindowEvent::Type::PointerDown, *field));
        rig.popup().handle(bench::pointer(WindowEvent::Type::PointerUp, *field));
        for (int i = 0; i < 10; ++i)
            rig.frameBoth();
        std::uint64_t mainBefore = rig.drawn(), popupBefore = rig.popupDrawn();
        std::uint64_t builtBefore = rig.built(), popupBuiltBefore = rig.popup().counters().nodesBuilt;
        std::vector<double> times;
        for (int i = 0; i < 20; ++i) {
            bench::Operation op(state);
            rig.popup().handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, "a", 0});
            rig.frameBoth();
            times.push_back(op.stop());
        }
        state.PauseTiming();
        bench::report(state, times);
        state.counters["mainContentsDrawnPerKey"] = double(rig.drawn() - mainBefore) / double(times.size());
        state.counters["popoverContentsDrawnPerKey"] = double(rig.popupDrawn() - popupBefore) / double(times.size());
        state.counters["mainNodesBuiltPerKey"] = double(rig.built() - builtBefore) / double(times.size());
        state.counters["popoverNodesBuiltPerKey"] =
            double(rig.popup().counters().nodesBuilt - popupBuiltBefore) / double(times.size());
        state.counters["steps"] = double(rig.nav->widgetEdit()->history().size());
        state.ResumeTiming();
    }
}
BENCHMARK(DetailsKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

// The Corners slider dragged over the twelve widgets of the Home board: each frame one style write
// through the session (one coalesced step) and its presented frame.
void StyleCornersDrag(benchmark::State& state)
{
    for (auto _ : state) {
        DetailsRig rig;
        auto style = WidgetStyleDetails::sessionStyle(rig.nav->widgetEdit());
        std::uint64_t drawnBefore = rig.drawn();
        std::vector<double> times;
        for (int n = 0; n < 60; ++n) {
            bench::Operation op(state);
            WidgetStyle s = style.get();
            s.radius = 2.0 * double(2 + (n % 18));
            style.set(s);
            rig.frame();
            times.push_back(op.stop());
        }
        state.PauseTiming();
        bench::report(state, times);
        state.counters["contentsDrawnPerFrame"] = double(rig.drawn() - drawnBefore) / double(times.size());
        state.counters["steps"] = double(rig.nav->widgetEdit()->history().size());
        state.ResumeTiming();
    }
}
BENCHMARK(StyleCornersDrag)->Iterations(1)->Unit(benchmark::kMillisecond);

// A selection to the inspector's first frame, the popup shell already warm from an earlier one.
void SelectToDetails(benchmark::State& state)
{
    for (auto _ : bench::counted(state)) {
        DetailsRig rig;
        // An earlier popover leaves its shell in the pool.
        rig.select(DetailsRig::board);
        rig.nav->widgetEdit()->selected.set(std::nullopt);
        for (int i = 0; i < 10; ++i)
            rig.frameBoth();
        bench::Operation op(state);
        rig.nav->widgetEdit()->selected.set(DetailsRig::board - 1);
        int guard = 0;
        while (!rig.open() && guard++ < 10)
            rig.frame();
        rig.frameBoth();
        double ms = op.stop();
        state.PauseTiming();
        bench::report(state, {ms});
        state.counters["opened"] = rig.open() ? 1 : 0;
        state.ResumeTiming();
    }
}
BENCHMARK(SelectToDetails)->Iterations(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Ten seconds with the inspector open and nothing happening: the frames either window presents.
void DetailsAtRest(benchmark::State& state)
{
    for (auto _ : state) {
        MyWidgets::Stored still;
        for (WidgetKind kind : {WidgetKind::Text, WidgetKind::Image, WidgetKind::Weather})
            still.boards["home"].push_back(WidgetSpot(kind, 0.03 + 0.3 * double(still.boards["home"].size()), 0.05));
        still.pages = std::map<std::string, Size>{{"home", screenSize}};
        DetailsRig rig(still);
        rig.select(2);
        // Past the swipe reminder that a newly opened menu shows for five seconds and fades out.
        for (int i = 0; i < 420; ++i)
            rig.frameBoth();
        std::uint64_t mainBefore = rig.window->framesDrawn();
        std::uint64_t popupBefore = rig.open() ? rig.popupWindow().framesDrawn() : 0;
        for (int i = 0; i < 600; ++i)
            rig.frameBoth();
        state.PauseTiming();
        state.counters["opened"] = rig.open() ? 1 : 0;
        state.counters["mainFrames"] = double(rig.window->framesDrawn() - mainBefore);
        state.counters["popoverFrames"] = rig.open() ? double(rig.popupWindow().framesDrawn() - popupBefore) : -1;
        state.ResumeTiming();
    }
}
BENCHMARK(DetailsAtRest)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 12-megapixel JPEG imported as a picture widget's photo on the Qt-backed loop: the longest
// main-loop pass meanwhile (the median over ten imports), with the decoding on a worker.
void PhotoImportLongestPass(benchmark::State& state)
{
    app();
    bench::TemporaryFolder folder("widget-photo");
    std::string path = folder.path() + "/twelve-megapixels.jpg";
    {
        QImage picture(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255);
        }
        picture.save(QString::fromStdString(path), "JPEG", 90);
    }
    std::vector<double> longest;
    for (auto _ : state) {
        QtMainLoop loop;
        MainLoop::setMain(&loop);
        ScriptedFilePicker picker;
        for (int run = 0; run < 10; ++run) {
            auto spot = std::make_shared<WidgetSpot>(WidgetKind::Image, 0.1, 0.1);
            Binding<WidgetSpot> binding([spot] { return *spot; }, [spot](WidgetSpot s) { *spot = std::move(s); });
            picker.answer(FilePick::chosen(path));
            double worst = 0;
            auto began = std::chrono::steady_clock::now();
            Subscription passes = loop.observePasses([&](LoopPass p) {
                auto now = std::chrono::steady_clock::now();
                if (p == LoopPass::Began)
                    began = now;
                else
                    worst = std::max(worst, std::chrono::duration<double, std::milli>(now - began).count());
            });
            bool done = false;
            spawn([binding, &done]() -> Task<void> {
                co_await WidgetDetails::pickPhoto(binding);
                done = true;
            });
            while (!done)
                loop.runFor(5ms);
            passes.disconnect();
            if (!spot->options || !spot->options->photo) {
                state.SkipWithError("the photo was not stored");
                return;
            }
            longest.push_back(worst);
        }
        MainLoop::setMain(nullptr);
    }
    std::sort(longest.begin(), longest.end());
    state.counters["longestPassMedianMs"] = longest[longest.size() / 2];
    state.counters["longestPassMaxMs"] = longest.back();
    state.SetLabel(cpuName());
}
BENCHMARK(PhotoImportLongestPass)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
