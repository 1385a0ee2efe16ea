// Custom effects: the lint and translation of a 16,000-character source; the waves effect's
// compile and first frame at 960×540 (cold with MESA_SHADER_CACHE_DISABLE=true) and from the
// compile cache; its whole check in a child; a feedback + display + bloom + HDR effect at 1080p
// with the drawer's scale; five click ripples and the CRT flicker on a 1080p frame. Every figure is
// printed next to a plain opaque 1920×1080 QPainter drawImage blit of this run.
#include "backgrounds/ClickRipplesLayer.h"
#include "backgrounds/CRTLayer.h"
#include "backgrounds/EffectChecks.h"
#include "backgrounds/EffectCompiled.h"
#include "backgrounds/EffectLint.h"
#include "backgrounds/EffectProgram.h"
#include "backgrounds/EffectRenderer.h"
#include "backgrounds/ShaderUniforms.h"
#include "backgrounds/TexturePool.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuTarget.h"
#include "themes/OverlayTheme.h"
#include "ui/Canvas.h"
#include "ui/Image.h"

#include "BlitReference.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace ovra;

namespace {

using bench::Clock;
using bench::msSince;
using bench::report;

// About 16,000 characters of helpers in the subset, each calling the one before, then the effect.
std::string longSource()
{
    std::string s = "float h0(float2 p, float t) { return fbm(p + t); }\n";
    int i = 1;
    while (s.size() < 15600) {
        std::string n = std::to_string(i), m = std::to_string(i - 1);
        s += "float h" + n + "(float2 p, float t) {\n    float2 q = float2(cos(t), sin(t)) * 0.5 + p;\n"
             "    for (int k = 0; k < 2; k++) { q = q * 1.5 + float(k); }\n    return h" + m +
             "(q, t) * 0.5 + smoothstep(0.2, 0.8, q.x);\n}\n";
        ++i;
    }
    s += "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n    return float4(u.c1.rgb * h" + std::to_string(i - 1) +
         "(p, t), 1.0);\n}\n";
    return s;
}

void LintAndTranslate16k(benchmark::State& state)
{
    bench::app();
    std::string source = longSource();
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        auto problems = CustomEffects::lint(source);
        EffectProgram program = EffectProgram::fromLibrary(CustomEffects::wrap(source));
        times.push_back(msSince(start));
        if (!program.ok) {
            state.SkipWithError(program.error.value_or("refused").c_str());
            return;
        }
        benchmark::DoNotOptimize(problems);
    }
    state.counters["characters"] = double(source.size());
    report(state, times);
}
BENCHMARK(LintAndTranslate16k)->Iterations(200)->Unit(benchmark::kMillisecond);

const std::string waves = "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
                          "    float w = sin(p.x * 6.0 + t * 0.6 + fbm(p * 2.0 + t * 0.05) * 4.0) * 0.5 + 0.5;\n"
                          "    return float4(mix(u.c1.rgb, u.c2.rgb, smoothstep(0.2, 0.8, w + p.y)) + u.accent.rgb * pow(w, 8.0) * 0.3, 1.0);\n"
                          "}";

ShaderUniforms colours()
{
    ShaderUniforms u;
    u.c1 = {0.10f, 0.15f, 0.45f, 1};
    u.c2 = {0.55f, 0.10f, 0.45f, 1};
    u.accent = {0.30f, 0.90f, 0.80f, 1};
    u.time = 40;
    return u;
}

// One frame drawn and read back.
bool frame(const CustomEffects::Compiled& c, EffectRenderer::State& state, int w, int h, ShaderUniforms u)
{
    GpuTarget target;
    if (!target.bind(w, h) || !EffectRenderer::encode(u, c, w, h, state))
        return false;
    return target.read().has_value();
}

// Each source differs by a comment, so Mesa's own cache (unless disabled) and ours can't help.
void WavesCompileAndFirstFrame960(benchmark::State& state)
{
    bench::app();
    if (!GpuContext::available() || !EffectRenderer::preparePost()) {
        state.SkipWithError("no GPU");
        return;
    }
    std::vector<double> times;
    int n = 0;
    for (auto _ : state) {
        std::string source = waves + "\n// " + std::to_string(n++) + " " + std::to_string(std::rand());
        auto start = Clock::now();
        CustomEffects::Compiled c = CustomEffects::makeCompiled(source, EffectOptions{});
        EffectRenderer::State s;
        if (!frame(c, s, 960, 540, colours())) {
            state.SkipWithError("no frame");
            return;
        }
        times.push_back(msSince(start));
    }
    report(state, times);
    state.SetLabel(std::getenv("MESA_SHADER_CACHE_DISABLE") ? "cold" : "Mesa cache on");
}
BENCHMARK(WavesCompileAndFirstFrame960)->Iterations(8)->Unit(benchmark::kMillisecond);

