#pragma once

// What the drawing benchmarks share: the Qt application they draw under, the reference every
// figure is compared with (a plain opaque 1920×1080 QPainter drawImage blit, timed in the same
// run) and the counters that print a figure next to it.

#include <chrono>
#include <vector>

class QGuiApplication;

namespace benchmark {
class State;
}

namespace ovra::bench {

using Clock = std::chrono::steady_clock;

// The process's application, on the offscreen platform unless QT_QPA_PLATFORM says otherwise;
// with `xWhenDisplay`, on X when DISPLAY is set (xvfb-run).
QGuiApplication& app(bool xWhenDisplay = false);
// Once per process: a private home named `home` (removed at exit), the application and a virtual
// main loop, for benchmarks of tool modes that run in a fresh home.
void appInPrivateHome(const char* home);

double msSince(Clock::time_point start);

// The median of 41 opaque 1920×1080 source-over blits, in milliseconds; timed once per process.
double blitMilliseconds();

// The p-th percentile (0 to 100) of the times, the element at ⌊size × p / 100⌋ once sorted; 0 for none.
double percentile(std::vector<double> times, int p);

// Prints the median (`ms`), p50, p99, the blit and each as a multiple of it.
void report(benchmark::State& state, std::vector<double> times);

} // namespace ovra::bench
