// The connector through a real MCP client (the SDK under Node, tests/peers/mcp-bench.mjs): start-up
// (spawn to connect() resolved, 30 starts) and tools/call round trips (500 calls per tool with 20
// custom themes and a board of 100 tasks, 60 notes and 10 labels), with the home on tmpfs and on
// disk. References timed in the same run: spawning a bare process and reading a line back, and the
// protocol's ping. And the picture tools' times (tests/peers/mcp-bench.mjs previews).
#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Json.h"

#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

namespace ovra {
namespace {

std::optional<json::Value> runSession(const std::string& homeRoot, const std::string& mode, int count)
{
    std::string peers = OVRA_PEERS_DIR;
    if (!files::exists(peers + "/node_modules/@modelcontextprotocol/sdk/package.json"))
        return std::nullopt;
    bench::TemporaryFolder folder("connector", homeRoot);
    const std::string& home = folder.path();
    ChildProcess::Options options;
    options.executable = "/usr/bin/env";
    options.arguments = {"node", peers + "/mcp-bench.mjs", OVRA_EXECUTABLE, mode, std::to_string(count)};
    options.environment = {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"}, {"XDG_DATA_HOME", home + "/data"},
                           {"XDG_CACHE_HOME", home + "/cache"}, {"XDG_RUNTIME_DIR", std::nullopt},
                           {"QT_QPA_PLATFORM", std::nullopt}};
    options.pipeOutput = true;
    options.timeLimit = std::chrono::minutes(10);
    ChildProcess node(options);
    std::string output = node.readAllOutput();
    int status = node.wait();
    json::Value parsed;
    if (status != 0 || !json::parse(output, parsed))
        return std::nullopt;
    return parsed;
}

void Startup(benchmark::State& state)
{
    for (auto _ : state) {
        auto result = runSession("/dev/shm", "startup", 30);
        if (!result) {
            state.SkipWithError("the MCP SDK session didn't run (scripts/setup installs the SDK)");
            return;
        }
        const json::Value& startup = (*result)["startup"];
        const json::Value& reference = (*result)["reference"];
        state.counters["p50_ms"] = startup["p50"].get<double>();
        state.counters["p95_ms"] = startup["p95"].get<double>();
        state.counters["reference_p95_ms"] = reference["p95"].get<double>();
        state.counters["p95_x_reference"] = startup["p95"].get<double>() / reference["p95"].get<double>();
    }
}

void RoundTrips(benchmark::State& state, const char* homeRoot)
{
    for (auto _ : state) {
        auto result = runSession(homeRoot, "roundtrips", 500);
        if (!result) {
            state.SkipWithError("the MCP SDK session didn't run (scripts/setup installs the SDK)");
            return;
        }
        double pingP99 = (*result)["ping"]["p99"].get<double>();
        for (const auto& [tool, figures] : result->items()) {
            state.counters[tool + "_p50_ms"] = figures["p50"].get<double>();
            state.counters[tool + "_p99_ms"] = figures["p99"].get<double>();
            if (tool != "ping")
                state.counters[tool + "_p99_x_ping"] = figures["p99"].get<double>() / pingP99;
        }
    }
}

// The picture tools, ten warm calls each: the medians are the figures.
void Previews(benchmark::State& state)
{
    for (auto _ : state) {
        auto result = runSession("/dev/shm", "previews", 10);
        if (!result) {
            state.SkipWithError("the MCP SDK session didn't run (scripts/setup installs the SDK)");
            return;
        }
        for (const auto& [tool, figures] : result->items()) {
            state.counters[tool + "_p50_ms"] = figures["p50"].get<double>();
            state.counters[tool + "_p95_ms"] = figures["p95"].get<double>();
        }
    }
}

BENCHMARK(Startup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Previews)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RoundTrips, Tmpfs, "/dev/shm")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RoundTrips, Disk, "/var/tmp")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ovra
