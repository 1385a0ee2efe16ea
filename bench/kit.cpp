// Popup lists: making the model of a long list (with its width estimate) and one filter keystroke
// up to the recomposited list, each next to the blit reference; a click on a picker up to its
// list's first frame on the X server (run under xvfb-run), and an open list at rest.
#include "BlitReference.h"

#include "kit/PopupCenter.h"
#include "kit/PopupList.h"
#include "kit/PopupListModel.h"
#include "kit/OvraPicker.h"
#include "platform/QtMainLoop.h"
#include "platform/VirtualLoop.h"
#include "support/PresetThemes.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/View.h"
#include "ui/Compositor.h"
#include "ui/views/KeyPress.h"
#include "ui/views/ViewHost.h"

#include <QGuiApplication>
#include <QImage>
#include <QtCore/qnamespace.h>

#include <benchmark/benchmark.h>

using namespace ovra;

namespace {

OverlayTheme theme() { return testing::preset("midnight"); }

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
    bench::app(true);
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
    bench::app(true);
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

WindowEvent pointerAt(WindowEvent::Type type, Point p)
{
    return WindowEvent{type, p, {}, 1, 0, {}, 0};
}

// 30 choices, so the list is long enough to filter.
std::vector<std::pair<std::string, std::string>> choices()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < 30; ++i)
        out.push_back({std::to_string(i), "Choice " + std::to_string(i)});
    return out;
}

// A 600×400 window at (100, 100) with a picker of the choices over white, shown and key.
struct PickerWindow {
    OverlayTheme theme = ::theme();
    std::string selected = "0";
    std::vector<std::pair<std::string, std::string>> options = choices();
    ovra::Window parent;
    ViewHost host;

    explicit PickerWindow(WindowBackend& backend)
        : parent(backend, WindowOptions{.frame = {100, 100, 600, 400}}),
          host(
              [this] {
                  Binding<std::string> pick{[this] { return selected; }, [this](std::string v) { selected = std::move(v); }};
                  return ZStack({ColorView(Color::white()), OvraPicker(theme, pick, options).id("picker").padding(40)},
                                Alignment::topLeading());
              },
              {600, 400})
    {
        host.attach(parent);
        parent.show();
        parent.makeKey();
    }
    Point pickerCentre()
    {
        Rect chip = *host.frameOf("picker");
        return {chip.midX(), chip.midY()};
    }
    void click(Point at)
    {
        host.handle(pointerAt(WindowEvent::Type::PointerDown, at));
        host.handle(pointerAt(WindowEvent::Type::PointerUp, at));
    }
};

// A click on a picker in a window on X up to the list's first frame drawn and synced with the
// server: the first of the process builds its window (cold), the others reuse the pooled one.
void PickerClickToListOnScreen(benchmark::State& state)
{
    bench::app(true);
    if (QGuiApplication::platformName() != "xcb") {
        state.SkipWithError("needs an X display (xvfb-run -s '-screen 0 1920x1080x24')");
        return;
    }
    bench::blitMilliseconds();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    {
        auto backend = makeX11WindowBackend();
        PopupCenter& center = PopupCenter::shared();
        PickerWindow picker(*backend);
        auto pumpUntil = [](const std::function<bool()>& done) {
            auto start = bench::Clock::now();
            while (!done() && bench::msSince(start) < 5000)
                QGuiApplication::processEvents(QEventLoop::AllEvents, 1);
        };
        pumpUntil([&] { return picker.parent.framesDrawn() > 0; });
        Point at = picker.pickerCentre();
        double cold = -1;
        std::vector<double> warm;
        for (auto _ : state) {
            auto start = bench::Clock::now();
            picker.click(at);
            pumpUntil([&] { return center.count() == 1 && center.panel(0).framesDrawn() > 0; });
            QGuiApplication::sync();
            double ms = bench::msSince(start);
            if (cold < 0)
                cold = ms;
            else
                warm.push_back(ms);
            state.PauseTiming();
            center.close(0, false);
            auto settle = bench::Clock::now();
            while (bench::msSince(settle) < 30)
                QGuiApplication::processEvents(QEventLoop::AllEvents, 1);
            state.ResumeTiming();
        }
        state.counters["cold_ms"] = cold;
        bench::report(state, warm);
        center.releaseIdle();
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(PickerClickToListOnScreen)->Unit(benchmark::kMillisecond)->Iterations(101);

// An open list at rest: the frames its window and its parent draw over ten seconds.
void OpenListAtRest(benchmark::State& state)
{
    bench::app(true);
    for (auto _ : state) {
        VirtualLoop loop;
        MainLoop::setMain(&loop);
        {
            FakeWindowBackend backend;
            backend.setScreens({Screen{"s", "s", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1, true, 60}});
            PopupCenter& center = PopupCenter::shared();
            PickerWindow picker(backend);
            loop.advance(std::chrono::seconds(1));
            picker.click(picker.pickerCentre());
            loop.advance(std::chrono::seconds(1)); // the pop-in
            auto listFrames = center.count() ? center.panel(0).framesDrawn() : 0;
            auto parentFrames = picker.parent.framesDrawn();
            loop.advance(std::chrono::seconds(10));
            state.counters["list_frames"] = center.count() ? double(center.panel(0).framesDrawn() - listFrames) : -1;
            state.counters["parent_frames"] = double(picker.parent.framesDrawn() - parentFrames);
            center.close(0, false);
            center.releaseIdle();
        }
        MainLoop::setMain(nullptr);
    }
}
BENCHMARK(OpenListAtRest)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
