#pragma once

#include "perf/PerfReport.h"
#include "perf/PerfResult.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The fixed texts the benchmark prints. Widths count code points.
namespace PerfLines {

// Exactly 34 code points: padded with spaces or cut.
std::string sceneName(std::string_view name);
// One scene's line.
std::string line(const PerfResult& result);

// The lines comparing `results` with an earlier report read from `path` (nothing when it could not
// be read), starting with an empty line.
std::vector<std::string> compare(const std::vector<PerfResult>& results, const std::optional<PerfReport>& earlier,
                                 const std::string& path);

struct Header {
    std::string tier;
    int scenes = 0;
    double refreshHz = 0;
    int windows = 1;
    double estimateSeconds = 0;
    int repeats = 1;
};
// The sum of every scene's seconds plus 0.6 s, rounded half away from zero.
double estimate(const std::vector<double>& sceneSeconds);
std::string header(const Header& header);
// Under the header when the package's energy counter can't be read.
inline constexpr const char* noEnergyCounter = "energy: no readable powercap counter";
// Under the header while the power-saver profile is on.
std::vector<std::string> powerSaverWarning();

// The average rates over the results that have energy, starting with an empty line; nothing when
// none has.
std::vector<std::string> energyAverage(const std::vector<PerfResult>& results);
// "N/M scenes held 75 fps. Report: …", or the sentence naming a report that couldn't be written.
std::string closing(const std::vector<PerfResult>& results, const std::string& out, bool written);

} // namespace PerfLines

} // namespace ovra
