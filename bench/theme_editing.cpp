// The Appearance page at 1920 × 1080 in software: opening it on the Mine tier with 40 user themes
// and their thumbnails in memory, folding and opening its dock, an arrow step, a frame of a layout
// handle's drag, and a step of a slider drag in the style editor with its write.
#include "menu/AppearanceUI.h"
#include "menu/MenuNavigation.h"
#include "overlay/OverlayNotifications.h"
#include "overlay/OverlayProviders.h"
#include "platform/NotificationCenter.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "theme-editing/AppearanceView.h"
#include "kit/ThemeFont.h"
#include "theme-rendering/ThemeRendering.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "themes/ThemeLibrary.h"
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/QtBridge.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "support/TestSetup.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "ViewDriving.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

using namespace ovra;
using bench::app;

namespace {

const bool privateHome = [] {
    ovra::testing::usePrivateHome("bench-theme-editing", {.removeAtExit = true});
    return true;
}();

constexpr Size screen{1920, 1080};
constexpr int userThemes = 40;

// The page with its counters: overlay builds of the preview (each asks the scene provider once)
// and thumbnails asked of the drawing child.
struct Rig {
    VirtualLoop loop;
    std::shared_ptr<MenuNavigation> nav;
    OverlayProviders providers = ThemeRendering::providers();
    int previewBuilds = 0;
    int thumbnailRequests = 0;
    ThemeThumbnails::Runner savedRunner = ThemeThumbnails::runner();
    AppearanceView view;
    std::unique_ptr<ViewHost> host;
    Compositor compositor;
    QImage target = makeSurface(int(screen.width), int(screen.height));

