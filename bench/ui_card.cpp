// The meeting card as views over a full-screen gradient, backdrop blurs and materials, each timed
// against the reference: a plain opaque 1920×1080 QPainter drawImage blit, in the same run.
#include "ui/Blur.h"
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/QtBridge.h"
#include "ui/ShapeLayer.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

using namespace ovra;

namespace {

constexpr Size screen{1920, 1080};

QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_ui_card";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(argc, argv);
    return application;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The median of 40 blits of an opaque full-screen image onto a full-screen target.
double blitMilliseconds()
{
    QImage source = makeSurface(int(screen.width), int(screen.height));
    source.fill(QColor(30, 40, 90));
    QImage target = makeSurface(int(screen.width), int(screen.height));
    std::vector<double> times;
    for (int i = 0; i < 40; ++i) {
        auto start = std::chrono::steady_clock::now();
        QPainter p(&target);
        p.drawImage(0, 0, source);
        p.end();
        times.push_back(millisecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(benchmark::State& state, std::vector<double> times, double blit)
{
    std::sort(times.begin(), times.end());
    double p50 = times[times.size() / 2], p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    state.counters["blit_ms"] = blit;
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["p50_x_blit"] = p50 / blit;
    state.counters["p99_x_blit"] = p99 / blit;
}

View button(const std::string& title, Color fill, Color text)
{
    return Button(Text(title).font(Font::system(17, FontWeight::Semibold)).foreground(text)
                      .padding(EdgeInsets{12, 28, 12, 28})
                      .background(Capsule(fill)),
                  [] {});
}

// Title, ring on a per-frame timeline, countdown text, three styled buttons, a glass panel.
View meetingCard(int secondsLeft, const double* drain)
{
    Color accent = Color::hex(0x7cf2d0);
    StrokeStyle ringLine;
    ringLine.width = 12;
    ringLine.cap = LineCap::Round;
    StrokeStyle trackLine;
    trackLine.width = 12;
    StrokeStyle border;
    auto circle = [](Rect r) { return Path::ellipse(r); };
    auto panel = [](Rect r) { return Path::roundedRect(r, 28); };
    char clock[16];
    std::snprintf(clock, sizeof clock, "%d:%02d", secondsLeft / 60, secondsLeft % 60);
    View ring = ZStack({
        ShapeView(circle, Paint(), trackLine, Color::white(1, 0.12)),
        TimelineView(TimelineSchedule::animation(), [=](const TimelineContext&) {
            return ShapeView(circle, Paint(), ringLine, accent).trim(0, *drain).shadow(accent.opacity(0.6), 12);
        }),
        VStack(Spacing(2), {Text(clock).font(Font::system(56, FontWeight::Semibold).withMonospacedDigits())
                                .foreground(Color::white()),
                            Text("until start").font(Font::system(15)).foreground(Color::white(1, 0.55))}),
    }).frame(210, 210);
    View content = VStack(Spacing(22), {
        ring,
        Text("Quarterly planning review").font(Font::system(40, FontWeight::Bold)).foreground(Color::white())
            .shadow(accent.opacity(0.3), 22),
        HStack(Spacing(14), {button("Join", accent, Color::black()), button("Snooze", Color::white(1, 0.16), Color::white()),
                             button("Dismiss", Color::white(1, 0.1), Color::white())}),
    }).padding(60);
    View glass = ZStack({MaterialView(Material::ultraThin(), panel),
                         ShapeView(panel, Color::hex(0x1b1f3a, 0.35)),
                         StrokeBorder(panel, Color::white(1, 0.14), border)})
                     .shadow(Color::black().opacity(0.25), 30, 0, 12);
    return ZStack({Rectangle(Paint::linear({Color::hex(0x1b1f3a), Color::hex(0x4a2c6d), Color::hex(0x0e6b73)}, {0, 0}, {1, 1})),
                   content.background(glass)});
}

// Steady frames: the ring's timeline redraws every frame, the countdown changes once a second.
void MeetingCardSteadyFrame(benchmark::State& state)
{
    app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        double blit = blitMilliseconds();
        std::function<void(int)> setSeconds;
        int frame = 0;
        double drain = 0.7;
        ViewHost host([&] {
            return Component("Card", [&](Scope& s) {
                auto seconds = s.state(299);
                setSeconds = [seconds](int v) { seconds.set(v); };
                return meetingCard(seconds.get(), &drain);
            });
        }, screen);
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target = makeSurface(int(screen.width), int(screen.height));
        compositor.render(target, 1, 0);
        std::vector<double> times;
        auto drawnBefore = compositor.counters().contentsDrawn;
        for (auto _ : state) {
            ++frame;
            auto start = std::chrono::steady_clock::now();
            if (frame % 60 == 0)
                setSeconds(299 - frame / 60);
            double t = frame / 60.0;
            drain = 0.7 - t / 300; // the ring drains a little every frame
            host.frame(t);
            compositor.render(target, 1, t);
            times.push_back(millisecondsSince(start));
        }
        report(state, times, blit);
        state.counters["contents_redrawn/frame"] =
            double(compositor.counters().contentsDrawn - drawnBefore) / double(state.iterations());
    }
    MainLoop::setMain(nullptr);
}
BENCHMARK(MeetingCardSteadyFrame)->Iterations(600)->Unit(benchmark::kMillisecond)->Repetitions(3);

void fullScreenBlurRadius30(benchmark::State& state)
{
    app();
    double blit = blitMilliseconds();
    QImage image = makeSurface(int(screen.width), int(screen.height));
    {
        QPainter p(&image);
        QLinearGradient g(0, 0, screen.width, screen.height);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::darkMagenta);
        p.fillRect(image.rect(), g);
        p.fillRect(600, 300, 700, 400, Qt::white);
    }
    std::vector<double> times;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(gaussianBlur(image, 30).constBits());
        times.push_back(millisecondsSince(start));
    }
    report(state, times, blit);
}
BENCHMARK(fullScreenBlurRadius30)->Iterations(60)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A 600×440 ultra-thin material over a gradient beneath which a small layer moves every frame, so
// the material blurs afresh each frame; the same frame without the material is subtracted.
void MaterialBehindCard(benchmark::State& state)
{
    app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    double blit = blitMilliseconds();
    auto scene = [](bool withMaterial, LayerRef& mover) {
        auto root = Layer::make();
        root->setFrame({0, 0, screen.width, screen.height});
        auto backdrop = GradientLayer::make();
        backdrop->setFrame({0, 0, screen.width, screen.height});
        backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x0e6b73)});
        root->addSublayer(backdrop);
        mover = Layer::make();
        mover->setFrame({700, 400, 80, 80});
        mover->setBackgroundColor(Color::hex(0xffd166));
        root->addSublayer(mover);
        auto card = ShapeLayer::make();
        card->setFrame({660, 320, 600, 440});
        card->setPath(Path::roundedRect({0, 0, 600, 440}, 28));
        card->setFillColor(Color::clear());
        if (withMaterial)
            card->setBackdrop(Material::ultraThin());
        root->addSublayer(card);
        return root;
    };
    auto run = [&](bool withMaterial, int frames) {
        LayerRef mover;
        Compositor compositor;
        compositor.setRoot(scene(withMaterial, mover));
        QImage target = makeSurface(int(screen.width), int(screen.height));
        compositor.render(target, 1, 0);
        std::vector<double> times;
        for (int i = 0; i < frames; ++i) {
            mover->setPosition({740.0 + (i % 20), 440});
            auto start = std::chrono::steady_clock::now();
            compositor.render(target, 1, 0);
            times.push_back(millisecondsSince(start));
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    std::vector<double> times;
    for (auto _ : state) {
        double with = run(true, 30), without = run(false, 30);
        times.push_back(std::max(0.0, with - without));
    }
    report(state, times, blit);
    MainLoop::setMain(nullptr);
}
BENCHMARK(MaterialBehindCard)->Iterations(5)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace
