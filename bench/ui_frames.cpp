// The window's frame path: damaged-region presentation, producer frames drawn straight and
// resampled, idle and once-a-second windows. Every figure is printed next to a plain opaque
// 1920×1080 QPainter drawImage blit timed in the same run, and as a multiple of it.
#include "ui/Compositor.h"
#include "ui/FakeWindowBackend.h"
#include "ui/FrameClock.h"
#include "ui/QtBridge.h"
#include "ui/Resampler.h"
#include "ui/ShapeLayer.h"
#include "ui/TextLayer.h"
#include "ui/Window.h"

#include "platform/VirtualLoop.h"

#include "BlitReference.h"
#include "Sparks.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numbers>
#include <vector>

using namespace ovra;

namespace {

using bench::Clock;
using bench::msSince;
using bench::report;

// Lets every benchmark here ask for the application with the same argument.
QGuiApplication& app() { return bench::app(true); }

// The overlay's countdown: a full-screen gradient, a card, a ring and the time.
struct Countdown {
    LayerRef root;
    std::shared_ptr<TextLayer> time = TextLayer::make();
    std::shared_ptr<ShapeLayer> ring = ShapeLayer::make();
    int seconds = 300;

    // Places everything from the middle of the root's bounds, so the root must have its size by
    // now. For 1920 × 1080 the card starts at (560, 240) and the ring at (810, 420).
    explicit Countdown(const LayerRef& into) : root(into)
    {
        Size size = root->bounds().size();
        auto backdrop = GradientLayer::make();
        backdrop->setFrame({0, 0, size.width, size.height});
        backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x4a2c6d), Color::hex(0x0e6b73)});
        backdrop->setEndPoint({1, 1});
        root->addSublayer(backdrop);
        auto card = Layer::make();
        card->setFrame({size.width / 2 - 400, size.height / 2 - 300, 800, 600});
        card->setCornerRadius(32);
        card->setBackgroundColor(Color::white(1, 0.12));
        card->setBorder(1, Color::white(1, 0.25));
        root->addSublayer(card);
        ring->setFrame({size.width / 2 - 150, size.height / 2 - 120, 300, 300});
        ring->setPath(Path::arc({150, 150}, 130, -std::numbers::pi / 2, 3 * std::numbers::pi / 2));
        ring->setFillColor(Color::clear());
        ring->setStrokeColor(Color::hex(0x7cf2d0));
        ring->setLineWidth(14);
        root->addSublayer(ring);
        time->setFrame({size.width / 2 - 150, size.height / 2 - 10, 300, 80});
        TextStyle digits;
        digits.font = Font::system(64, FontWeight::Semibold).withMonospacedDigits();
        digits.fill = Color::white();
        digits.alignment = HAlign::Center;
        time->setStyle(digits);
        root->addSublayer(time);
        // Sets the first text and ring length. It lowers the seconds from 300 to 299, so a new
        // countdown shows "04:59".
        tick();
    }
    void tick()
    {
        // After 0 comes 299, so the value stays within 0 to 299, the text within five characters
        // and the ring's end below 1.
        seconds = seconds > 0 ? seconds - 1 : 299;
        char text[8];
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
        time->setText(text);
        ring->setStrokeEnd(seconds / 300.0);
    }
};