    // `ownBackground`: the chosen theme differs from the menu's, so the preview draws its own.
    explicit Rig(bool ownBackground, std::string chosen = "my-bench3")
    {
        MainLoop::setMain(&loop);
        OvraClock::override = loop.now();
        Settings::standard().removePersistentDomain();
        ThemeLibrary::resetSync();
        std::vector<CustomTheme> list;
        for (int i = 0; i < userThemes; ++i) {
            ThemeStyle style;
            style.titleSize = 40 + i;
            list.push_back({"my-bench" + std::to_string(i), "Theme " + std::to_string(i), style, std::nullopt});
        }
        ThemeLibrary::save(list, false);
        Settings::standard().set("theme", chosen);

        // Every user theme's thumbnail in memory, drawn cheaply; the child is never asked.
        ThemeThumbnails::startCold(false);
        ThemeRenderer plain;
        plain.overlay = [](const ThemeRenderer::Request&) { return ColorView(Color::white(0.5)); };
        for (const OverlayTheme& t : ThemeLibrary::decoded()->themes)
            (void)ThemeThumbnails::render(plain, t, OverlayOptions::current(), ThemeThumbnails::key(t, OverlayOptions::current(), ""));
        bench::drain(loop);
        ThemeThumbnails::runner().run = [this](const ThemeThumbnails::Batch& batch, const std::optional<std::string>&,
                                               const ThemeThumbnails::HelperDone& done) {
            for (const ThemeThumbnails::Job& job : batch.jobs) {
                ++thumbnailRequests;
                done(job.digest, std::nullopt);
            }
        };

        auto scene = providers.scene;
        providers.scene = [this, scene](const OverlayProviders::SceneRequest& r) {
            ++previewBuilds;
            return scene ? scene(r) : EmptyView();
        };
        nav = std::make_shared<MenuNavigation>(true, false, false);
        view.theme = OverlayTheme::named(ownBackground ? std::string("midnight") : chosen);
        view.nav = nav;
        view.providers = &providers;
    }
    ~Rig()
    {
        host.reset();
        nav.reset();
        ThemeThumbnails::runner() = savedRunner;
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    void open()
    {
        AppearanceView page = view;
        host = std::make_unique<ViewHost>([page] { return page.body(); }, screen);
        bench::settle(*host, loop);
    }
    void frame()
    {
        loop.advance(std::chrono::microseconds(16667));
        bench::drain(loop);
        double t = mediaTime();
        host->frame(t);
        compositor.renderDamaged(target, 1, t);
        bench::drain(loop);
    }
    bool busy() { return compositor.needsFrame() || host->needsUpdate(); }
};

// From the first build of the page to its first composited frame: the views, their layout, the
// preview's overlay and every layer's contents.
void AppearancePageToFirstFrame(benchmark::State& state)
{
    app();
    std::vector<double> times;
    {
        Rig rig(state.range(0) != 0);
        for (auto _ : bench::counted(state)) {
            {
                bench::Operation op(state);
                rig.open();
                bench::renderFirstFrame(*rig.host, screen);
                times.push_back(op.stop());
            }
            rig.host.reset();
            bench::drain(rig.loop);
        }
    }
    bench::report(state, times);
}
BENCHMARK(AppearancePageToFirstFrame)->ArgName("ownBackground")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// The dock folding after its pause and opening on a pointer move: after each change's first frame,
// every frame only composites again. The second frame is the operation; the counters cover every
// frame after the first.
void DockFoldOrOpenFrame(benchmark::State& state)
{
    app();
    std::vector<double> times;
    double frames = 0, built = 0, contents = 0, previews = 0;
    {
        Rig rig(false);
        rig.open();
        rig.compositor.setRoot(rig.host->layer());
        rig.compositor.renderDamaged(rig.target, 1, mediaTime());
        bool folded = false;
        for (auto _ : bench::counted(state)) {
            if (folded)
                rig.host->handle(bench::pointer(WindowEvent::Type::PointerMove, {200 + double(times.size()), 300}));
            else
                rig.loop.advance(std::chrono::milliseconds(3100));
            folded = !folded;
            rig.frame();
            auto builtBefore = rig.host->counters().nodesBuilt;
            auto contentsBefore = rig.compositor.counters().contentsDrawn;
            int previewsBefore = rig.previewBuilds;
            {
                bench::Operation op(state);
                rig.frame();
                times.push_back(op.stop());
            }
            int n = 1;
            while (rig.busy() && n < 120) {
                rig.frame();
                ++n;
            }
            frames += n;
            built += double(rig.host->counters().nodesBuilt - builtBefore);
            contents += double(rig.compositor.counters().contentsDrawn - contentsBefore);
            previews += rig.previewBuilds - previewsBefore;
        }
    }
    bench::report(state, times);
    double changes = double(times.size());
    state.counters["frames/change"] = frames / changes;
    state.counters["views_built_after_first/change"] = built / changes;
    state.counters["contents_redrawn_after_first/change"] = contents / changes;
    state.counters["preview_rebuilds/change"] = previews / changes;
}
BENCHMARK(DockFoldOrOpenFrame)->Iterations(10)->Unit(benchmark::kMillisecond);

// The right arrow on the Mine tier: the choice moves on, the preview is built once, and the
// tiles, whose pictures are in memory, ask for none.
void ArrowStep(benchmark::State& state)
{
    app();
    std::vector<double> times;
    double previews = 0, requests = 0;
    {
        Rig rig(false);
        rig.open();
        rig.compositor.setRoot(rig.host->layer());
        rig.compositor.renderDamaged(rig.target, 1, mediaTime());
        int direction = 1;
        for (auto _ : bench::counted(state)) {
            int previewsBefore = rig.previewBuilds, requestsBefore = rig.thumbnailRequests;
            {
                bench::Operation op(state);
                NotificationCenter::shared().post(ovraMenuArrow, direction > 0 ? "1" : "-1");
                bench::settle(*rig.host, rig.loop);
                rig.frame();
                times.push_back(op.stop());
            }
            for (int n = 0; rig.busy() && n < 120; ++n)
                rig.frame();
            rig.loop.advance(std::chrono::seconds(1));
            bench::settle(*rig.host, rig.loop);
            previews += rig.previewBuilds - previewsBefore;
            requests += rig.thumbnailRequests - requestsBefore;
            direction = -direction;
        }
    }
    bench::report(state, times);
    state.counters["preview_rebuilds/step"] = previews / double(times.size());
    state.counters["thumbnail_requests/step"] = requests / double(times.size());
}
BENCHMARK(ArrowStep)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

// One frame of a layout handle's drag over the preview (a grid-layout user theme among 40, the
// Customize panel open): the pointer event to the composited frame. Nothing is written until the
// release, so the preview is not rebuilt.
void HandleDragFrame(benchmark::State& state)
{
    app();
    std::vector<double> times;
    double writes = 0, previews = 0, released = 0;
    {
        Rig rig(false);
        ThemeStyle grid = *ThemeLibrary::style("my-bench3");
        grid.layout = ThemeLayout::Grid;
        ThemeLibrary::update("my-bench3", grid, std::nullopt);
        rig.nav->appearanceUI()->setCustomizing(true);
        rig.open();
        rig.compositor.setRoot(rig.host->layer());
        rig.compositor.renderDamaged(rig.target, 1, mediaTime());
        // The countdown block's handle: column 12, row 4.5 of the page.
        Point at{screen.width * 12 / 24, screen.height * 4.5 / 16};
        rig.host->handle(bench::pointer(WindowEvent::Type::PointerDown, at));
        rig.host->handle(bench::pointer(WindowEvent::Type::PointerMove, {at.x + 5, at.y}));
        rig.frame();
        auto stored = ThemeLibrary::style("my-bench3");
        int previewsBefore = rig.previewBuilds;
        for (auto _ : bench::counted(state)) {
            // Far enough for a new half cell each time: 1920 / 48 = 40 points.
            at.x -= 40;
            bench::Operation op(state);
            rig.host->handle(bench::pointer(WindowEvent::Type::PointerMove, at));
            rig.frame();
            times.push_back(op.stop());
        }
        writes = ThemeLibrary::style("my-bench3") == stored ? 0 : 1;
        previews = rig.previewBuilds - previewsBefore;
        rig.host->handle(bench::pointer(WindowEvent::Type::PointerUp, at));
        rig.frame();
        released = ThemeLibrary::style("my-bench3") == stored ? 0 : 1;
    }
    bench::report(state, times);
    state.counters["written_on_release"] = released;
    state.counters["writes_while_dragging"] = writes;
    state.counters["preview_rebuilds_while_dragging"] = previews;
}
BENCHMARK(HandleDragFrame)->Iterations(10)->Unit(benchmark::kMillisecond);

namespace {

// The slider of that title among the page's accessible elements.
const AccessibilityElement* sliderOf(const std::vector<AccessibilityElement>& tree, const std::string& title)
{
    for (const AccessibilityElement& e : tree) {
        if (e.role == AccessibilityRole::Slider && e.label == title)
            return &e;
        if (auto* inner = sliderOf(e.children, title))
            return inner;
    }
    return nullptr;
}

// Moving the "Darken" slider one step of a drag with the Customize panel open: the pointer event,
// the write of the style to the settings, the rebuilt preview and the composited frame. Arg 0: a
// user theme among 40 (written to the library); arg 1: the minimal preset "dusk", a gradient with
// no animated effect (written to the presets' edits).
void SliderDragFrame(benchmark::State& state)
{
    app();
    std::vector<double> times;
    double writes = 0, previews = 0;
    {
        bool preset = state.range(0) != 0;
        Rig rig(false, preset ? "dusk" : "my-bench3");
        rig.nav->appearanceUI()->setCustomizing(true);
        rig.open();
        rig.compositor.setRoot(rig.host->layer());
        rig.compositor.renderDamaged(rig.target, 1, mediaTime());
        // The panel is a hosted page of its own: where its slider stands is read from the same panel
        // in a host of the panel's size, then placed at the page's trailing edge.
        AppearanceView page = rig.view;
        ViewHost probe(
            [page] {
                return page.customizePanel().font(themeSystemFont(page.theme, 13)).foreground(page.theme.text.opacity(0.9));
            },
            {AppearanceView::panelWidth, screen.height});
        bench::settle(probe, rig.loop);
        auto tree = probe.accessibilityTree();
        const AccessibilityElement* slider = sliderOf(tree, "Darken");
        if (!slider)
            throw std::runtime_error("no Darken slider in the Customize panel");
        Rect track = slider->frame;
        track.x += screen.width - AppearanceView::panelWidth;
        int written = 0;
        Subscription counting = Settings::standard().observe(preset ? "themeStyles" : "customThemes",
                                                             [&written](const std::string&) { ++written; });
        double x = track.x + 10, y = track.y + track.height / 2;
        rig.host->handle(bench::pointer(WindowEvent::Type::PointerDown, {x, y}));
        int writesBefore = written;
        x += 2;
        rig.host->handle(bench::pointer(WindowEvent::Type::PointerMove, {x, y}));
        rig.frame();
        if (written == writesBefore) {
            auto hit = rig.host->hitInfo({x, y});
            throw std::runtime_error("pressing on the Darken slider wrote nothing at " + std::to_string(x) + ", " +
                                     std::to_string(y) + ": " + (hit ? hit->kind : "nothing") + " " +
                                     (hit && hit->parentKind ? hit->parentKind : ""));
        }
        writesBefore = written;
        int previewsBefore = rig.previewBuilds;
        for (auto _ : bench::counted(state)) {
            // Two points a step: a new value of the continuous slider each time, back and forth.
            x += (times.size() / 40) % 2 ? -2 : 2;
            bench::Operation op(state);
            rig.host->handle(bench::pointer(WindowEvent::Type::PointerMove, {x, y}));
            rig.frame();
            times.push_back(op.stop());
        }
        rig.host->handle(bench::pointer(WindowEvent::Type::PointerUp, {x, y}));
        rig.frame();
        writes = written - writesBefore;
        previews = rig.previewBuilds - previewsBefore;
    }
    bench::report(state, times);
    double steps = double(times.size());
    state.counters["writes/step"] = writes / steps;
    state.counters["preview_rebuilds/step"] = previews / steps;
}
BENCHMARK(SliderDragFrame)->ArgName("preset")->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

// The write alone, as a drag step makes it: the style through the page's binding into the
// settings file (read, merge, atomic replace). Its instructions against SliderDragFrame's are the
// write's share; its milliseconds are the disk's time.
void SliderDragWrite(benchmark::State& state)
{
    app();
    std::vector<double> times;
    {
        bool preset = state.range(0) != 0;
        Rig rig(false, preset ? "dusk" : "my-bench3");
        Binding<ThemeStyle> style = AppearanceView::style(preset ? "dusk" : "my-bench3");
        ThemeStyle next = style.get();
        for (auto _ : bench::counted(state)) {
            next.dim = 0.3 + 0.001 * double(times.size() % 100);
            bench::Operation op(state);
            style.set(next);
            bench::drain(rig.loop);
            times.push_back(op.stop());
        }
    }
    bench::report(state, times);
}
BENCHMARK(SliderDragWrite)->ArgName("preset")->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
