// The scene script child: start-up with a long script against a bare child, the round trip of one
// tick that sets ten props against an empty call, and the child's peak memory.
#include "platform/ChildProcess.h"
#include "scenes/ScriptHelper.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

using namespace ovra;

namespace {

std::string longScript()
{
    std::string source = "var props = [];\nfor (var i = 0; i < 10; i++) props.push('p' + i);\n"
                         "function onTick(t, dt, info) { for (var i = 0; i < props.length; i++)"
                         " ovra.set(props[i], {x: 0.5 + 0.3 * Math.sin(t + i), y: 0.5, opacity: info.urgency}); }\n";
    while (source.size() < 24000)
        source += "// padding to the longest script a theme may carry, as comments the engine still parses\n";
    return source.substr(0, 24000);
}

double peakKiB(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6));
    return 0;
}

// The reference's mean seconds per iteration, timed earlier in the same run.
double bareStart = 0;
double emptyCall = 0;

double seconds(std::chrono::steady_clock::time_point since, benchmark::State& state)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() / double(state.iterations());
}

void start(benchmark::State& state, const std::string& source, double* reference)
{
    double peak = 0;
    double paused = 0;
    auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto host = ScriptHelper::start(source, json::Value::object(), OVRA_EXECUTABLE);
        if (!host || host->loadError()) {
            state.SkipWithError("the child didn't load");
            return;
        }
        state.PauseTiming();
        auto pausedAt = std::chrono::steady_clock::now();
        peak = std::max(peak, peakKiB(host->pid()));
        host.reset();
        paused += std::chrono::duration<double>(std::chrono::steady_clock::now() - pausedAt).count();
        state.ResumeTiming();
    }
    double mean = seconds(began, state) - paused / double(state.iterations());
    state.counters["peakRssMiB"] = peak / 1024;
    if (reference)
        *reference = mean;
    else if (bareStart > 0)
        state.counters["ratioToBare"] = mean / bareStart;
}

void ChildStartBare(benchmark::State& state) { start(state, "", &bareStart); }
void ChildStartWith24000Characters(benchmark::State& state) { start(state, longScript(), nullptr); }

void call(benchmark::State& state, const std::string& fn, double* reference)
{
    auto host = ScriptHelper::start(longScript(), json::Value::object(), OVRA_EXECUTABLE);
    if (!host || host->loadError()) {
        state.SkipWithError("the child didn't load");
        return;
    }
    json::Value info = {{"urgency", 0.2}, {"secondsLeft", 30}};
    double t = 0;
    auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto reply = host->call(fn, json::Value::array({t += 0.05, 0.05, info}), 2.0);
        if (!reply) {
            state.SkipWithError("no reply");
            return;
        }
        benchmark::DoNotOptimize(reply);
    }
    double mean = seconds(began, state);
    state.counters["peakRssMiB"] = peakKiB(host->pid()) / 1024;
    if (reference)
        *reference = mean;
    else if (emptyCall > 0)
        state.counters["ratioToEmptyCall"] = mean / emptyCall;
}

void EmptyCallReference(benchmark::State& state) { call(state, "undefinedHandler", &emptyCall); }
void TickSettingTenProps(benchmark::State& state) { call(state, "onTick", nullptr); }

} // namespace

BENCHMARK(ChildStartBare)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ChildStartWith24000Characters)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(EmptyCallReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(TickSettingTenProps)->Unit(benchmark::kMicrosecond);
