// Chime synthesis: every preset, timed next to the reference of the same chime computed with a
// sin and an exp for each sample (the formula as written), and as a fraction of it.
#include "overlay/ChimeSynth.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

using namespace ovra::ChimeSynth;

namespace {

// The reference: the direct formula, without the recurrences (one voice's partials inline).
double directSingingBowl()
{
    const Preset& p = *preset("Singing bowl");
    const double parts[4][3] = {{1, 1, 1}, {1.003, 0.8, 1.0}, {2.71, 0.4, 1.4}, {5.15, 0.15, 2.0}};
    std::size_t length = std::size_t((6 * 1.8 + 0.05) * 44100);
    std::vector<double> buffer(length, 0.0);
    const Note& note = p.notes[0];
    for (auto& q : parts)
        for (std::size_t n = 0; n < length; ++n) {
            double a = double(n) / 44100;
            double e = std::exp(-a / (note.decay / q[2])) * std::min(a / 0.004, 1.0);
            if (a > 0.01 && e < 0.0005)
                break;
            buffer[n] += note.amp * q[1] * std::sin(2 * std::numbers::pi * note.freq * q[0] * double(n) / 44100) * e;
        }
    return buffer[length / 2];
}

void Chimes(benchmark::State& state)
{
    const Preset& p = presets()[std::size_t(state.range(0))];
    state.SetLabel(p.name);
    double referenceMs = 0, ms = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(directSingingBowl());
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(wav(p));
        auto t2 = std::chrono::steady_clock::now();
        referenceMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    auto n = double(state.iterations());
    state.counters["ms"] = ms / n;
    state.counters["reference_ms"] = referenceMs / n;
    state.counters["ratio"] = ms / referenceMs;
}

} // namespace

BENCHMARK(Chimes)->DenseRange(0, 13)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