// A countdown tick on a 1920×1080 overlay window on X (run under xvfb-run): from the change to
// the pixels flushed to the server.
void CountdownTickToFlushed(benchmark::State& state)
{
    app();
    // The figure includes the X server's share, so it means nothing on another Qt platform. The
    // run is reported as skipped, and the return comes before anything is set up.
    if (QGuiApplication::platformName() != "xcb") {
        state.SkipWithError("needs an X display (xvfb-run -s '-screen 0 1920x1080x24')");
        return;
    }
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        // The backend is declared before the window that uses it, so it is destroyed after it. The
        // block ends both before the main loop is reset.
        auto backend = makeX11WindowBackend();
        WindowOptions options;
        options.frame = {0, 0, 1920, 1080};
        options.level = WindowLevel::ScreenSaver;
        // In manual mode the benchmark asks for frames itself through pump(), which puts each one
        // between its start and stop times.
        Window window(*backend, options, FrameClock::Mode::Manual);
        Countdown countdown(window.root());
        window.show();
        // A new window brings events and a first full frame. Ten rounds of handling events and
        // pumping get these done before timing.
        for (int i = 0; i < 10; ++i) {
            QGuiApplication::processEvents();
            window.clock().pump();
        }
        // Waits until the server has dealt with what was sent so far, so the first timed tick
        // doesn't pay for the start-up.
        QGuiApplication::sync();
        std::vector<double> times;
        auto damaged = window.compositor().counters().damagedPixels;
        for (auto _ : state) {
            auto start = Clock::now();
            // The tick only changes the layers and pump() draws them. Without the sync that
            // follows, the time would end while requests could still be waiting for the server.
            countdown.tick();
            window.clock().pump();
            QGuiApplication::sync(); // the server has the pixels
            times.push_back(msSince(start));
        }
        // The counter also grew while the window was being set up, so the value from before the
        // loop is subtracted.
        state.counters["damaged_px_per_tick"] =
            double(window.compositor().counters().damagedPixels - damaged) / double(state.iterations());
        report(state, times);
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(CountdownTickToFlushed)->Iterations(200)->Unit(benchmark::kMillisecond);

// A producer's half-scale frame (960×540) shown full screen: a new frame each iteration, drawn
// through the compositor with the resample; the main thread's time.
void HalfScaleFrameShownFullScreen(benchmark::State& state)
{
    app();
    auto root = Layer::make();
    root->setFrame({0, 0, 1920, 1080});
    auto layer = Layer::make();
    layer->setFrame({0, 0, 1920, 1080});
    root->addSublayer(layer);
    Compositor compositor;
    compositor.setRoot(root);
    QImage target = makeSurface(1920, 1080);
    std::vector<QImage> frames;
    // Two frames of different colours are enough to give the layer a new image on every iteration,
    // and making them here keeps the painting out of the time.
    for (int i = 0; i < 2; ++i) {
        QImage f = makeSurface(960, 540);
        QPainter p(&f);
        QLinearGradient g(0, 0, 960, 540);
        g.setColorAt(0, QColor(20 + 100 * i, 40, 90));
        g.setColorAt(1, QColor(200, 120, 40 + 100 * i));
        p.fillRect(f.rect(), g);
        frames.push_back(f);
    }
    // The first draw covers the whole target and is left out of the samples.
    compositor.renderDamaged(target, 1, 0);
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // The index goes 1, 0, 1, 0, so an iteration never sets the image that is already shown.
        // Setting it is timed together with the drawing.
        layer->setContents(Image::frame(frames[size_t(++i % 2)], FrameAlpha::Opaque));
        compositor.renderDamaged(target, 1, 0);
        benchmark::DoNotOptimize(target.constBits());
        times.push_back(msSince(start));
    }
    // A total and not a difference: anything drawn by the render before the loop is in it too.
    state.counters["contents_cached"] = double(compositor.counters().contentsDrawn);
    report(state, times);
}
BENCHMARK(HalfScaleFrameShownFullScreen)->Iterations(200)->Unit(benchmark::kMillisecond);

// The resampler alone: 960×540 → 1920×1080 into a window's back buffer, as the compositor draws
// a producer frame.
void ResampleHalfToFull(benchmark::State& state)
{
    app();
    // The braces end the painter before the frame is used as a source.
    QImage frame = makeSurface(960, 540);
    {
        QPainter p(&frame);
        QLinearGradient g(0, 0, 960, 540);
        g.setColorAt(0, QColor(30, 120, 200));
        g.setColorAt(1, QColor(200, 60, 90));
        p.fillRect(frame.rect(), g);
    }
    QImage target = makeSurface(1920, 1080);
    // The region covers the whole target, so the resampler has to fill all 1920 × 1080 pixels.
    const QRegion all(target.rect());
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        // Called without layers or a compositor. Set against HalfScaleFrameShownFullScreen, the
        // time shows how much of that frame is the resampling itself.
        drawFrame(target, frame, QRectF(0, 0, 1920, 1080), all, 1, true);
        benchmark::DoNotOptimize(target.constBits());
        times.push_back(msSince(start));
    }
    report(state, times);
}
BENCHMARK(ResampleHalfToFull)->Iterations(200)->Unit(benchmark::kMillisecond);

