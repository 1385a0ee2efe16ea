#pragma once

#include <map>
#include <string>
#include <vector>

namespace ovra {

// Everything one measured scene run gathered: the refreshes, the main thread's work per refresh
// interval and the recorder's samples.
struct PerfRaw {
    std::vector<double> vsyncs;
    std::vector<double> frameWork;  // one entry per pair of consecutive vsyncs
    std::map<std::string, std::vector<double>> ticks;
    std::vector<double> gpu;
    std::vector<double> scales;
    int steps = 0;
    int reversals = 0;
    int mismatched = 0;
};

} // namespace ovra
