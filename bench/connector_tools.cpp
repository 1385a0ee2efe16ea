// The connector's work in process: reading the assistant's largest scene (64,000 bytes) strictly and
// cleaning it, counted in instructions; and how often a waiting live measurement wakes.
#include "connector/OvraConnector.h"
#include "perf/LiveMeasure.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "themes/Scene.h"

#include "Instructions.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <chrono>

namespace ovra {
namespace {

// Forty props with behaviours, reactions and long texts, padded to exactly the size limit.
json::Value largestScene()
{
    // One filler length serves every prop, so a single number sets the scene's size. The letter
    // follows the index and starts again at 'a' for prop 26.
    auto build = [](std::size_t filler) {
        json::Value props = json::Value::array();
        // i / 8 is an integer division, so the props fill a grid of eight columns and five rows:
        // prop 39 gets x 0.875 and y 0.8.
        for (int i = 0; i < 40; ++i)
            props.push_back({
                {"id", "prop-" + std::to_string(i)},
                {"kind", i % 2 ? "text" : "circle"},
                {"look", {{"text", std::string(filler, 'a' + i % 26)}, {"size", 20 + i}, {"color", "accent"}}},
                {"at", {{"x", (i % 8) / 8.0}, {"y", (i / 8) / 5.0}, {"depth", 0.5}}},
                {"behaviours", {{{"type", "float"}, {"amount", 0.4}}, {{"type", "orbitPath"}, {"rx", 100}, {"ry", 40}, {"period", 9}}}},
                {"reactions", {{{"on", "click"}, {"do", "say"}, {"text", "Hello from " + std::to_string(i)}},
                               {{"on", "countdown"}, {"seconds", 10}, {"do", "hide"}}}},
            });
        return json::Value{{"props", std::move(props)}};
    };
    // Each step lengthens forty texts by one byte, so the loop stops with 0 to 39 bytes still
    // free. The scene with one-letter texts must fit, or the subtraction below would wrap around.
    std::size_t filler = 1;
    while (json::write(build(filler + 1)).size() <= 64000)
        ++filler;
    json::Value scene = build(filler);
    // A scene of 63,975 bytes leaves 25, which go to the first prop's text alone, at one byte a
    // letter.
    std::size_t missing = 64000 - json::write(scene).size();
    scene["props"][0]["look"]["text"] = std::string(filler + missing, 'a');
    return scene;
}

void DecodeScene(benchmark::State& state)
{
    json::Value scene = largestScene();
    if (json::write(scene).size() != 64000) {
        state.SkipWithError("the scene isn't 64,000 bytes");
        return;
    }
    // The scene is a parsed value built before the loop, so neither building it nor reading JSON
    // text is counted.
    for (auto _ : bench::counted(state)) {
        auto decoded = OvraConnector::decodeScene(scene);
        benchmark::DoNotOptimize(decoded);
    }
}

// A measurement whose child takes two seconds: the waiting thread's wake-ups per second.
void LiveMeasureWaiting(benchmark::State& state)
{
    bench::TemporaryFolder folder("live-measure", "/dev/shm");
    std::string child = folder.path() + "/child.sh";
    // The child is started as a program of its own, so the script needs its interpreter line and
    // the owner's execute bit.
    files::writeAtomically(child, "#!/bin/sh\nsleep 2\n", 0700);
    for (auto _ : state) {
        rusage before{}, after{};
        // RUSAGE_THREAD covers the calling thread alone; switches of other threads don't show in
        // the figure.
        getrusage(RUSAGE_THREAD, &before);
        auto started = std::chrono::steady_clock::now();
        auto answer = LiveMeasure::run("midnight", {.executable = child});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        getrusage(RUSAGE_THREAD, &after);
        benchmark::DoNotOptimize(answer);
        // Voluntary and involuntary switches are added: 40 and 2 within 2.1 s give 20 a second.
        double wakes = double(after.ru_nvcsw - before.ru_nvcsw) + double(after.ru_nivcsw - before.ru_nivcsw);
        state.counters["wakes_per_s"] = wakes / seconds;
        state.counters["waited_s"] = seconds;
    }
}

BENCHMARK(DecodeScene)->Unit(benchmark::kMillisecond);
BENCHMARK(LiveMeasureWaiting)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ovra