// The compiled effect from the cache: a new surface's first frame.
void WavesFirstFrameFromCache960(benchmark::State& state)
{
    bench::app();
    if (!GpuContext::available() || !EffectRenderer::preparePost()) {
        state.SkipWithError("no GPU");
        return;
    }
    CustomEffects::Compiled c = CustomEffects::makeCompiled(waves, EffectOptions{});
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        EffectRenderer::State s;
        frame(c, s, 960, 540, colours());
        times.push_back(msSince(start));
    }
    report(state, times);
}
BENCHMARK(WavesFirstFrameFromCache960)->Iterations(20)->Unit(benchmark::kMillisecond);

void CheckSyncWaves(benchmark::State& state)
{
    bench::app();
    CustomEffectsTesting::setHelperExecutable(OVRA_EXECUTABLE);
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        CheckResult r = CustomEffects::runHelperSync(waves, std::string(OVRA_EXECUTABLE));
        times.push_back(msSince(start));
        if (!r.ok) {
            state.SkipWithError(r.error.value_or("failed").c_str());
            return;
        }
        state.counters["gpuMs"] = r.gpuMs.value_or(0);
    }
    report(state, times);
}
BENCHMARK(CheckSyncWaves)->Iterations(5)->Unit(benchmark::kMillisecond);

// Feedback, a display stage, bloom and HDR on a 1920×1080 screen at the drawer's starting scale
// (0.5: 960×540 pixels) and at full scale; the pool's free list must not move once settled.
void FeedbackDisplayBloomHdr1080p(benchmark::State& state)
{
    bench::app();
    if (!GpuContext::available() || !EffectRenderer::preparePost() || !GpuContext::makeCurrent()) {
        state.SkipWithError("no GPU");
        return;
    }
    std::string source = "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
                         "    float4 last = u.prev(uv + float2(0.002, 0.001));\n"
                         "    float d = length(p - float2(cos(t), sin(t * 1.3)) * 0.3);\n"
                         "    return max(last * 0.96, float4(u.accent.rgb * 3.0 * exp(-d * 20.0), exp(-d * 20.0)));\n}\n"
                         "float4 display(float2 uv, float2 p, float t, constant U &u) {\n"
                         "    float4 s = u.prev(uv);\n"
                         "    return float4(mix(u.c1.rgb * 0.3, s.rgb, s.a), 1.0);\n}\n";
    EffectOptions o;
    o.feedback = true;
    o.display = true;
    o.bloom = 0.6f;
    o.hdr = true;
    CustomEffects::Compiled c = CustomEffects::makeCompiled(source, o);
    double scale = state.range(0) / 100.0;
    int w = int(1920 * scale), h = int(1080 * scale);
    EffectRenderer::State s;
    GpuTarget target;
    ShaderUniforms u = colours();
    auto draw = [&] {
        target.bind(w, h);
        EffectRenderer::encode(u, c, w, h, s);
        glFinish();
        u.time += 1.0f / 60;
    };
    for (int i = 0; i < 30; ++i)
        draw();
    int freeBefore = TexturePool::shared().freeCount();
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        draw();
        times.push_back(msSince(start));
    }
    report(state, times);
    state.counters["pool_change"] = TexturePool::shared().freeCount() - freeBefore;
    state.counters["pixels_w"] = w;
}
BENCHMARK(FeedbackDisplayBloomHdr1080p)->Arg(50)->Arg(100)->Iterations(300)->Unit(benchmark::kMillisecond);

OverlayTheme rippleTheme(std::optional<AnimatedKind> kind)
{
    OverlayTheme t;
    t.accent = Color::rgb(0.3, 0.9, 0.8);
    t.text = Color::white();
    t.animation = kind;
    return t;
}

// Five ripples in mid-life drawn onto a 1080p frame, in the costliest style (sparks) and plain rings.
void FiveRipples1080p(benchmark::State& state)
{
    bench::app();
    OverlayTheme theme = rippleTheme(state.range(0) ? std::optional(AnimatedKind::Aurora) : std::nullopt);
    SystemTime now = SystemTime{} + std::chrono::seconds(1000);
    std::vector<ClickRipple> ripples;
    for (int i = 0; i < 5; ++i)
        ripples.push_back({"ripple" + std::to_string(i), {300.0 + 300 * i, 200.0 + 140 * i},
                           now - std::chrono::milliseconds(150 + 200 * i)});
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        auto start = Clock::now();
        QPainter painter(&frame);
        Canvas canvas(painter, {1920, 1080});
        ClickRipples::draw(canvas, ripples, theme, now);
        painter.end();
        times.push_back(msSince(start));
    }
    report(state, times);
    state.SetLabel(state.range(0) ? "sparks" : "rings");
}
BENCHMARK(FiveRipples1080p)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

// The redrawn flicker: a full-screen white at its opacity over the frame, per frame.
void CRTFlicker1080p(benchmark::State& state)
{
    bench::app();
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(30, 30, 60));
    std::vector<double> times;
    double t = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        QPainter painter(&frame);
        Canvas canvas(painter, {1920, 1080});
        canvas.fillRect({{0, 0}, {1920, 1080}}, Color::white().opacity(CRT::flicker(t)));
        painter.end();
        times.push_back(msSince(start));
        t += 1.0 / 60;
    }
    report(state, times);
}
BENCHMARK(CRTFlicker1080p)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
