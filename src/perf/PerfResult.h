#pragma once

#include "perf/EnergyProbe.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ovra {

namespace json {
class Writer;
}

// One scene's measurement and verdict. Times in milliseconds unless named otherwise.
struct PerfResult {
    std::string scene;
    double seconds = 0;  // the scene's own length, before any stretch
    double refreshHz = 0;
    double minFPS = 0;
    double avgFPS = 0;
    double worstGapMs = 0;
    std::optional<double> worstGapAt;  // seconds from the run's first refresh
    int framesOver75 = 0;
    std::optional<double> minContentFPS;
    std::optional<std::string> slowestLayer;
    double mainP50Ms = 0;
    double mainP99Ms = 0;
    double mainMaxMs = 0;
    std::optional<double> gpuP99Ms;
    std::optional<double> minEffectScale;
    std::optional<double> lastEffectScale;
    std::optional<int> effectSteps;
    std::optional<int> effectReversals;
    std::optional<int> mismatchedFrames;
    std::optional<double> firstFrameMs;
    std::optional<EnergyProbe::Rates> energy;
    std::vector<std::string> failures;

    bool operator==(const PerfResult&) const = default;

    // Absent optionals are left out; the members come in ascending order of their names.
    void encode(json::Writer& writer) const;
    // Strict for the members that are always written; throws json::DecodeError.
    static PerfResult decode(const nlohmann::json& value);
};

} // namespace ovra
