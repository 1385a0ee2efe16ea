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

#include "BlitReference.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

using namespace ovra;
using bench::app;
using bench::blitMilliseconds;
using bench::msSince;

namespace {

constexpr Size screen{1920, 1080};

// The padding is applied before the background, so the capsule covers the text and the space
// around it. The action is empty because nothing is clicked here.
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
    // The accent is shared by the ring, its glow, the title's shadow and the Join button.
    Color accent = Color::hex(0x7cf2d0);
    StrokeStyle ringLine;
    ringLine.width = 12;
    ringLine.cap = LineCap::Round;
    StrokeStyle trackLine;
    trackLine.width = 12;
    StrokeStyle border;
    // Outlines are functions of a rectangle. Using one function for the track and the ring, and
    // another for the panel's material, tint and border, keeps the pieces exactly on top of each
    // other.
    auto circle = [](Rect r) { return Path::ellipse(r); };
    auto panel = [](Rect r) { return Path::roundedRect(r, 28); };
    char clock[16];
    std::snprintf(clock, sizeof clock, "%d:%02d", secondsLeft / 60, secondsLeft % 60);
    // From back to front: the faint full track, the part still left, and the text in the middle.
    // Only the middle item sits in a timeline, so the other two don't depend on the frame time.
    View ring = ZStack({
        ShapeView(circle, Paint(), trackLine, Color::white(1, 0.12)),
        TimelineView(TimelineSchedule::animation(), [=](const TimelineContext&) {
            return ShapeView(circle, Paint(), ringLine, accent).trim(0, *drain).shadow(accent.opacity(0.6), 12);
        }),
        VStack(Spacing(2), {Text(clock).font(Font::system(56, FontWeight::Semibold).withMonospacedDigits())
                                .foreground(Color::white()),
                            Text("until start").font(Font::system(15)).foreground(Color::white(1, 0.55))}),
    }).frame(210, 210);
    // The padding becomes part of the content's size, so the glass set as its background later
    // reaches 60 points past the ring, title and buttons.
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
// Argument 1 draws as a window does (only the damaged pixels over the last frame), 0 whole frames.
void MeetingCardSteadyFrame(benchmark::State& state)
{
    const bool damaged = state.range(0) != 0;
    app();
    VirtualLoop loop;
    // The views and the compositor live in the block below, so they are gone before the main loop
    // is reset at the end.
    MainLoop::setMain(&loop);
    {
        // Filled in by the component's body, which is the only place that can reach its state. The
        // body must have run before the first call, which comes at frame 60.
        std::function<void(int)> setSeconds;
        int frame = 0;
        double drain = 0.7;
        ViewHost host([&] {
            return Component("Card", [&](Scope& s) {
                auto seconds = s.state(299);
                setSeconds = [seconds](int v) { seconds.set(v); };
                // Reading the seconds here ties the card to that state, whereas the drain is
                // passed as a pointer and changes without the state being set.
                return meetingCard(seconds.get(), &drain);
            });
        }, screen);
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target = makeSurface(int(screen.width), int(screen.height));
        // Draws the whole card once before timing. The damaged mode relies on this, as it later
        // repaints only parts of the same target.
        compositor.renderDamaged(target, 1, 0);
        std::vector<double> times, drawing, ticks, tickDrawing;
        auto before = compositor.counters();
        for (auto _ : state) {
            ++frame;
            auto start = bench::Clock::now();
            // Once in sixty frames the countdown changes: frame 60 sets 298 and frame 600 sets
            // 289. This falls inside the timed part, so those frames include the cost of updating
            // the card.
            if (frame % 60 == 0)
                setSeconds(299 - frame / 60);
            double t = frame / 60.0;
            // Has to be set before host.frame(), which runs the timeline that reads it. After 60
            // frames t is 1 and the value about 0.6967; after 600 it is about 0.6667.
            drain = 0.7 - t / 300; // the ring drains a little every frame
            host.frame(t);
            // A second start time splits the frame: drawing covers the compositor alone, times
            // covers the view update as well.
            auto drawStart = bench::Clock::now();
            if (damaged)
                compositor.renderDamaged(target, 1, t);
            else
                compositor.render(target, 1, t);
            drawing.push_back(msSince(drawStart));
            times.push_back(msSince(start));
            // The frames with a new countdown are also kept in lists of their own, since they
            // would hardly show in a median over all frames.
            if (frame % 60 == 0) {
                ticks.push_back(times.back());
                tickDrawing.push_back(drawing.back());
            }
        }
        bench::report(state, times);
        // The frames in which the countdown changed (one in sixty, so they make up the p99).
        state.counters["countdown_frame_ms"] = bench::percentile(ticks, 50);
        state.counters["countdown_compositor_ms"] = bench::percentile(tickDrawing, 50);
        // Sorting loses the frame order, which is no longer needed here. With 600 samples the
        // element at index 300 serves as the median.
        std::sort(drawing.begin(), drawing.end());
        state.counters["compositor_ms"] = drawing[drawing.size() / 2];
        // The compositor's counters only grow, so the values from before the loop are subtracted
        // and the rest is divided by the number of frames.
        double n = double(state.iterations());
        state.counters["contents_redrawn/frame"] = double(compositor.counters().contentsDrawn - before.contentsDrawn) / n;
        state.counters["blurs/frame"] = double(compositor.counters().blurs - before.blurs) / n;
        state.counters["damaged_px/frame"] = double(compositor.counters().damagedPixels - before.damagedPixels) / n;
    }
    MainLoop::setMain(nullptr);
}
// 600 iterations give ten countdown changes for each argument. Fewer than sixty would leave the
// lists of those frames empty.
BENCHMARK(MeetingCardSteadyFrame)->Arg(1)->Arg(0)->Iterations(600)->Unit(benchmark::kMillisecond)->Repetitions(3);

void FullScreenBlurRadius30(benchmark::State& state)
{
    app();
    blitMilliseconds();
    QImage image = makeSurface(int(screen.width), int(screen.height));
    {
        // The block ends the painter before the image is blurred.
        QPainter p(&image);
        QLinearGradient g(0, 0, screen.width, screen.height);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::darkMagenta);
        p.fillRect(image.rect(), g);
        p.fillRect(600, 300, 700, 400, Qt::white);
    }
    std::vector<double> times;
    for (auto _ : state) {
        auto start = bench::Clock::now();
        benchmark::DoNotOptimize(gaussianBlur(image, 30).constBits());
        times.push_back(msSince(start));
    }
    bench::report(state, times);
}
BENCHMARK(FullScreenBlurRadius30)->Iterations(60)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A 600×440 ultra-thin material over a gradient beneath which a small layer moves every frame, so
// the material blurs afresh each frame; the same frame without the material is subtracted.
void MaterialBehindCard(benchmark::State& state)
{
    app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    blitMilliseconds();
    // Both variants have the same layers, and the card stays in the tree with a clear fill even
    // without the material. The difference between them is therefore the backdrop alone. The
    // moving layer is handed back through the reference.
    auto scene = [](bool withMaterial, LayerRef& mover) {
        auto root = Layer::make();
        root->setFrame({0, 0, screen.width, screen.height});
        auto backdrop = GradientLayer::make();
        backdrop->setFrame({0, 0, screen.width, screen.height});
        backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x0e6b73)});
        root->addSublayer(backdrop);
        mover = Layer::make();
        // Lies inside the card's area, which spans 660 to 1260 across and 320 to 760 down, so its
        // movement changes what the material has to blur.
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
    // Builds a fresh scene, compositor and target each time, draws one untimed frame, then returns
    // the median of the timed ones, so a single slow frame hardly matters.
    auto run = [&](bool withMaterial, int frames) {
        LayerRef mover;
        Compositor compositor;
        compositor.setRoot(scene(withMaterial, mover));
        QImage target = makeSurface(int(screen.width), int(screen.height));
        compositor.render(target, 1, 0);
        std::vector<double> times;
        for (int i = 0; i < frames; ++i) {
            // The x position runs from 740 to 759 and then starts again, so the square changes
            // place between frames yet stays beneath the card.
            mover->setPosition({740.0 + (i % 20), 440});
            auto start = bench::Clock::now();
            compositor.render(target, 1, 0);
            times.push_back(msSince(start));
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    std::vector<double> times;
    for (auto _ : state) {
        double with = run(true, 30), without = run(false, 30);
        // When the two medians are close, noise can make the difference negative, so it is held at
        // zero.
        times.push_back(std::max(0.0, with - without));
    }
    // The reported samples are these differences, one per iteration. The benchmark's own time also
    // includes building the scenes and both sets of frames.
    bench::report(state, times);
    MainLoop::setMain(nullptr);
}
BENCHMARK(MaterialBehindCard)->Iterations(5)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace
