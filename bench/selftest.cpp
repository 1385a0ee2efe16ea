// The self-test: `ovra --selftest-themes` as the real executable runs it (its re-run in a fresh home,
// the script host children, llvmpipe for the shader backgrounds), without and with OVRA_RENDER_DIR;
// each self-test function's share in process; and the instructions of the sample data, of the
// layout and widget rows, of the board rows and of the live store's section.
#include "board/BoardJson.h"
#include "board/BoardStore.h"
#include "capture/BoardStoreSelfTest.h"
#include "capture/SceneSelfTest.h"
#include "capture/SelfTestRenders.h"
#include "capture/SelfTestReport.h"
#include "capture/SwipeSelfTest.h"
#include "capture/ThemeSelfTest.h"
#include "capture/checks/LayoutChecks.h"
#include "capture/checks/SpotifyChecks.h"
#include "capture/checks/SceneChecks.h"
#include "capture/checks/WidgetChecks.h"
#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/ToolRun.h"
#include "sample-data/SampleData.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

using namespace ovra;

namespace {

using bench::Clock;
using bench::msSince;

void setUp() { bench::appInPrivateHome("bench-selftest"); }

// The parts of the run whose share the executable's output shows, by their check names' prefixes.
struct Section {
    const char* counter;
    std::vector<std::string> prefixes;
};
const std::vector<Section> sections{
    {"connector_ms", {"ok   connector: ", "ok   effects: ", "ok   assets: "}},
    {"online_library_ms", {"ok   cloud: "}},
    {"swipe_ms", {"ok   swipe: "}},
};

// One run of the real executable to its end; its status. With `shares`, each section's time: from
// the line before its first line to its last line, as the lines arrive.
int selfTest(const std::optional<std::string>& renderFolder, std::map<std::string, double>* shares = nullptr)
{
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = {"--selftest-themes"};
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.environment["OVRA_RENDER_DIR"] = renderFolder;
    options.pipeOutput = true;
    auto start = Clock::now();
    ChildProcess child(options);
    double previous = 0;
    std::map<std::string, std::pair<double, double>> spans;  // section: (its start, its last line)
    while (auto line = child.readLine()) {
        double at = msSince(start);
        if (line->starts_with("FAIL "))
            std::fprintf(stderr, "%s\n", line->c_str());
        for (const Section& section : sections)
            for (const std::string& prefix : section.prefixes)
                if (line->starts_with(prefix)) {
                    auto [span, fresh] = spans.try_emplace(section.counter, previous, at);
                    span->second.second = at;
                }
        previous = at;
    }
    if (shares)
        for (const auto& [name, span] : spans)
            (*shares)[name] = span.second - span.first;
    return child.wait();
}

void report(benchmark::State& state, std::vector<double> times)
{
    state.counters["median_ms"] = bench::percentile(times, 50);
    state.counters["p90_ms"] = bench::percentile(times, 90);
}

void SelfTestExecutable(benchmark::State& state)
{
    std::vector<double> times;
    std::map<std::string, std::vector<double>> shares;
    for (auto _ : state) {
        std::map<std::string, double> run;
        auto start = Clock::now();
        if (selfTest(std::nullopt, &run) != 0)
            state.SkipWithError("a check failed");
        times.push_back(msSince(start));
        for (const auto& [name, ms] : run)
            shares[name].push_back(ms);
    }
    report(state, times);
    for (auto& [name, list] : shares)
        state.counters[name] = bench::percentile(list, 50);
}
BENCHMARK(SelfTestExecutable)->Iterations(10)->Unit(benchmark::kMillisecond);

void SelfTestExecutableWithRenders(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        bench::TemporaryFolder folder("selftest-renders");
        auto start = Clock::now();
        if (selfTest(folder.path()) != 0)
            state.SkipWithError("a check failed");
        times.push_back(msSince(start));
    }
    report(state, times);
}
BENCHMARK(SelfTestExecutableWithRenders)->Iterations(10)->Unit(benchmark::kMillisecond);

