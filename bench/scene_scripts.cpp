// The scene script child: start-up with a long script against a bare child, the round trip of one
// tick that sets ten props against an empty call, and the child's peak memory. On a live scene: a
// tick from the step to its reply applied on the main loop, applying a 200-command reply, and the
// longest main-loop stall while hostile scripts run.
#include "platform/ChildProcess.h"
#include "platform/OvraClock.h"
#include "platform/VirtualLoop.h"
#include "scenes/SceneSimulation.h"
#include "scenes/ScriptHelper.h"

#include "BlitReference.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Reads the kernel's high-water mark of resident memory, in kB; stod skips the blanks before the
// number and stops at the unit. The process has to be running still, and a status file that can't
// be opened or lacks the line gives 0.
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
// Both are in seconds and hold 0 until their reference has run; the readers test for that before
// they divide, so a filtered run leaves the ratio out.
double emptyCall = 0;

// Call it after the loop, when the iteration count is complete. It is plain wall time, so
// stretches under PauseTiming are still in it.
double seconds(std::chrono::steady_clock::time_point since, benchmark::State& state)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() / double(state.iterations());
}

// Starts a fresh child per iteration. With `reference` the mean is stored there for a later
// benchmark; with null it is reported as a ratio to bareStart.
void start(benchmark::State& state, const std::string& source, double* reference)
{
    double peak = 0;
    // PauseTiming stops the library's timer but not the steady clock behind `began`, so the paused
    // time is summed by hand and taken off the mean.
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
        // The peak has to be read while the host still holds its child, so it comes before the
        // reset; both fall in the pause and stay out of the start-up time.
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

// Both callers load the same long script and pass the same arguments, so the difference between
// them is the work of the named function. The script defines no undefinedHandler, which leaves the
// bare round trip.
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
        // The time moves on with each call, 0.05 first and then 0.1, so onTick's sine gives the
        // props new positions instead of repeating one reply.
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

// Lays the props out ten to a row in steps of a tenth: p37 sits at x 0.7, y 0.3. The ids p0 to
// p(n-1) are the ones the scripts and the command list address, so both must keep the same naming.
Scene sceneOfProps(int n)
{
    Scene scene;
    for (int i = 0; i < n; ++i) {
        Prop p;
        p.id = "p" + std::to_string(i);
        p.kind = PropKind::Circle;
        p.at.x = (i % 10) / 10.0;
        p.at.y = (i / 10) / 10.0;
        scene.props.push_back(p);
    }
    return scene;
}

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> ms)
{
    // Without samples max_element would return the end iterator, which must not be dereferenced.
    if (ms.empty())
        return {};
    return {bench::percentile(ms, 50), bench::percentile(ms, 99), *std::max_element(ms.begin(), ms.end())};
}

// A live scene whose script has loaded on its worker, on a virtual main loop.
struct LiveScene {
    VirtualLoop loop;
    std::shared_ptr<SceneSimulation> sim;
    LiveScene(const std::string& source, int props)
    {
        // The loop becomes the main one before the simulation exists, so that work posted to the
        // main loop while the script starts has somewhere to go.
        MainLoop::setMain(&loop);
        sim = std::make_shared<SceneSimulation>(sceneOfProps(props), loop.now());
        sim->scriptExecutable = OVRA_EXECUTABLE;
        sim->startScript(source, "");
        // The wait ends when starting is over, whether it succeeded or not. Callers must test
        // sim->script before they measure.
        loop.runUntil([this] { return !sim->scriptStarting; }, std::chrono::hours(1), std::chrono::seconds(20));
    }
    // The script is stopped and the simulation released while the loop is still the main one. The
    // loop itself is a member, so it outlives this body.
    ~LiveScene()
    {
        sim->stopScript();
        sim.reset();
        MainLoop::setMain(nullptr);
    }
};

// A reply of 200 commands, 100 of them look changes, against reading its line (the bare library call).
std::string twoHundredCommands()
{
    json::Value commands = json::Value::array();
    for (int i = 0; i < 100; ++i) {
        std::string id = "p" + std::to_string(i);
        commands.push_back({{"op", "set"}, {"id", id}, {"changes", {{"x", 0.3}, {"y", 0.6}, {"color", "#ff8800"}, {"size", 30 + i}}}});
        // Even numbers spring and odd ones show, so the list holds 100 sets, 50 springs and 50
        // shows, on ids that a scene of 100 props has.
        commands.push_back({{"op", i % 2 ? "show" : "spring"}, {"id", id}});
    }
    return json::write(json::Value{{"id", 1}, {"commands", commands}});
}

// The median parse in milliseconds, the same unit as the apply times that are divided by it; 0
// until the reference has run.
double replyParse = 0;

void ReplyLineParseReference(benchmark::State& state)
{
    std::string line = twoHundredCommands();
    std::vector<double> ms;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        json::Value reply;
        benchmark::DoNotOptimize(json::parse(line, reply));
        ms.push_back(bench::msSince(t));
    }
    replyParse = percentiles(ms).p50;
    state.counters["ms"] = replyParse;
}

void ApplyingTwoHundredCommands(benchmark::State& state)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    json::Value reply;
    json::parse(twoHundredCommands(), reply);
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        // A new scene for each pass, since applying the reply changes the states and a second pass
        // would start from the result of the first. Building it is kept out of the timing.
        SceneSimulation sim(sceneOfProps(100), loop.now());
        state.ResumeTiming();
        auto t = std::chrono::steady_clock::now();
        sim.applyScript(reply);
        // The sample ends here, so the counters leave out the simulation's destruction at the end
        // of the pass, which the library's own time includes.
        ms.push_back(bench::msSince(t));
        benchmark::DoNotOptimize(sim.states);
    }
    Percentiles p = percentiles(ms);
    state.counters["ms"] = p.p50;
    state.counters["p99_ms"] = p.p99;
    if (replyParse > 0)
        state.counters["x_parse"] = p.p50 / replyParse;
    MainLoop::setMain(nullptr);
}

