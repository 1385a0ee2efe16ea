// Scenes at 1920×1080 on the raster compositor: 200 props of every kind (step, draw and the
// damaged composite of 1,200 frames at 60 Hz), the step alone, the lo-fi preset's scene; asset
// look-ups warm and adds of an SVG and of a large JPEG. Each against its reference of the same run:
// the blit for drawing, the bare library call for the codecs.
#include "platform/AssetStore.h"
#include "platform/OvraClock.h"
#include "platform/SvgRaster.h"
#include "platform/VirtualLoop.h"
#include "scenes/SceneLayer.h"
#include "scenes/SceneSimulation.h"
#include "themes/OverlayTheme.h"
#include "ui/Compositor.h"
#include "ui/Font.h"
#include "ui/QtBridge.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "BlitReference.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace ovra;
using bench::msSince;
using Kind = PropBehaviour::Kind;

namespace {

// Serves as both the layout size of the views and the pixel size of the target, because drawFrames
// composites at scale 1.
constexpr Size screen{1920, 1080};
// At 60 Hz this is 20 seconds of scene time. The p99 of such a run rests on its dozen slowest
// frames.
constexpr int frames = 1200;

// Benchmarks can be filtered to run alone, so each one here calls this, and the static's
// initialiser does the work once per process. The home variable is set before the app and the
// fonts, so code that reads it during their set-up already finds the temporary folder.
void setUp()
{
    static bool once = [] {
        static std::string home = [] {
            char pattern[] = "/tmp/ovra-bench-scenes-XXXXXX";
            return std::string(::mkdtemp(pattern));
        }();
        ::setenv("CFFIXED_USER_HOME", home.c_str(), 1);
        bench::app();
        fonts::registerInstalled();
        return true;
    }();
    (void)once;
}

// Positions are passed as fractions, and depth follows y: 0.2 at y = 0, 0.5 at y = 0.5 and 0.8 at
// y = 1.
Prop prop(std::string id, PropKind kind, double x, double y, double size)
{
    Prop p;
    p.id = std::move(id);
    p.kind = kind;
    p.at.x = x;
    p.at.y = y;
    p.at.depth = 0.2 + 0.6 * y;
    p.look.size = size;
    return p;
}

PropBehaviour behaviour(Kind kind, double amount = 1, double speed = 1)
{
    PropBehaviour b;
    b.type = kind;
    b.amount = amount;
    b.speed = speed;
    return b;
}

// The mix: shapes (soft ones and strokes among them), 30 symbols, 20 texts, 10 emoji, 400
// particles, 10 moving pictures, 8 physics props, 3 glows, 2 blurs: 200 props.
Scene twoHundred()
{
    Scene scene;
    auto& props = scene.props;
    // Scatters props without a random generator. As 37 and 53 share no factor with the counts
    // passed in (30, 20, 10, 113), `of` successive values of i give `of` different x and y values.
    // Spot(1, 30) has remainders 7 and 23, so x = 0.05 + 0.9 * 7 / 30 = 0.26 and y = 0.08 + 0.84 *
    // 23 / 30 = 0.724. The leading double keeps the division from being an integer one.
    auto spot = [](int i, int of) { return std::pair{0.05 + 0.9 * ((i * 37) % of) / of, 0.08 + 0.84 * ((i * 53) % of) / of}; };
    const char* symbols[] = {"heart.fill", "star.fill", "moon", "cloud", "leaf", "snowflake", "sun.max", "car"};
    int n = 0;
    // Ids are given here in order of adding, p0 to p199, which is why the groups below pass an
    // empty id to prop().
    auto add = [&](Prop p) {
        p.id = "p" + std::to_string(n++);
        props.push_back(std::move(p));
    };
    for (int i = 0; i < 30; ++i) {
        auto [x, y] = spot(i, 30);
        Prop p = prop("", PropKind::Symbol, x, y, 36);
        p.look.symbol = symbols[i % 8];
        p.behaviours = {behaviour(Kind::Float), behaviour(Kind::Sway)};
        add(p);
    }
    for (int i = 0; i < 20; ++i) {
        auto [x, y] = spot(i + 3, 20);
        Prop p = prop("", PropKind::Text, x, y, 22);
        p.look.text = "note " + std::to_string(i);
        p.behaviours = {behaviour(Kind::Wander, 0.5)};
        add(p);
    }
    for (int i = 0; i < 10; ++i) {
        auto [x, y] = spot(i + 5, 10);
        Prop p = prop("", PropKind::Emoji, x, y, 40);
        p.look.text = i % 2 ? "🌧" : "☕";
        p.behaviours = {behaviour(Kind::Pulse)};
        add(p);
    }
    // Each of these is one prop holding 100 particles, so the 400 particles take only four of the
    // 200 places.
    for (int i = 0; i < 4; ++i) {
        Prop p = prop("", PropKind::Particles, 0.2 + 0.2 * i, 0.5, 8);
        p.look.count = 100;
        p.look.spread = 0.3;
        p.look.drift = i == 0 ? "rain" : i == 1 ? "rise" : i == 2 ? "fall" : "float";
        add(p);
    }
    for (int i = 0; i < 10; ++i) {
        auto [x, y] = spot(i + 7, 10);
        Prop p = prop("", PropKind::Image, x, y, 120);
        p.look.image = i % 2 ? "lofi-cat-1" : "lofi-light";
        p.behaviours = {behaviour(Kind::Breathe)};
        add(p);
    }
    for (int i = 0; i < 8; ++i) {
        Prop p = prop("", PropKind::Circle, 0.1 + 0.1 * i, 0.1, 30);
        p.behaviours = {behaviour(Kind::Physics)};
        add(p);
    }
    for (int i = 0; i < 3; ++i) {
        Prop p = prop("", PropKind::Circle, 0.3 + 0.2 * i, 0.3, 50);
        p.look.glow = 0.8;
        add(p);
    }
    for (int i = 0; i < 2; ++i) {
        Prop p = prop("", PropKind::Rect, 0.4 + 0.2 * i, 0.7, 60);
        p.look.blur = 6;
        add(p);
    }
    // The rest: plain, soft and stroked shapes and paths.
    for (int i = 0; props.size() < 200; ++i) {
        auto [x, y] = spot(i + 11, 113);
        PropKind kinds[] = {PropKind::Circle, PropKind::Rect, PropKind::Capsule, PropKind::Ellipse, PropKind::Path};
        // Kind, size, softness and stroke cycle with periods 5, 4, 3 and 4, so all their pairings
        // come up within 60 props. For i = 9 the result is a soft path of size 32 with stroke 3,
        // on an orbit.
        Prop p = prop("", kinds[i % 5], x, y, 24 + (i % 4) * 8);
        p.look.soft = i % 3 == 0;
        p.look.stroke = i % 4 == 1 ? 3 : 0;
        p.look.opacity = 0.8;
        // Five points joined by lines that cross, which makes a five-pointed star about the
        // origin, within -1 to 1 each way.
        if (p.kind == PropKind::Path)
            p.look.d = "M0 -1 L0.6 0.8 L-0.95 -0.3 L0.95 -0.3 L-0.6 0.8 Z";
        p.behaviours = {behaviour(i % 2 ? Kind::Orbit : Kind::Float, 0.6)};
        add(p);
    }
    return scene;
}

// Runs one frame per benchmark pass on a virtual clock, so the scene moves by the same steps
// however slow the machine is. The main loop is set to a local object, so it has to be cleared
// before returning.
void drawFrames(benchmark::State& state, const Scene& scene, const OverlayTheme& theme)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    OvraClock::override = loop.now();
    {
        // Shared between this function and the closure that builds the views. The inner block
        // destroys simulation, host and compositor while the virtual loop and clock are still in
        // place.
        auto sim = std::make_shared<SceneSimulation>(scene, loop.now());
        sim->fitted(theme);
        ViewHost host([sim, theme] { return ZStack({ColorView(Color::hex(0x101218)), SceneLayer(theme, sim, true)}); }, screen);
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target = makeSurface(int(screen.width), int(screen.height));
        // The first picture is drawn before timing starts, so the counted frames measure updates
        // to an existing picture.
        compositor.renderDamaged(target, 1, 0);
        auto step = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / 60));
        std::vector<double> times, views, composite;
        int frame = 0;
        for (auto _ : state) {
            // Raised before use because time 0 is already drawn: the first counted frame is at
            // 1/60 s.
            ++frame;
            auto began = bench::Clock::now();
            loop.advance(step);
            // The clock follows the loop after it has advanced and before the views are drawn, so
            // both show the same moment.
            OvraClock::override = loop.now();
            host.frame(frame / 60.0);
            // Splits the frame in two: views run from `began` to here, compositing from here on,
            // and `times` spans both.
            auto drawn = bench::Clock::now();
            compositor.renderDamaged(target, 1, frame / 60.0);
            times.push_back(msSince(began));
            views.push_back(std::chrono::duration<double, std::milli>(drawn - began).count());
            composite.push_back(msSince(drawn));
        }
        bench::report(state, times);
        // Where a frame goes: stepping and drawing the views, then compositing.
        state.counters["views_ms"] = bench::percentile(views, 50);
        // Percentiles are taken from each list by itself. The slowest views and the slowest
        // composite may fall in different frames, so the two p99 values need not add up to the p99
        // of a whole frame.
        state.counters["views_p99_ms"] = bench::percentile(views, 99);
        state.counters["composite_ms"] = bench::percentile(composite, 50);
        state.counters["composite_p99_ms"] = bench::percentile(composite, 99);
    }
    OvraClock::override.reset();
    MainLoop::setMain(nullptr);
}

