// Popup lists: making the model of a long list (with its width estimate) and one filter keystroke
// up to the recomposited list, each next to the blit reference.
#include "BlitReference.h"

#include "kit/PopupCenter.h"
#include "kit/PopupList.h"
#include "kit/PopupListModel.h"
#include "platform/VirtualLoop.h"
#include "themes/ThemePresets.h"
#include "ui/Compositor.h"
#include "ui/views/KeyPress.h"
#include "ui/views/ViewHost.h"

#include <QImage>
#include <QtCore/qnamespace.h>

#include <benchmark/benchmark.h>

using namespace ovra;

namespace {

OverlayTheme theme()
{
    for (const ThemePreset& p : ThemePresets::makeMinimal(0.45))
        if (p.id == "midnight")
            return OverlayTheme::resolve(p.style, p.id, p.name, ThemeTier::Minimal);
    return OverlayTheme::fallback();
}

std::vector<PopupRow> rows(int count)
{
    std::vector<PopupRow> out;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0)
            out.push_back(PopupRow::header("Section " + std::to_string(i / 100)));
        out.push_back(PopupRow::item("Sound number " + std::to_string(i) + (i % 3 ? " (soft)" : " (bright)"), [] {}));
    }
    return out;
}

void ListModel1000Rows(benchmark::State& state)
{
    bench::app();
    OverlayTheme t = theme();
    std::vector<PopupRow> source = rows(1000);
    Font font = popupListFont(t);
    std::vector<double> times;
    for (auto _ : state) {
        auto start = bench::Clock::now();
        PopupListModel model(source, font);
        benchmark::DoNotOptimize(model.width());
        times.push_back(bench::msSince(start));
    }
    bench::report(state, times);
}
BENCHMARK(ListModel1000Rows)->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(3)->ReportAggregatesOnly(true);

// A keystroke into the filter line of an open 1,000-row list: the model filters, the view rebuilds
// and the card is composited again. Typing alternates with Backspace so every step filters.
void FilterKeystroke1000Rows(benchmark::State& state)
{
    bench::app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        OverlayTheme t = theme();
        auto model = std::make_shared<PopupListModel>(rows(1000), popupListFont(t));
        Size size = popupListSize(*model);
        ViewHost host([&] { return popupCard(PopupListView(model, t), t); }, size);
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage frame(int(size.width), int(size.height), QImage::Format_ARGB32_Premultiplied);
        compositor.render(frame, 1, 0);
        std::vector<double> times;
        bool typed = false;
        for (auto _ : state) {
            auto start = bench::Clock::now();
            model->handle(typed ? KeyPress{Qt::Key_Backspace, {}, 0} : KeyPress{0, "7", 0});
            typed = !typed;
            loop.runUntilIdle();
            host.update();
            compositor.render(frame, 1, 0);
            benchmark::DoNotOptimize(frame.constBits());
            times.push_back(bench::msSince(start));
        }
        bench::report(state, times);
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(FilterKeystroke1000Rows)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
