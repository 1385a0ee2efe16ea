// Custom effects: the lint and translation of a 16,000-character source. Every figure is printed
// next to a plain opaque 1920×1080 QPainter drawImage blit of this run.
#include "backgrounds/EffectLint.h"
#include "backgrounds/EffectProgram.h"

#include "BlitReference.h"

#include <benchmark/benchmark.h>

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
            state.SkipWithError(program.errors.empty() ? "refused" : program.errors[0].c_str());
            return;
        }
        benchmark::DoNotOptimize(problems);
    }
    state.counters["characters"] = double(source.size());
    report(state, times);
}
BENCHMARK(LintAndTranslate16k)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
