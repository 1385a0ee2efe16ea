#pragma once

#include <string>
#include <vector>

namespace ovra {

// `ovra --clickprobe [arguments]`: the click probe and its checks; the exit status.
int runClickProbeMode(int argc, char** argv, const std::vector<std::string>& arguments);

} // namespace ovra
