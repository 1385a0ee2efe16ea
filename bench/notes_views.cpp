// The notes column at 1920×1080 with software compositing over a board of 500 tasks and 300 notes:
// the first layout of the notes area (60 shown, and all 300, at 424 and 1000 wide), a frame of
// scrolling its grid, a keystroke in a 5,000-character rich note (key to frame, and the frame of
// its save 0.6 s later), and ten seconds at rest with a sheet open or not. Each against the
// reference (a plain opaque 1920×1080 QPainter drawImage blit, timed in the same run).
#include "board-views/BoardWidgetView.h"
#include "board-views/NotesArea.h"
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
#include <stdexcept>

using namespace ovra;
using bench::app;
using bench::centreOf;
using bench::msSince;
using bench::pointer;

namespace {

namespace fs = std::filesystem;

constexpr Size screen{1920, 1080};

struct Fixture {
    VirtualLoop loop; // Monday 5 January 2026, 09:00 UTC
    bench::TemporaryFolder folder{"notes-views"};
    std::unique_ptr<BoardStore> store;
    bool showAll = false;

    Fixture()
    {
        MainLoop::setMain(&loop);
        store = std::make_unique<BoardStore>(folder.path() + "/board.json");
        for (int i = 0; i < 500; ++i)
            store->addTodo("Task number " + std::to_string(i));
        const char* colors[] = {"default", "coral", "sand", "sage", "sky", "lilac", "rose", "graphite"};
        // 299 notes and the big one: the store keeps at most 300.
        for (int i = 0; i + 1 < int(BoardStore::maxNoteCount); ++i) {
            BoardStore::NewNote n{.title = "Note " + std::to_string(i), .color = colors[i % 8], .pinned = i % 25 == 0};
            if (i % 3 == 0)
                n.items = std::vector<BoardStore::ChecklistItem>{BoardStore::ChecklistItem("eggs"),
                                                                 BoardStore::ChecklistItem("milk", true)};
            else
                n.body = "# Plan\n- **book** the flights\n- find a flat near *the river*\nA line of plain words to wrap";
            store->addNote(n);
            // Each a millisecond after the one before: the big note, added last, is the first shown.
            loop.advance(std::chrono::milliseconds(1));
        }
        // The keystroke's note: 5,000 characters of mixed lines.
        std::string big;
        while (big.size() < 5000)
            big += "- a line with **bold** words and a [link](https://x.org) in it\n";
        big.resize(5000);
        if (!store->addNote({.title = "Big", .body = big}))
            throw std::runtime_error("the store refused the big note");
    }
    ~Fixture()
    {
        store.reset();
        MainLoop::setMain(nullptr);
    }
    View view(double width) const
    {
        OverlayTheme t = OverlayTheme::named("midnight");
        BoardContext ctx{.theme = t, .lookKey = BoardWidgetView::lookKey(t), .live = true, .tags = {},
                         .manageLabels = {}, .store = store.get()};
        std::vector<BoardStore::Note> notes;
        for (const auto& n : store->notes())
            if (!n.deleted)
                notes.push_back(n);
        return ZStack({ColorView(Color::white(0.09)),
                       NotesArea(ctx, notes, "Notes", {}).body().frame(width, 900).padding(EdgeInsets{100, 400, 0, 0})},
                      Alignment::topLeading());
    }
    void settle(ViewHost& host) { bench::settle(host, loop); }
};

// Build, measure and render of the first frame; range(0) the width, range(1) 1 to show all 300.
void NotesFirstLayout(benchmark::State& state)
{
    app();
    bench::blitMilliseconds();
    Fixture f;
    double width = double(state.range(0));
    bool all = state.range(1) != 0;
    std::vector<double> times;
    double built = 0, layers = 0, measured = 0;
    for (auto _ : state) {
        bench::Operation op(state);
        ViewHost host([&] { return f.view(width); }, screen);
        host.update();
        if (all) {
            // "Show 240 more" pressed: the measurement covers the grid of all notes. The button lies
            // below the area's 900 points, out of a pointer's reach, so it is pressed as an assistive
            // tool presses it.
            state.PauseTiming();
            auto tree = host.accessibilityTree();
            const AccessibilityElement* more = bench::elementOf(tree, "Show 240 more");
            state.ResumeTiming();
            if (!more || !more->perform("press")) {
                state.SkipWithError("no \"Show 240 more\" to press");
                break;
            }
            host.update();
        }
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
BENCHMARK(NotesFirstLayout)
    ->Args({424, 0})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

// A frame of scrolling the grid by 30 points.
void NotesScrollFrame(benchmark::State& state)
{
    app();
    bench::blitMilliseconds();
    Fixture f;
    ViewHost host([&] { return f.view(1000); }, screen);
    f.settle(host);
    Compositor compositor;
    compositor.setRoot(host.layer());
    QImage target = makeSurface(int(screen.width), int(screen.height));
    compositor.renderDamaged(target, 1, 0);
    Point over{900, 700};
    // The pointer rests over the grid; its hold is taken before the measurement.
    host.handle(pointer(WindowEvent::Type::PointerMove, over, 0));
    f.settle(host);
    std::vector<double> times;
    double t = 0;
    int step = 0;
    for (auto _ : state) {
        double dy = (step++ / 40) % 2 ? 30 : -30;
        WindowEvent wheel = pointer(WindowEvent::Type::Scroll, over, 0);
        wheel.scrollDelta = {0, dy};
        bench::Operation op(state);
        host.handle(wheel);
        host.frame(t += 1.0 / 60);
        compositor.renderDamaged(target, 1, t);
        times.push_back(op.stop());
    }
    bench::report(state, times);
}
BENCHMARK(NotesScrollFrame)->Iterations(240)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Opens the big note's sheet and waits for it to settle; false when it didn't open.
bool openBig(Fixture& f, ViewHost& host)
{
    auto card = centreOf(host.accessibilityTree(), "Big");
    if (!card)
        return false;
    host.handle(pointer(WindowEvent::Type::PointerMove, *card, 0));
    host.handle(pointer(WindowEvent::Type::PointerDown, *card));
    host.handle(pointer(WindowEvent::Type::PointerUp, *card));
    for (int i = 0; i < 60; ++i) {
        f.loop.advance(std::chrono::milliseconds(16));
        f.settle(host);
    }
    return bool(centreOf(host.accessibilityTree(), "Bold (Ctrl+B)"));
}

// A keystroke in the open sheet's 5,000-character body, key to frame; and the frame of its save.
void NoteKeystroke(benchmark::State& state)
{
    app();
    bench::blitMilliseconds();
    Fixture f;
    ViewHost host([&] { return f.view(1000); }, screen);
    f.settle(host);
    if (!openBig(f, host)) {
        state.SkipWithError("the big note's sheet didn't open");
        return;
    }
    Compositor compositor;
    compositor.setRoot(host.layer());
    QImage target = makeSurface(int(screen.width), int(screen.height));
    compositor.renderDamaged(target, 1, 0);
    std::vector<double> times, saves;
    double t = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        bool erase = (i++ / 8) % 2 == 1;
        WindowEvent key{WindowEvent::Type::KeyDown, {}, {}, 0, erase ? 0x01000003 : 0, erase ? std::string() : "x", 0};
        bench::Operation op(state);
        host.handle(key);
        f.loop.runUntilIdle();
        host.frame(t += 1.0 / 60);
        compositor.renderDamaged(target, 1, t);
        times.push_back(op.stop());
        if (i % 8 == 0) {
            f.loop.advance(std::chrono::milliseconds(599));
            host.frame(t += 0.599);
            compositor.renderDamaged(target, 1, t);
            auto start = bench::Clock::now();
            f.loop.advance(std::chrono::milliseconds(1));
            host.frame(t += 0.001);
            compositor.renderDamaged(target, 1, t);
            saves.push_back(msSince(start));
        }
    }
    bench::report(state, times);
    std::sort(saves.begin(), saves.end());
    if (!saves.empty()) {
        double median = saves[saves.size() / 2];
        state.counters["save_frame_ms"] = median;
        state.counters["save_frame_x_blit"] = median / bench::blitMilliseconds();
    }
}
BENCHMARK(NoteKeystroke)->Iterations(64)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Ten seconds of a settled area, with the sheet open (1) or not (0): no update, no frame.
void NotesAtRest(benchmark::State& state)
{
    app();
    Fixture f;
    ViewHost host([&] { return f.view(1000); }, screen);
    f.settle(host);
    if (state.range(0) && !openBig(f, host)) {
        state.SkipWithError("the big note's sheet didn't open");
        return;
    }
    f.loop.advance(std::chrono::seconds(2));
    f.settle(host);
    for (auto _ : bench::counted(state)) {
        bench::RestCounts rest = bench::atRest(host, f.loop);
        state.counters["frames_in_10s"] = rest.frames;
        state.counters["updates_in_10s"] = rest.updates;
    }
}
BENCHMARK(NotesAtRest)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
