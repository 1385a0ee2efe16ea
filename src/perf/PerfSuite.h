#pragma once

#include "perf/PerfOptions.h"
#include "perf/PerfResult.h"
#include "perf/PerfScene.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class SystemCounters;
class WindowBackend;
struct Screen;

// The --perf tool mode: plays scenes in covering windows, measures, judges and prints each one,
// writes the report and compares it with an earlier one. Main thread, in a running application.
namespace PerfSuite {

// What a run works with; the app passes the real ones.
struct Services {
    WindowBackend* backend = nullptr;
    const SystemCounters* counters = nullptr;
    std::optional<bool> powerSaver;  // nothing: no power profile daemon
    std::FILE* out = stdout;
};

enum : int { passed = 0, failed = 1, stopped = 130 };
// The exit status: 0 when every scene passed, 1 when one failed or the report couldn't be written,
// 130 when Escape stopped a visible run (nothing is written then).
int run(const std::vector<std::string>& arguments, const Services& services);

// The screen to measure on: the first built-in one (an output named eDP… or LVDS…), else the primary,
// else the first. Nothing without screens.
std::optional<Screen> measuredScreen(const std::vector<Screen>& screens);

} // namespace PerfSuite

} // namespace ovra
