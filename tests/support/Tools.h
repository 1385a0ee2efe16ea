#pragma once

// Command-line tools (xdotool, xrandr, pactl, sox, …) run by tests.

#include <chrono>
#include <string>
#include <vector>

namespace ovra::testing {

// Runs a tool to its end, or stops it after `timeLimit`; its exit status. Standard error is mixed into
// the output, which lands in `output` when one is given.
int runTool(const std::string& executable, const std::vector<std::string>& arguments, std::string* output = nullptr,
            std::chrono::seconds timeLimit = std::chrono::seconds(20));

} // namespace ovra::testing