void TwoHundredProps(benchmark::State& state)
{
    setUp();
    bench::blitMilliseconds();
    OverlayTheme theme = OverlayTheme::named("lofi");
    drawFrames(state, twoHundred(), theme);
}
BENCHMARK(TwoHundredProps)->Iterations(frames)->Unit(benchmark::kMillisecond);

void LofiScene(benchmark::State& state)
{
    setUp();
    bench::blitMilliseconds();
    OverlayTheme theme = OverlayTheme::named("lofi");
    // Theme and frame loop are those of TwoHundredProps, so the two results differ by the scene
    // alone.
    drawFrames(state, theme.scene->only(SceneWhere::Overlay), theme);
}
BENCHMARK(LofiScene)->Iterations(frames)->Unit(benchmark::kMillisecond);

void TwoHundredPropsStep(benchmark::State& state)
{
    setUp();
    SceneSimulation sim(twoHundred(), SystemTime{});
    sim.cursor = Point{700, 400};
    std::vector<double> times;
    SystemTime t = systemNow();
    for (auto _ : state) {
        // Simulated time, not the wall clock: every step is 16 ms long whatever the previous one
        // cost.
        t += std::chrono::milliseconds(16);
        auto began = bench::Clock::now();
        sim.step(t);
        times.push_back(msSince(began));
    }
    // The indexes below need sorted times. With 1200 passes they pick elements 600 and 1188.
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["p99_ms"] = times[times.size() * 99 / 100];
}
BENCHMARK(TwoHundredPropsStep)->Iterations(frames)->Unit(benchmark::kMicrosecond);

