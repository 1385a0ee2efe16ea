#include "Instructions.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace ovra::bench::instructions {
namespace {

// Set by bench/instructions, which runs one benchmark per process.
const char* benchmarkVariable = "OVRA_INSTRUCTIONS_BENCHMARK";
const char* operationsVariable = "OVRA_INSTRUCTIONS_OPERATIONS";

struct Run {
    bool underValgrind = false;
    std::string benchmark;
    // Operations to dump; 0: all of them.
    long limit = 0;
    long dumped = 0;
    // Open scopes: a pass, and perhaps an operation inside it.
    int depth = 0;
    bool outerIsPass = false;
    // Whether the open outermost scope is counted, and whether an operation inside it was dumped.
    bool counted = false;
    bool innerDumped = false;
    // Once a pass held an operation, later passes count only theirs: their set-up runs uninstrumented.
    bool passesHoldOperations = false;
    bool instrumenting = false;
    int paused = 0;
    bool resumes = false;
    // The next dump's name, made before the count starts.
    std::string label;

    Run()
    {
        underValgrind = RUNNING_ON_VALGRIND != 0;
        const char* name = std::getenv(benchmarkVariable);
        benchmark = name && *name ? name : "operation";
        if (const char* limitText = std::getenv(operationsVariable))
            limit = std::max(0L, std::strtol(limitText, nullptr, 10));
    }

    bool more() const { return limit == 0 || dumped < limit; }

    void start()
    {
        label = benchmark + "#" + std::to_string(dumped + 1);
        // bench/instructions starts callgrind with instrumentation off, so all but the counted
        // operations run at the uninstrumented speed.
        CALLGRIND_START_INSTRUMENTATION;
        CALLGRIND_ZERO_STATS;
        instrumenting = true;
    }

    void dump()
    {
        CALLGRIND_DUMP_STATS_AT(label.c_str());
        CALLGRIND_STOP_INSTRUMENTATION;
        instrumenting = false;
        ++dumped;
    }
};

Run& run()
{
    static Run r;
    return r;
}

} // namespace

bool counting()
{
    static const bool underValgrind = run().underValgrind;
    return underValgrind;
}

benchmark::IterationCount planned(const benchmark::State& state)
{
    Run& r = run();
    if (r.limit == 0)
        return state.max_iterations;
    return std::max(0L, r.limit - r.dumped);
}

void begin(Scope scope)
{
    Run& r = run();
    ++r.depth;
    if (r.depth == 1) {
        r.outerIsPass = scope == Scope::Pass;
        r.innerDumped = false;
        r.counted = r.more();
        if (r.counted && !(r.outerIsPass && r.passesHoldOperations))
            r.start();
    } else if (r.depth == 2 && r.outerIsPass && scope == Scope::Operation && r.counted && r.more()) {
        // The operation inside a pass is what counts: its count starts here.
        r.start();
    }
}

void end(Scope scope)
{
    Run& r = run();
    --r.depth;
    if (r.depth == 1 && r.outerIsPass && scope == Scope::Operation && r.counted && r.more()) {
        r.dump();
        r.innerDumped = true;
        r.passesHoldOperations = true;
    } else if (r.depth == 0 && r.counted && !r.innerDumped && r.instrumenting) {
        r.dump();
    }
}

void pause()
{
    Run& r = run();
    if (r.paused++ == 0 && r.instrumenting) {
        CALLGRIND_STOP_INSTRUMENTATION;
        r.instrumenting = false;
        r.resumes = true;
    }
}

void resume()
{
    Run& r = run();
    if (r.paused > 0 && --r.paused == 0 && std::exchange(r.resumes, false)) {
        CALLGRIND_START_INSTRUMENTATION;
        r.instrumenting = true;
    }
}

} // namespace ovra::bench::instructions
