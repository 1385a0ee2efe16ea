// The view toolkit's frame costs on a 1920×1080 scene like the meeting overlay.
#include "ui/Blur.h"
#include "ui/Compositor.h"
#include "ui/FakeWindowBackend.h"
#include "ui/FrameClock.h"
#include "ui/QtBridge.h"
#include "ui/ShapeLayer.h"
#include "ui/TextLayer.h"
#include "ui/Window.h"

#include "platform/VirtualLoop.h"

#include "BlitReference.h"
#include "Sparks.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace ovra;

namespace {

constexpr double pi = std::numbers::pi;
constexpr Size screen{1920, 1080};

using bench::app;
using bench::Clock;
using bench::msSince;

struct OverlayScene {
    // The root, countdown and ring stay reachable as members because the benchmarks render the
    // first and change the other two between frames. The remaining layers are static and are held
    // by the tree.
    LayerRef root = Layer::make();
    std::shared_ptr<TextLayer> countdown = TextLayer::make();
    std::shared_ptr<ShapeLayer> ring = ShapeLayer::make();
    std::vector<LayerRef> sparks;

    // Adds the layers from back to front: backdrop, card, title, ring, countdown and sparks. A new
    // layer belongs at the point in this order where it should be covered by the later ones.
    OverlayScene()
    {
        root->setFrame({0, 0, screen.width, screen.height});
        auto backdrop = GradientLayer::make();
        backdrop->setFrame({0, 0, screen.width, screen.height});
        backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x4a2c6d), Color::hex(0x0e6b73)});
        backdrop->setStartPoint({0, 0});
        backdrop->setEndPoint({1, 1});
        root->addSublayer(backdrop);

        // A frosted card: a blurred glow inside a rounded, shadowed panel.
        auto card = Layer::make();
        card->setFrame({560, 240, 800, 600});
        card->setCornerRadius(32);
        // The glow added below reaches 100 points past the card on every side (1000 × 800 against
        // 800 × 600), so the card has to clip it.
        card->setMasksToBounds(true);
        card->setBackgroundColor(Color::white(1, 0.12));
        card->setBorder(1, Color::white(1, 0.25));
        auto glow = GradientLayer::make();
        glow->setType(GradientLayer::Type::Radial);
        glow->setFrame({-100, -100, 1000, 800});
        glow->setColors({Color::hex(0xff7a59, 0.9), Color::hex(0xff7a59, 0)});
        glow->setStartPoint({0.5, 0.5});
        glow->setEndPoint({1, 1});
        glow->setBlurRadius(30);
        card->addSublayer(glow);
        root->addSublayer(card);

        auto title = TextLayer::make();
        title->setFrame({610, 300, 700, 80});
        TextStyle titleStyle;
        titleStyle.font = Font::system(56, FontWeight::Bold);
        titleStyle.fill = Color::white();
        titleStyle.alignment = HAlign::Center;
        titleStyle.lineLimit = 1;
        title->setStyle(titleStyle);
        title->setText("Quarterly planning review");
        root->addSublayer(title);

        ring->setFrame({810, 420, 300, 300});
        // A full turn from the top of the circle, centred in the 300 × 300 frame. Radius 130 plus
        // half the line width of 14 reaches 137, inside the 150 available. The stroke end of 0.7
        // then shows 70 % of it, or 252 degrees.
        ring->setPath(Path::arc({150, 150}, 130, -pi / 2, 3 * pi / 2));
        ring->setFillColor(Color::clear());
        ring->setStrokeColor(Color::hex(0x7cf2d0));
        ring->setLineWidth(14);
        StrokeStyle round;
        round.cap = LineCap::Round;
        ring->setStrokeStyle(round);
        ring->setStrokeEnd(0.7);
        root->addSublayer(ring);

        countdown->setFrame({810, 530, 300, 80});
        TextStyle digits;
        // Digits of equal width keep the centred time from shifting sideways as it counts down.
        digits.font = Font::system(64, FontWeight::Semibold).withMonospacedDigits();
        digits.fill = Color::white();
        digits.alignment = HAlign::Center;
        countdown->setStyle(digits);
        countdown->setText("04:59");
        root->addSublayer(countdown);

        sparks = bench::addSparks(*root, mediaTime());
    }
};