// Each function of the run in this process, its report thrown away. The script checks need the real
// executable's --scene-script mode, so the scenes' share here leaves them out; the difference to the
// executable's time is theirs and the start-up's.
void SelfTestShares(benchmark::State& state)
{
    setUp();
    std::FILE* sink = std::fopen("/dev/null", "w");
    struct Share {
        const char* name;
        std::function<void(SelfTestReport&)> run;
        std::vector<double> times;
    };
    std::vector<Share> shares{
        {"theme_checks_ms", ThemeSelfTest::themeChecks, {}},
        {"layout_and_widget_rows_ms",
         [](SelfTestReport& r) {
             r.run(LayoutChecks::all());
             r.run(WidgetChecks::model());
             r.run(WidgetChecks::resizeAndData(systemNow()));
         },
         {}},
        {"board_rows_ms", ThemeSelfTest::boardRows, {}},
        {"renders_ms", [](SelfTestReport& r) { SelfTestRenders::run(r, std::nullopt, SpotifyChecks::layout()); }, {}},
        {"scene_rows_without_scripts_ms",
         [](SelfTestReport& r) {
             r.run(SceneChecks::model());
             r.run(SceneChecks::shapes());
         },
         {}},
    };
    for (auto _ : state) {
        for (Share& share : shares) {
            SelfTestReport report(sink);
            auto start = Clock::now();
            share.run(report);
            share.times.push_back(msSince(start));
        }
    }
    for (Share& share : shares)
        state.counters[share.name] = bench::percentile(share.times, 50);
    std::fclose(sink);
}
BENCHMARK(SelfTestShares)->Iterations(10)->Unit(benchmark::kMillisecond);

void SampleBoard200x120(benchmark::State& state)
{
    SystemTime now = systemNow();
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(SampleData::board(200, 120, now));
}
BENCHMARK(SampleBoard200x120)->Unit(benchmark::kMicrosecond);

void SampleMeetings(benchmark::State& state)
{
    SystemTime now = systemNow();
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(SampleData::meetings(now));
}
BENCHMARK(SampleMeetings)->Unit(benchmark::kMicrosecond);

// The rows with their fixtures: the cleaned themes are made once per process, as in the self-test.
void LayoutAndWidgetRows(benchmark::State& state)
{
    setUp();
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : bench::counted(state)) {
        SelfTestReport report(sink);
        report.run(LayoutChecks::all());
        report.run(WidgetChecks::model());
        report.run(WidgetChecks::resizeAndData(systemNow()));
        if (report.failures() != 0)
            state.SkipWithError("a row failed");
    }
    std::fclose(sink);
}
BENCHMARK(LayoutAndWidgetRows)->Unit(benchmark::kMillisecond);

// The swipe-in checks that run in process alone: the presets, the slide, the lenient reading and
// the drivers (the connector's tool calls left out).
void SwipeChecksWithoutTools(benchmark::State& state)
{
    setUp();
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : bench::counted(state)) {
        SelfTestReport report(sink);
        SwipeSelfTest::presetChecks(report, SwipeIn::presets());
        SwipeSelfTest::styleChecks(report);
        SwipeSelfTest::driverChecks(report, SwipeIn::presets());
        if (report.failures() != 0)
            state.SkipWithError("a check failed");
    }
    std::fclose(sink);
}
BENCHMARK(SwipeChecksWithoutTools)->Unit(benchmark::kMillisecond);

void BoardRows(benchmark::State& state)
{
    setUp();
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : bench::counted(state)) {
        SelfTestReport report(sink);
        ThemeSelfTest::boardRows(report);
        if (report.failures() != 0)
            state.SkipWithError("a row failed");
    }
    std::fclose(sink);
}
BENCHMARK(BoardRows)->Unit(benchmark::kMillisecond);

// The live store's section on a store of its own with a board of the sample's size, its replace
// and restore included; the loop never turns during it, so no save runs. Marks this process a
// tool run, so it is registered last.
void BoardStoreSection(benchmark::State& state)
{
    setUp();
    markToolRun();
    bench::TemporaryFolder folder("selftest-board");
    const std::string path = folder.path() + "/board.json";
    std::FILE* sink = std::fopen("/dev/null", "w");
    files::writeAtomically(path, *BoardJson::encode(SampleData::board(200, 120, systemNow())));
    BoardStore store(path);
    const auto written = files::read(path);
    const auto modified = std::filesystem::last_write_time(path);
    const BoardRecords::Stored kept = store.stored();
    long long writes = 0;
    for (auto _ : bench::counted(state)) {
        SelfTestReport report(sink);
        BoardStoreSelfTest::run(report, store);
        if (report.failures() != 0)
            state.SkipWithError("a check failed");
        bench::Uncounted uncounted;
        if (files::read(path) != written || std::filesystem::last_write_time(path) != modified)
            ++writes;
        if (!(store.stored() == kept))
            state.SkipWithError("the board wasn't put back");
    }
    state.counters["board_file_writes"] = double(writes);
    std::fclose(sink);
}
BENCHMARK(BoardStoreSection)->Unit(benchmark::kMillisecond);

} // namespace
