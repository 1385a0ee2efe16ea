// The board widget at 1920×1080 with software compositing, unboxed and in a 1000×600 box, over a
// board of 500 tasks, 300 notes and 50 labels: the first layout of the "tasks" look, a frame of
// scrolling the rail, a tick (click to frame) and its move 0.9 s later, a search keystroke, and a
// widget at rest. Each against the reference (a plain opaque 1920×1080 QPainter drawImage blit,
// timed in the same run).
#include "board-views/BoardWidgetView.h"
#include "board/BoardStore.h"
#include "platform/Files.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/Compositor.h"
#include "ui/QtBridge.h"
#include "ui/WindowBackend.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "TemporaryFolder.h"
#include "ViewDriving.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>

using namespace ovra;
using bench::app;
using bench::centreOf;
using bench::msSince;
using bench::pointer;

namespace {

namespace fs = std::filesystem;

constexpr Size screen{1920, 1080};

// The benchmarks register Arg(0) for the unboxed widget and Arg(1) for the 1000×600 box.
std::optional<Size> boxOf(const benchmark::State& state)
{
    return state.range(0) ? std::optional(Size{1000, 600}) : std::nullopt;
}

// Owns the virtual clock, the folder and the filled store that the views read. A ViewHost's
// builder captures the fixture by reference, so the host has to be declared after it and is then
// destroyed first.
struct Fixture {
    VirtualLoop loop; // Monday 5 January 2026, 09:00 UTC
    bench::TemporaryFolder folder{"board-views"};
    std::unique_ptr<BoardStore> store;