// A 3840×2160 window (1920×1080 points at scale 2) where 30 small layers move and fade.
void TransformOnlyFrame4K(benchmark::State& state)
{
    app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        FakeWindowBackend backend;
        WindowOptions options;
        options.frame = {0, 0, 1920, 1080};
        Window window(backend, options, FrameClock::Mode::Manual);
        // The window just created is the last in the backend's list. The scale is set before
        // anything is drawn, and the layers keep their positions in points while each point
        // becomes 2 × 2 pixels.
        backend.windows().back()->setScale(2);
        Countdown countdown(window.root());
        double t0 = mediaTime();
        // The sparks and the pumped frames count from the same t0, so the animations start with
        // the first frame.
        bench::addSparks(*window.root(), t0);
        window.show();
        double t = t0;
        // Draws the first frame, with all contents, outside the samples.
        window.clock().pump(t);
        std::vector<double> times;
        for (auto _ : state) {
            t += 1.0 / 60;
            auto start = Clock::now();
            // The time is passed in, so each frame lies a sixtieth of a second after the last,
            // whatever the real clock says.
            window.clock().pump(t, true);
            times.push_back(msSince(start));
        }
        report(state, times);
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(TransformOnlyFrame4K)->Iterations(200)->Unit(benchmark::kMillisecond);

// Frames drawn between the ticks of a window at rest and of a once-a-second countdown, over 60
// virtual seconds.
void FramesBetweenTicks(benchmark::State& state)
{
    app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // Sums over all iterations, divided by their number at the end.
    double atRest = 0, between = 0, onTicks = 0;
    for (auto _ : state) {
        FakeWindowBackend backend;
        WindowOptions options;
        options.frame = {0, 0, 1920, 1080};
        // Both windows run on the same virtual loop and show the same layers. They differ only in
        // that one countdown is ticked, so the window at rest serves as the comparison.
        Window rest(backend, options);
        Countdown still(rest.root());
        Window ticking(backend, options);
        Countdown countdown(ticking.root());
        rest.show();
        ticking.show();
        // Gives both windows time to draw their first frames before the counters are read.
        loop.advance(std::chrono::milliseconds(500));
        auto restBefore = rest.clock().counters().frames;
        Timer ticks = loop.every(std::chrono::seconds(1), [&] { countdown.tick(); });
        // Each round is one virtual second, split into 100 ms and 900 ms. Frames in the first part
        // are booked as belonging to a tick and those in the second as drawn between ticks.
        for (int s = 0; s < 60; ++s) {
            auto before = ticking.clock().counters().frames;
            loop.advance(std::chrono::milliseconds(100)); // the tick's frame
            onTicks += double(ticking.clock().counters().frames - before);
            // Read again so that the frames of the first 100 ms aren't counted a second time.
            before = ticking.clock().counters().frames;
            loop.advance(std::chrono::milliseconds(900));
            between += double(ticking.clock().counters().frames - before);
        }
        // Covers all sixty rounds at once, as nothing in this window changes that would need the
        // split.
        atRest += double(rest.clock().counters().frames - restBefore);
    }
    MainLoop::setMain(nullptr);
    double n = double(state.iterations());
    state.counters["rest_frames_60s"] = atRest / n;
    state.counters["countdown_frames_between_ticks_60s"] = between / n;
    state.counters["countdown_frames_on_ticks_60s"] = onTicks / n;
}
BENCHMARK(FramesBetweenTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
