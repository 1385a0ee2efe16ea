// Shader and canvas backgrounds at 1920×1080. Each built-in kind settles its render scale on this
// machine's GPU times, then 600 frames are timed: draw, read back, resample to full size and
// composite. The real pipeline overlaps the draw (render thread), the read-back (completion
// thread) and the composite (main thread); timed here one after another, the total bounds it.
// Every figure is printed next to a plain opaque 1920×1080 QPainter drawImage blit of this run.
// Cold program builds: run with MESA_SHADER_CACHE_DISABLE=true.
#include "backgrounds/AnimatedLayer.h"
#include "backgrounds/BuiltInShaders.h"
#include "backgrounds/GPUBurn.h"
#include "backgrounds/ResolutionScaler.h"
#include "backgrounds/ShaderDrawer.h"
#include "backgrounds/ShaderPipelines.h"
#include "backgrounds/ShaderUniforms.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuProgram.h"
#include "gpu/GpuTarget.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/Canvas.h"
#include "ui/Compositor.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/views/ViewHost.h"

#include "BlitReference.h"
#include "ui/views/View.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>

using namespace ovra;

namespace {

using bench::Clock;
using bench::msSince;
using bench::report;

constexpr Size screen{1920, 1080};

ShaderUniforms uniformsFor(ShaderKind kind)
{
    ShaderUniforms u;
    u.kind = int(kind);
    u.c1 = {0.10f, 0.15f, 0.45f, 1};
    u.c2 = {0.55f, 0.10f, 0.45f, 1};
    u.accent = {0.30f, 0.90f, 0.80f, 1};
    u.light = 1;
    return u;
}

void BuiltInKind(benchmark::State& state)
{
    bench::app();
    auto kind = ShaderKind(state.range(0));
    auto program = ShaderPipelines::pipeline(kind);
    if (!program || !GpuContext::makeCurrent()) {
        state.SkipWithError("no GPU");
        return;
    }
    auto root = Layer::make();
    root->setFrame({0, 0, screen.width, screen.height});
    auto layer = Layer::make();
    layer->setFrame({0, 0, screen.width, screen.height});
    root->addSublayer(layer);
    Compositor compositor;
    compositor.setRoot(root);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    compositor.renderDamaged(target, 1, 0);

    GpuTarget gpu;
    ShaderUniforms u = uniformsFor(kind);
    double ceiling = kind == ShaderKind::Synthwave || kind == ShaderKind::Starfield ? 1.0 : 0.5;
    ResolutionScaler scaler(0, false);
    double clock = 0;
    auto frame = [&](std::vector<double>* total, std::vector<double>* mainShare, std::vector<double>* render) {
        scaler.adapt(ceiling, "bench " + std::to_string(int(kind)), 60, clock);
        auto [w, h] = drawableSize(screen, 1, scaler.resolution());
        auto start = Clock::now();
        gpu.bind(w, h);
        u.res = {float(w), float(h)};
        u.time = float(40 + clock);
        drawFullScreen(*program, &u, sizeof u);
        glFinish();
        double drawn = msSince(start);
        auto image = gpu.read(double(w) / screen.width);
        double readBack = msSince(start);
        auto composite = Clock::now();
        layer->setContents(Image::frame(image->qt(), translucent(kind) ? FrameAlpha::Translucent : FrameAlpha::Opaque,
                                        double(w) / screen.width));
        compositor.renderDamaged(target, 1, clock);
        benchmark::DoNotOptimize(target.constBits());
        double main = msSince(composite);
        scaler.gpuTimes().add(drawn / 1000);
        clock += 1.0 / 60;
        if (total) {
            total->push_back(readBack + main);
            mainShare->push_back(main);
            render->push_back(drawn);
        }
    };
    // Settling: the first 2 s at 60 Hz are not judged.
    for (int i = 0; i < 120; ++i)
        frame(nullptr, nullptr, nullptr);
    std::vector<double> total, mainShare, render;
    for (auto _ : state)
        frame(&total, &mainShare, &render);
    report(state, total);
    state.counters["scale"] = scaler.resolution();
    state.counters["main_p99_ms"] = bench::percentile(mainShare, 99);
    state.counters["gpu_p99_ms"] = bench::percentile(render, 99);
    state.SetLabel(shaderKindName(kind));
}
BENCHMARK(BuiltInKind)->DenseRange(0, shaderKindCount - 1)->Iterations(600)->Unit(benchmark::kMillisecond);

// Building and readying all nine programs (what the warm-up does off the main thread): cold with
// MESA_SHADER_CACHE_DISABLE=true, else warm from Mesa's disk cache.
void WarmUpAllKinds(benchmark::State& state)
{
    bench::app();
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int k = 0; k < shaderKindCount; ++k) {
            auto program = GpuProgram::build(BuiltInShaders::vertex(), BuiltInShaders::fragment(ShaderKind(k)));
            ShaderUniforms u = uniformsFor(ShaderKind(k));
            if (!program || !program->warm(&u, sizeof u)) {
                state.SkipWithError("no GPU");
                return;
            }
        }
        times.push_back(msSince(start));
    }
    report(state, times);
    state.counters["first_ms"] = times.front();
    state.SetLabel(std::getenv("MESA_SHADER_CACHE_DISABLE") ? "cold" : "warm");
}
BENCHMARK(WarmUpAllKinds)->Iterations(3)->Unit(benchmark::kMillisecond);

