#pragma once

#include "perf/PerfRaw.h"
#include "perf/PerfResult.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The judgement of a scene run: pure functions of its samples.
namespace PerfMath {

// Differences of consecutive times; empty for fewer than two.
std::vector<double> gaps(const std::vector<double>& times);
// The lowest frames per second in any `window` seconds that fit inside the increasing `times`;
// nothing when they span less than a window.
std::optional<double> minRate(const std::vector<double>& times, double window);
// The element at p × (count − 1), rounded half away from zero, of the sorted values; 0 when empty.
double percentile(std::vector<double> values, double p);
struct Pass {
    double end = 0;
    double duration = 0;
};
// The main thread's busy seconds per refresh interval: each pass counts in the interval between
// consecutive vsyncs in which it ended (one ending exactly at a vsync, in the interval it starts).
std::vector<double> frameWork(const std::vector<double>& vsyncs, const std::vector<Pass>& passes);

// The rate the scene must hold: 95 % of the screen's rate, at most 75.
double targetFPS(double refreshHz);

struct Scene {
    std::string name;
    double seconds = 0;
    double refreshHz = 60;
    bool animated = false;
    std::optional<double> firstFrame;  // seconds from the scene's start to its first refresh
};
// The result with its failure sentences, without energy.
PerfResult judge(const Scene& scene, const PerfRaw& raw);

// Whether a repeated play's result replaces the best so far: fewer failures, or as many and a
// strictly higher lowest frame rate.
bool replacesBest(const PerfResult& candidate, const PerfResult& best);

} // namespace PerfMath

} // namespace ovra
