#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The options of a benchmark run, from the arguments after "--perf".
struct PerfOptions {
    std::vector<std::string> only;  // lower-cased parts of the scene names to keep
    int windows = 1;
    std::string out = "perf-report.json";
    std::optional<std::string> compare;
    std::string tier = "native";
    bool quick = false;
    bool visible = false;
    int repeats = 1;
    std::optional<std::string> theme;

    bool operator==(const PerfOptions&) const = default;

    // Left to right: a flag with a value takes the next argument whatever it looks like (a last
    // flag is ignored); --windows and --repeat take it only when it is a whole number, leaving it
    // otherwise to be read on its own. --only adds, the others overwrite; the rest is ignored.
    static PerfOptions parse(const std::vector<std::string>& arguments);

    // Whether a scene of this name is kept by `only`.
    bool keeps(std::string_view sceneName) const;
};

} // namespace ovra