// A still 1080p background (a preview): the theme's shader still frame at half scale, enlarged.
void Still1080p(benchmark::State& state)
{
    bench::app();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    OverlayTheme theme = OverlayTheme::named("molten");
    std::vector<double> times;
    for (auto _ : state) {
        ViewHost host([&] { return ThemeBackgroundView(theme, false, false); }, screen);
        auto start = Clock::now();
        Image image = host.renderImage(1, 0);
        benchmark::DoNotOptimize(image.pixelWidth());
        times.push_back(msSince(start));
    }
    report(state, times);
    state.SetLabel(theme.id);
}
BENCHMARK(Still1080p)->Iterations(30)->Unit(benchmark::kMillisecond);

// One frame of a canvas background at 1920×1080 (what a worker draws per frame).
void CanvasBackground(benchmark::State& state)
{
    bench::app();
    const AnimatedKind kinds[] = {AnimatedKind::Scanlines, AnimatedKind::Synthwave, AnimatedKind::Aurora,
                                  AnimatedKind::Starfield, AnimatedKind::Rain, AnimatedKind::Fog};
    AnimatedKind kind = kinds[state.range(0)];
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    double t = 1000;
    for (auto _ : state) {
        auto start = Clock::now();
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        Canvas canvas(painter, screen);
        EffectFrame frame;
        frame.t = t += 1.0 / 60;
        drawAnimated(canvas, screen, kind, frame, EffectColors{});
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
        times.push_back(msSince(start));
    }
    report(state, times);
    state.SetLabel(std::string(rawValue(kind)));
}
BENCHMARK(CanvasBackground)->DenseRange(0, 5)->Iterations(120)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// `--gpu-burn f` keeps the GPU busy for about f of the time: the measured share over 3 s.
void GpuBurnShare(benchmark::State& state)
{
    double f = double(state.range(0)) / 100;
    std::optional<double> share;
    for (auto _ : state)
        share = GPUBurn::busyShare(f, 3);
    if (!share) {
        state.SkipWithError("no GPU");
        return;
    }
    state.counters["fraction"] = f;
    state.counters["busy"] = *share;
    state.counters["off_by"] = *share - f;
    state.counters["blit_ms"] = bench::blitMilliseconds();
}
BENCHMARK(GpuBurnShare)->Arg(25)->Arg(50)->Arg(75)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
