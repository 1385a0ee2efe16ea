// File choosers above the menu: while Qt's dialog shows, the main loop keeps passing and the menu
// keeps drawing, with no loop nested in the dialog. The loop's pass observers and the frame clock's
// tick observers, which follow the display's pace without drawing.
#include "overlay/OverlayPanels.h"
#include "overlay/OverlayWindow.h"
#include "platform/QtMainLoop.h"
#include "platform/Task.h"
#include "platform/VirtualLoop.h"
#include "ui/FakeWindowBackend.h"
#include "ui/FilePicker.h"
#include "ui/Layer.h"
#include "ui/Window.h"
#include "ui/views/View.h"

#include "Instructions.h"

#include <QApplication>
#include <QFileDialog>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit its destructor would reach Qt's font cache, made after it.
    static QApplication& application = *new QApplication(argc, argv);
    return application;
}

Screen benchScreen()
{
    Screen s;
    s.id = s.name = "bench";
    s.frame = s.visibleFrame = {0, 0, 1280, 800};
    s.primary = true;
    return s;
}

// One second of the loop with Qt's dialog open above a menu whose window animates: the passes, the
// menu's frames, and the loops nested beyond the benchmark's own.
void BM_PickKeepsTheLoopPassing(benchmark::State& state)
{
    app();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    FakeWindowBackend backend;
    backend.setScreens({benchScreen()});
    OverlayWindow menu(backend, benchScreen(), WindowLevel::ScreenSaver, [] { return Rectangle(Color::hex(0x223344)); });
    menu.orderFront();
    double passes = 0, frames = 0, nested = 0, pickSeconds = 0;
    for (auto _ : state) {
        std::optional<FilePick> pick;
        spawn([&]() -> Task<void> {
            co_await OverlayPanels::runAboveMenu([&]() -> Task<void> {
                FileRequest request{.message = "Bench"};
                pick = co_await FilePicker::open(std::move(request));
            });
        });
        QFileDialog* dialog = nullptr;
        while (!dialog) {
            loop.runFor(10ms);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    dialog = d;
        }
        int base = QThread::currentThread()->loopLevel() + 1; // runFor's own
        int deepest = 0;
        std::uint64_t passCount = 0;
        Subscription observed = loop.observePasses([&](LoopPass p) {
            if (p == LoopPass::Began)
                ++passCount;
            deepest = std::max(deepest, QThread::currentThread()->loopLevel());
        });
        // The menu animates: its clock asks for every frame.
        Subscription animating = menu.window().clock().addObserver([&](double) { menu.window().compositor().layerTreeNeedsFrame(); });
        std::uint64_t drawn = menu.window().framesDrawn();
        auto start = std::chrono::steady_clock::now();
        loop.runFor(1s);
        pickSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        passes = double(passCount);
        frames = double(menu.window().framesDrawn() - drawn);
        nested = std::max(0, deepest - base);
        animating.disconnect();
        observed.disconnect();
        dialog->reject();
        while (!pick)
            loop.runFor(10ms);
    }
    state.counters["passes_per_s"] = passes / pickSeconds;
    state.counters["menu_frames_per_s"] = frames / pickSeconds;
    state.counters["nested_loops"] = nested;
    MainLoop::setMain(nullptr);
}
BENCHMARK(BM_PickKeepsTheLoopPassing)->Iterations(1)->Unit(benchmark::kMillisecond);

// An idle window with a tick observer, 10 s of virtual time: the ticks, and the frames it drew.
void BM_TickObservedIdleWindow(benchmark::State& state)
{
    app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    FakeWindowBackend backend;
    backend.setScreens({benchScreen()});
    Window window(backend, {.frame = {0, 0, 400, 300}});
    window.show();
    loop.advance(1s); // the first frame
    double ticks = 0, frames = 0;
    for (auto _ : state) {
        std::uint64_t seen = 0;
        Subscription observed = window.clock().addTickObserver([&](double) { ++seen; });
        std::uint64_t drawn = window.clock().counters().frames;
        loop.advance(10s);
        ticks = double(seen);
        frames = double(window.clock().counters().frames - drawn);
    }
    state.counters["ticks"] = ticks;
    state.counters["frames"] = frames;
    MainLoop::setMain(nullptr);
}
BENCHMARK(BM_TickObservedIdleWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// One pass of the loop with nothing to do and one pass observer.
void BM_LoopPassOneObserver(benchmark::State& state)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    std::uint64_t passes = 0;
    Subscription observed = loop.observePasses([&](LoopPass p) { passes += p == LoopPass::Began; });
    for (auto _ : bench::counted(state))
        loop.runUntilIdle();
    benchmark::DoNotOptimize(passes);
    MainLoop::setMain(nullptr);
}
BENCHMARK(BM_LoopPassOneObserver);

// A counted operation that does nothing: the counting's own instructions, which every count holds.
void BM_CountedNothing(benchmark::State& state)
{
    for (auto _ : bench::counted(state))
        benchmark::ClobberMemory();
}
BENCHMARK(BM_CountedNothing);

} // namespace