void TransformAndOpacityFrame(benchmark::State& state)
{
    // Qt needs its application object before fonts can be used, so this comes before the scene is
    // built.
    app();
    OverlayScene scene;
    Compositor compositor;
    compositor.setRoot(scene.root);
    QImage target = makeSurface(int(screen.width), int(screen.height));
    double t = mediaTime();
    // The first render has to draw every layer's contents. It is done ahead of the loop so that
    // the timed frames show only the steady cost.
    compositor.render(target, 1, t);
    // Taken after the first render, so the difference at the end counts just the contents redrawn
    // during the loop.
    auto contents = compositor.counters().contentsDrawn;
    std::vector<double> times;
    for (auto _ : state) {
        // The time given to the compositor moves on by exactly a sixtieth of a second per
        // iteration, however long the frame took, so the animations step the same way on slow and
        // fast machines.
        t += 1.0 / 60;
        auto start = Clock::now();
        compositor.render(target, 1, t);
        benchmark::DoNotOptimize(target.constBits());
        times.push_back(msSince(start));
    }
    bench::report(state, times);
    state.counters["contents_redrawn"] = double(compositor.counters().contentsDrawn - contents);
}
BENCHMARK(TransformAndOpacityFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void CountdownTextFrame(benchmark::State& state)
{
    app();
    OverlayScene scene;
    Compositor compositor;
    compositor.setRoot(scene.root);
    QImage target = makeSurface(int(screen.width), int(screen.height));
    double t = mediaTime();
    compositor.render(target, 1, t);
    // The first iteration lowers this before use, so it shows 298 seconds: "04:58" and a ring at
    // 298 / 300, about 0.993.
    int seconds = 299;
    std::vector<double> times;
    for (auto _ : state) {
        t += 1.0 / 60;
        // The clock starts before the text and the ring change, so the cost of setting them is
        // part of the frame.
        auto start = Clock::now();
        --seconds;
        // Keeps the value between 0 and 299. The text is then five characters and a terminator,
        // which fits the eight bytes.
        if (seconds < 0)
            seconds = 299;
        char text[8];
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
        scene.countdown->setText(text);
        scene.ring->setStrokeEnd(seconds / 300.0);
        compositor.render(target, 1, t);
        benchmark::DoNotOptimize(target.constBits());
        times.push_back(msSince(start));
    }
    bench::report(state, times);
}
BENCHMARK(CountdownTextFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void GaussianBlurFullScreen(benchmark::State& state)
{
    app();
    QImage image = makeSurface(int(screen.width), int(screen.height));
    {
        // The painter lives in a block of its own so that it has finished with the image before
        // the blur reads it.
        QPainter p(&image);
        QLinearGradient g(0, 0, screen.width, screen.height);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::darkMagenta);
        p.fillRect(image.rect(), g);
        // A white block with hard edges over the smooth gradient gives the blur something sharp to
        // spread.
        p.fillRect(600, 300, 700, 400, Qt::white);
    }
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        // range(0) is the radius from the registration below, 30 or 10. The source image isn't
        // replaced by the result, so every iteration blurs the same picture.
        benchmark::DoNotOptimize(gaussianBlur(image, state.range(0)).constBits());
        times.push_back(msSince(start));
    }
    bench::report(state, times);
}
BENCHMARK(GaussianBlurFullScreen)->Arg(30)->Arg(10)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// An idle overlay window over ten (virtual) seconds: the frame clock must not tick at all.
void IdleWindowTenSeconds(benchmark::State& state)
{
    app();
    VirtualLoop loop;
    // Installed before the window exists, so that its clock runs on virtual time and ten seconds
    // pass without waiting. It is taken out again at the end because the loop is a local variable.
    MainLoop::setMain(&loop);
    FakeWindowBackend backend;
    std::uint64_t frames = 0, wakeups = 0;
    for (auto _ : state) {
        WindowOptions options;
        options.frame = {0, 0, 1920, 1080};
        options.level = WindowLevel::ScreenSaver;
        Window window(backend, options);
        auto card = Layer::make();
        card->setFrame({560, 240, 800, 600});
        card->setBackgroundColor(Color::white(1, 0.2));
        window.root()->addSublayer(card);
        window.show();
        loop.advance(std::chrono::seconds(1)); // the first frame
        // The snapshot comes after the first second, so the frame that shows the window isn't
        // counted as idle work.
        auto before = window.clock().counters();
        loop.advance(std::chrono::seconds(10));
        // Both sums run over all iterations and are divided by their number at the end, so the
        // counters are averages for one ten-second stretch.
        frames += window.clock().counters().frames - before.frames;
        wakeups += window.clock().counters().scheduled - before.scheduled;
    }
    MainLoop::setMain(nullptr);
    state.counters["frames_in_10s"] = double(frames) / double(state.iterations());
    state.counters["wakeups_in_10s"] = double(wakeups) / double(state.iterations());
}
BENCHMARK(IdleWindowTenSeconds)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
