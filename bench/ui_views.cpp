// Declarative views: rebuilding a menu page after one state change, typing into a long editor.
#include "ui/Compositor.h"
#include "ui/views/State.h"
#include "ui/views/TextInput.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"

#include "BlitReference.h"
#include "ui/views/View.h"

#include <QImage>
#include <QtCore/qnamespace.h>

#include <benchmark/benchmark.h>

using namespace ovra;
using bench::app;

namespace {

// A menu page of 50 rows of ~10 views each (symbol, titles, toggle-like capsule, spacer, paddings).
View row(int i, std::function<void()>* toggle)
{
    // The flag lives in this component's own scope, so setting it concerns one row. Row 25 also
    // stores a closure over its flag in toggle, which is how the benchmark reaches a state it
    // can't otherwise see.
    return Component("Row", [i, toggle](Scope& s) {
        auto on = s.state(false);
        if (i == 25)
            *toggle = [on] { on.set(!on.get()); };
        return HStack(Spacing(10),
                      {SymbolView("bell", 16),
                       VStack(Spacing(2), HAlign::Leading,
                              {Text("Setting " + std::to_string(i)).font(Font::system(13, FontWeight::Medium)),
                               Text("What this setting changes").font(Font::system(11)).foreground(Color::black().opacity(0.6))}),
                       Spacer(),
                       Capsule(on.get() ? Color::hex(0x3d7eff) : Color::white(0.8)).frame(36, 20)})
            .padding(EdgeInsets{6, 12, 6, 12})
            .background(RoundedRectangle(8, Color::white(0.97)));
    });
}

void MenuPageRebuildAfterOneChange(benchmark::State& state)
{
    app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // Outlives the host, because the rows keep its address and row 25 writes through it. It stays
    // empty until that row's body has run.
    std::function<void()> toggle;
    {
        ViewHost host([&] {
            Views rows;
            for (int i = 0; i < 50; ++i)
                rows.push_back(row(i, &toggle));
            return ScrollView(VStack(Spacing(4), rows).padding(12));
        }, {420, 2800});
        // Builds and draws the page before timing starts. Calling toggle() before row 25 has been
        // built would throw std::bad_function_call.
        host.update();
        Compositor::renderTree(host.layer(), host.size(), 1, 0);
        for (auto _ : state) {
            // Flips the flag each time, so the capsule's colour alternates and every update has a
            // real change to handle.
            toggle();
            host.update();
        }
        // kAvgIterations divides the host's total by the iteration count, so 4000 nodes over 1000
        // iterations would read as 4.
        state.counters["nodes/update"] =
            benchmark::Counter(double(host.counters().nodesBuilt), benchmark::Counter::kAvgIterations);
    }
    // The inner scope has already destroyed the host while its loop was still the main one. The
    // pointer is cleared before the loop itself goes.
    MainLoop::setMain(nullptr);
}
BENCHMARK(MenuPageRebuildAfterOneChange)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Key to re-rendered pixels of the editor.
void TypeIntoLongEditor(benchmark::State& state)
{
    app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        std::string text;
        // Whole lines are added until the size reaches 10000. That takes 166 lines and 10016
        // bytes, so the resize cuts the last 16.
        for (int i = 0; text.size() < 10000; ++i)
            text += "Line " + std::to_string(i) + " of the meeting notes, typed while the call goes on.\n";
        text.resize(10000);
        ViewHost host([&] {
            // The editor reads and writes the string outside the host. Nothing resets it between
            // iterations, so edits carry over from one key to the next.
            auto b = Binding<std::string>([&] { return text; }, [&](std::string v) { text = std::move(v); });
            return TextEditor(b).frame(Frame::fill());
        }, {600, 400});
        host.update();
        // A key event carries no useful position, so the editor is pressed in its middle first to
        // be the one that receives the typing.
        WindowEvent down{WindowEvent::Type::PointerDown, {300, 200}, {}, 1, 0, {}, 0};
        host.handle(down);
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        // Drawn into one back buffer, as a window does.
        QImage frame(600, 400, QImage::Format_ARGB32_Premultiplied);
        // The first full drawing happens here, so the first timed key isn't charged for it.
        compositor.render(frame, 1, 0);
        for (auto _ : state) {
            host.handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, Qt::Key_X, "x", 0});
            host.update();
            if (state.range(0)) {
                compositor.render(frame, 1, 0);
                benchmark::DoNotOptimize(frame.constBits());
            }
        }
    }
    MainLoop::setMain(nullptr);
}
// Argument 0: up to the layers only (without compositing the frame).
BENCHMARK(TypeIntoLongEditor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
