#include "Instructions.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdlib>
#include <string>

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
    long depth = 0;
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

void begin()
{
    Run& r = run();
    // An operation inside another is counted as part of the outer one.
    if (r.depth++ != 0 || (r.limit != 0 && r.dumped >= r.limit))
        return;
    r.label = r.benchmark + "#" + std::to_string(r.dumped + 1);
    // bench/instructions starts callgrind with instrumentation off, so all but the counted
    // operations run at the uninstrumented speed.
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
}

void end()
{
    Run& r = run();
    if (--r.depth != 0 || (r.limit != 0 && r.dumped >= r.limit))
        return;
    CALLGRIND_DUMP_STATS_AT(r.label.c_str());
    CALLGRIND_STOP_INSTRUMENTATION;
    ++r.dumped;
}

} // namespace ovra::bench::instructions
