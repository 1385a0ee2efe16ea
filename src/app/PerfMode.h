#pragma once

#include <string>
#include <vector>

namespace ovra {

// `ovra --perf [options]`: the benchmark in covering windows on the X11 display; the exit status.
int runPerfMode(int argc, char** argv, const std::vector<std::string>& options);

} // namespace ovra