    Fixture()
    {
        MainLoop::setMain(&loop);
        store = std::make_unique<BoardStore>(folder.path() + "/board.json");
        std::vector<std::string> labels;
        // The store hands out the label ids, so they are collected here for the tasks below to
        // refer to.
        for (int i = 0; i < 50; ++i)
            labels.push_back(store->addTag("label " + std::to_string(i))->id);
        // Three tasks in four get a due date, 1 to 199 hours ahead. None is due at the starting
        // instant itself, because every index with i % 200 equal to 0 also divides by 4 and gets
        // no date.
        for (int i = 0; i < 500; ++i)
            store->addTodo({.title = "Task number " + std::to_string(i) + (i % 3 ? " with a longer title" : ""),
                            .due = i % 4 ? std::optional(loop.now() + std::chrono::hours(i % 200)) : std::nullopt,
                            .important = i % 7 == 0,
                            .labels = {labels[std::size_t(i % 50)]}});
        for (int i = 0; i < 300; ++i)
            store->addNote("Note " + std::to_string(i), "A body of a few words");
    }
    ~Fixture()
    {
        // The store goes while the loop it was built under is still the main one; only then is the
        // main loop cleared, before the loop itself is destroyed.
        store.reset();
        MainLoop::setMain(nullptr);
    }
    View view(std::optional<Size> box) const
    {
        return ZStack({ColorView(Color::white(0.09)),
                       BoardWidgetView(OverlayTheme::named("midnight"), "tasks", std::nullopt, true, box, *store)
                           .body()
                           .padding(EdgeInsets{200, 400, 0, 0})},
                      Alignment::topLeading());
    }
    void settle(ViewHost& host) { bench::settle(host, loop); }
};

// Build, measure and render of the first frame.
void BoardFirstLayout(benchmark::State& state)
{
    app();
    bench::blitMilliseconds();
    Fixture f;
    std::vector<double> times;
    double built = 0, layers = 0, measured = 0;
    for (auto _ : state) {
        // Covers building the host, its update and its first frame. A new host each time means no
        // views carry over between iterations, and reading the counters comes after the stop,
        // outside the timing.
        bench::Operation op(state);
        ViewHost host([&] { return f.view(boxOf(state)); }, screen);
        host.update();
        bench::renderFirstFrame(host, screen);
        times.push_back(op.stop());
        built = double(host.counters().nodesBuilt);
        layers = double(bench::layersIn(host));
        measured = double(host.counters().nodesMeasured);
    }
    bench::report(state, times);
    state.counters["nodes_built"] = built;
    state.counters["layers"] = layers;
    state.counters["sizes_measured"] = measured;
}
BENCHMARK(BoardFirstLayout)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A frame of scrolling the rail by 30 points; only the rows coming into view are built.
void BoardScrollFrame(benchmark::State& state)
{
    app();
    bench::blitMilliseconds();
    Fixture f;
    ViewHost host([&] { return f.view(boxOf(state)); }, screen);
    f.settle(host);
    Compositor compositor;
    compositor.setRoot(host.layer());
    QImage target = makeSurface(int(screen.width), int(screen.height));
    // Draws the whole surface once before the loop, so that the timed frames repaint only what the
    // scrolling changed.
    compositor.renderDamaged(target, 1, 0);
    Point over{600, 600};
    std::vector<double> times;
    double t = 0;
    int step = 0;
    for (auto _ : state) {
        // Down through the list and back up again, so it never hits the end.
        double dy = (step++ / 60) % 2 ? 30 : -30;
        WindowEvent wheel = pointer(WindowEvent::Type::Scroll, over, 0);
        wheel.scrollDelta = {0, dy};
        auto start = bench::Clock::now();
        host.handle(wheel);
        // The frame time moves by exactly 1/60 s per step however long the real work takes, so
        // animations advance equally on a slow and a fast machine.
        host.frame(t += 1.0 / 60);
        compositor.renderDamaged(target, 1, t);
        times.push_back(msSince(start));
    }
    bench::report(state, times);
    state.counters["nodes_built_per_frame"] = double(host.counters().nodesBuilt) / double(times.size());
}
// 240 iterations make two round trips: 60 steps of 30 points one way, 60 back, and the same again,
// 1,800 points each way.
BENCHMARK(BoardScrollFrame)->Arg(0)->Arg(1)->Iterations(240)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A tick: click to frame (commit, widget re-evaluated, one row rebuilt); then its move 0.9 s later.
void BoardTickFrame(benchmark::State& state)
{
    app();
    bench::blitMilliseconds();
    Fixture f;
    ViewHost host([&] { return f.view(boxOf(state)); }, screen);
    f.settle(host);
    Compositor compositor;
    compositor.setRoot(host.layer());
    QImage target = makeSurface(int(screen.width), int(screen.height));
    compositor.renderDamaged(target, 1, 0);
    std::vector<double> ticks, moves;
    double t = 0, built = 0;
    for (auto _ : bench::counted(state)) {
        // Looked up again each time, since the task ticked before has moved. This happens before
        // the operation starts, so walking the accessibility tree isn't timed.
        auto tick = centreOf(host.accessibilityTree(), "Mark as done");
        if (!tick) {
            state.SkipWithError("no open task to tick");
            break;
        }
        // The host's counter keeps adding up, so the nodes for one tick are the difference across
        // the click and its frame.
        std::uint64_t builtBefore = host.counters().nodesBuilt;
        bench::Operation op(state);
        host.handle(pointer(WindowEvent::Type::PointerMove, *tick, 0));
        host.handle(pointer(WindowEvent::Type::PointerDown, *tick));
        host.handle(pointer(WindowEvent::Type::PointerUp, *tick));
        // The click only sets work going on the loop; it has to run before the frame, or the frame
        // would show the old state.
        f.loop.runUntilIdle();
        host.frame(t += 1.0 / 60);
        compositor.renderDamaged(target, 1, t);
        ticks.push_back(op.stop());
        built += double(host.counters().nodesBuilt - builtBefore);
        // Goes to 1 ms short of the 0.9 s delay untimed. The last millisecond, in which the move
        // falls due, is then inside the measurement together with its frame.
        f.loop.advance(std::chrono::milliseconds(899));
        auto start = bench::Clock::now();
        f.loop.advance(std::chrono::milliseconds(1));
        host.frame(t += 0.9);
        compositor.renderDamaged(target, 1, t);
        moves.push_back(msSince(start));
        // Let the save and the settling run outside the measurement.
        f.loop.advance(std::chrono::seconds(2));
        // The frame time follows the 2 s the loop was advanced, so animations left from the move
        // can end before the next tick.
        host.frame(t += 2);
        compositor.renderDamaged(target, 1, t);
    }
    bench::report(state, ticks);
    if (!ticks.empty())
        state.counters["nodes_built_per_tick"] = built / double(ticks.size());
    std::sort(moves.begin(), moves.end());
    // Both lists are empty if no task was found on the first pass, so the division above and the
    // median here are guarded. With 30 samples the median is the 16th smallest.
    if (!moves.empty()) {
        double median = moves[moves.size() / 2];
        state.counters["move_ms"] = median;
        state.counters["move_x_blit"] = median / bench::blitMilliseconds();
    }
}
// Each repetition makes a new fixture, and 30 ticks out of 500 tasks leave plenty still open.
BENCHMARK(BoardTickFrame)->Arg(0)->Arg(1)->Iterations(30)->Unit(benchmark::kMillisecond)->Repetitions(3);

// One character typed into the search field: the filter runs over 500 tasks and the rail redraws.
void BoardSearchKeystroke(benchmark::State& state)
{
    app();
    bench::blitMilliseconds();
    Fixture f;
    ViewHost host([&] { return f.view(boxOf(state)); }, screen);
    f.settle(host);
    // Found by its accessible label, so rewording that label makes this benchmark report an error.
    auto field = centreOf(host.accessibilityTree(), "Search tasks");
    if (!field) {
        state.SkipWithError("no search field");
        return;
    }
    // The click focuses the field, and settling afterwards keeps the cost of that change out of
    // the first keystroke.
    host.handle(pointer(WindowEvent::Type::PointerDown, *field));
    host.handle(pointer(WindowEvent::Type::PointerUp, *field));
    f.settle(host);
    Compositor compositor;
    compositor.setRoot(host.layer());
    QImage target = makeSurface(int(screen.width), int(screen.height));
    compositor.renderDamaged(target, 1, 0);
    std::vector<double> times;
    double t = 0;
    const std::string letters = "task number 1 ";
    std::size_t i = 0;
    for (auto _ : state) {
        // Types the 14 characters, then erases them one by one: iterations 0 to 13 type, 14 to 27
        // erase. The 112 iterations are four such rounds, so the field ends empty.
        bool erase = (i / letters.size()) % 2 == 1;
        // A typed character travels as text with key code 0; erasing sends a key code with empty
        // text.
        WindowEvent key{WindowEvent::Type::KeyDown, {}, {}, 0, erase ? 0x01000003 : 0,
                        erase ? std::string() : std::string(1, letters[i % letters.size()]), 0};
        ++i;
        auto start = bench::Clock::now();
        host.handle(key);
        f.loop.runUntilIdle();
        host.frame(t += 1.0 / 60);
        compositor.renderDamaged(target, 1, t);
        times.push_back(msSince(start));
    }
    bench::report(state, times);
}
BENCHMARK(BoardSearchKeystroke)->Arg(0)->Arg(1)->Iterations(112)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Ten seconds of a settled widget: no update, no frame.
void BoardAtRest(benchmark::State& state)
{
    app();
    Fixture f;
    ViewHost host([&] { return f.view(boxOf(state)); }, screen);
    f.settle(host);
    // Lets delayed work from filling the store and from the first layout come due, then settles
    // again, so that it isn't counted as activity at rest.
    f.loop.advance(std::chrono::seconds(2));
    f.settle(host);
    for (auto _ : state) {
        bench::RestCounts rest = bench::atRest(host, f.loop);
        state.counters["frames_in_10s"] = rest.frames;
        state.counters["updates_in_10s"] = rest.updates;
    }
}
// One iteration is enough, as the result is the two counts over ten virtual seconds and not the
// time taken.
BENCHMARK(BoardAtRest)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