// From the step that sends onTick to its reply applied on the main loop.
void TickRoundTripOnTheLoop(benchmark::State& state)
{
    LiveScene live(longScript(), 10);
    if (!live.sim->script) {
        state.SkipWithError("the script didn't load");
        return;
    }
    std::vector<double> ms;
    SystemTime t = live.loop.now();
    for (auto _ : state) {
        t += std::chrono::milliseconds(50);
        // The script moves p0 along a sine of the time, so a changed offset is the sign that this
        // tick's reply was applied. A script that stops moving p0 would make the wait below run
        // out.
        double before = live.sim->stateOf("p0").offset.dx;
        auto began = std::chrono::steady_clock::now();
        live.sim->step(t);
        // Losing the script ends the wait too, so a dead child is reported at once and not after
        // the time limit; the check below tells the two apart.
        bool applied = live.loop.runUntil([&] { return live.sim->stateOf("p0").offset.dx != before || !live.sim->script; },
                                          std::chrono::seconds(0), std::chrono::seconds(2));
        ms.push_back(bench::msSince(began));
        if (!applied || !live.sim->script) {
            state.SkipWithError("no reply");
            return;
        }
    }
    Percentiles p = percentiles(ms);
    state.counters["ms"] = p.p50;
    state.counters["p99_ms"] = p.p99;
    if (emptyCall > 0)
        state.counters["p99_x_emptyCall"] = p.p99 / (emptyCall * 1000);
}

// Hostile scripts on a live scene stepped at 60 Hz for up to three seconds: the longest step plus
// the loop's turn, against the longest of the same without a script.
double quietStall = 0;

// Real time limits the run, while the scene's time advances by one 60 Hz frame per turn. Only the
// step and the loop's turn are timed.
double longestStall(SceneSimulation& sim, VirtualLoop& loop)
{
    double longest = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    SystemTime t = loop.now();
    while (std::chrono::steady_clock::now() < until) {
        auto began = std::chrono::steady_clock::now();
        t += std::chrono::microseconds(16667);
        sim.step(t);
        loop.runUntilIdle();
        longest = std::max(longest, bench::msSince(began));
        // The sleep gives the child real time to work and reply between steps, and it lies outside
        // the measured stretch.
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    return longest;
}

void QuietSceneStallReference(benchmark::State& state)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    for (auto _ : state) {
        SceneSimulation sim(sceneOfProps(10), loop.now());
        // Overwritten by each pass, not a maximum over them, which is enough because the benchmark
        // is registered with a single iteration.
        quietStall = longestStall(sim, loop);
    }
    state.counters["longestStallMs"] = quietStall;
    MainLoop::setMain(nullptr);
}

// The script has to load cleanly, so the sources below keep their hostile part inside onTick; it
// first runs when longestStall steps the scene.
void HostileScriptStall(benchmark::State& state, const std::string& source)
{
    double longest = 0;
    for (auto _ : state) {
        LiveScene live(source, 10);
        if (!live.sim->script) {
            state.SkipWithError("the script didn't load");
            return;
        }
        longest = longestStall(*live.sim, live.loop);
    }
    state.counters["longestStallMs"] = longest;
    if (quietStall > 0)
        state.counters["x_quiet"] = longest / quietStall;
}

void LoopInOnTick(benchmark::State& state) { HostileScriptStall(state, "function onTick() { for (;;) {} }"); }
void UnboundedAllocation(benchmark::State& state)
{
    // `keep` holds on to every array, so the garbage collector can't give the memory back between
    // pushes.
    HostileScriptStall(state, "var keep = []; function onTick() { for (;;) keep.push(new Array(1e6).fill(1.5)); }");
}
void TenMillionCommands(benchmark::State& state)
{
    // The load here is the number of commands from one tick, where the next script sends few
    // commands with very long strings: a million characters of text and 7000 of speech.
    HostileScriptStall(state, "function onTick() { for (var i = 0; i < 1e7; i++) ovra.show('p0'); }");
}
void HugeValues(benchmark::State& state)
{
    HostileScriptStall(state, "function onTick() { ovra.set('p0', {text: 'x'.repeat(1e6)}); ovra.say('p1', 'y'.repeat(7000)); }");
}

} // namespace

// Benchmarks run in the order of registration, so this reference has to stay above the one that
// divides by replyParse.
BENCHMARK(ReplyLineParseReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApplyingTwoHundredCommands)->Unit(benchmark::kMicrosecond);
BENCHMARK(TickRoundTripOnTheLoop)->Unit(benchmark::kMicrosecond)->Iterations(2000);
// It comes before the four hostile scripts because they divide by quietStall. One iteration
// already takes three seconds of real time.
BENCHMARK(QuietSceneStallReference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LoopInOnTick)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(UnboundedAllocation)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TenMillionCommands)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(HugeValues)->Unit(benchmark::kMillisecond)->Iterations(1);
// The bare start stays ahead of the long script, and the empty call ahead of the ten props, so
// that the ratios find their reference.
BENCHMARK(ChildStartBare)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ChildStartWith24000Characters)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(EmptyCallReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(TickSettingTenProps)->Unit(benchmark::kMicrosecond);