void AssetURLWarm(benchmark::State& state)
{
    setUp();
    // Added once outside the loop, so the passes time just the look-up.
    AssetStore::add("bench-pic", "bench", "<svg width='10' height='10'><rect width='10' height='10'/></svg>", {}, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(AssetStore::url("asset:bench-pic"));
}
BENCHMARK(AssetURLWarm)->Unit(benchmark::kMicrosecond);

std::string svg800()
{
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'><defs><linearGradient id='g'>"
                    "<stop offset='0' stop-color='#134'/><stop offset='1' stop-color='#f96'/></linearGradient></defs>"
                    "<rect width='800' height='600' fill='url(#g)'/>";
    // Circles 60 wide stand 20 apart, so neighbours overlap and their translucent fill has to be
    // blended. Number 10 has its centre at x = 200, y = 330.
    for (int i = 0; i < 40; ++i)
        s += "<circle cx='" + std::to_string(20 * i) + "' cy='" + std::to_string(300 + 10 * (i % 7)) + "' r='30' fill='#fff8'/>";
    return s + "<text x='40' y='80' font-size='48'>Scene</text></svg>";
}

// The bare librsvg draw at the same pixel size is the reference.
void AddSVG(benchmark::State& state)
{
    setUp();
    std::string svg = svg800();
    std::vector<double> times, reference;
    for (auto _ : state) {
        auto began = bench::Clock::now();
        auto check = AssetStore::add("bench-svg", "svg", svg, {}, {});
        times.push_back(msSince(began));
        if (!check.ok)
            state.SkipWithError("the SVG was refused");
        began = bench::Clock::now();
        // Twice the SVG's 800 × 600 each way. Allocating and clearing the image count towards the
        // reference time.
        QImage image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        SvgRaster::draw(svg, image);
        reference.push_back(msSince(began));
    }
    std::sort(times.begin(), times.end());
    std::sort(reference.begin(), reference.end());
    state.counters["add_ms_p50"] = times[times.size() / 2];
    state.counters["librsvg_ms_p50"] = reference[reference.size() / 2];
    // A ratio of the two medians, not the median of each pass's ratio.
    state.counters["x_librsvg"] = times[times.size() / 2] / reference[reference.size() / 2];
}
BENCHMARK(AddSVG)->Iterations(15)->Unit(benchmark::kMillisecond);

// A 4000 × 3000 JPEG of about 600 KB, just under the limit (a gradient under 2,000 translucent
// discs, so it has detail to decode); the reference is Qt's bare decode of it.
void AddJPEG(benchmark::State& state)
{
    setUp();
    QImage picture(4000, 3000, QImage::Format_RGB32);
    {
        // The block ends the painter before the picture is saved.
        QPainter p(&picture);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, QColor(20, 40, 90));
        g.setColorAt(1, QColor(250, 160, 90));
        p.fillRect(picture.rect(), g);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // A fixed seed repeats the same sequence in each run. The low eight bits are dropped
        // because in a generator modulo 2^32 they repeat after short periods; the 24 bits left
        // also keep the int from being negative.
        std::uint32_t seed = 7;
        auto next = [&seed](int below) {
            seed = seed * 1664525u + 1013904223u;
            return int((seed >> 8) % std::uint32_t(below));
        };
        for (int i = 0; i < 2000; ++i) {
            p.setBrush(QColor(next(256), next(256), next(256), 120));
            // Both radii lie between 5 and 124 and are drawn separately, so most discs are
            // ellipses.
            double r = 5 + next(120);
            p.drawEllipse(QPointF(next(4000), next(3000)), r, 5 + next(120));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 62);
    // The size depends on the quality and on the JPEG encoder in use, so it is checked before any
    // pass is timed.
    if (bytes.size() > 640'000)
        return state.SkipWithError("the fixture grew past the limit");
    std::string data = bytes.toStdString();
    state.counters["jpeg_kb"] = data.size() / 1000.0;
    std::vector<double> times, reference;
    for (auto _ : state) {
        auto began = bench::Clock::now();
        // Binary data goes in the fourth argument with its type in the fifth, and the text
        // argument that AddSVG fills stays empty.
        auto check = AssetStore::add("bench-jpeg", "jpeg", std::nullopt, data, std::string("image/jpeg"));
        times.push_back(msSince(began));
        if (!check.ok)
            state.SkipWithError(check.error.value_or("refused").c_str());
        began = bench::Clock::now();
        QImage decoded = QImage::fromData(bytes, "JPEG");
        benchmark::DoNotOptimize(decoded.width());
        reference.push_back(msSince(began));
    }
    std::sort(times.begin(), times.end());
    std::sort(reference.begin(), reference.end());
    // With eight passes this is element 4, the upper of the two middle times.
    state.counters["add_ms_p50"] = times[times.size() / 2];
    state.counters["decode_ms_p50"] = reference[reference.size() / 2];
    state.counters["x_decode"] = times[times.size() / 2] / reference[reference.size() / 2];
}
BENCHMARK(AddJPEG)->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace
