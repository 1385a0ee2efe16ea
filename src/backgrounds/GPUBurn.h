#pragma once

#include <optional>

namespace ovra {

// `--gpu-burn [f]`: keeps the GPU busy for a fraction f (0.05…0.95) of the time, in batches of
// about 2 ms of a compute kernel with sleeps between, so adaptive backgrounds can be watched under
// load. Never returns; without a usable GPU it prints "gpu-burn: no GPU" and exits with status 1.
namespace GPUBurn {

[[noreturn]] void run(double fraction);
// Seconds to sleep after a batch of `gpu` seconds at fraction f (clamped as `run` clamps it).
double sleepAfter(double fraction, double gpu);
// The next element count after a calibration batch: aims at 2 ms, within 1,024…16,777,216.
long calibrated(long count, double gpu);
// Burns as `run` does for `seconds` and returns the share of that time the GPU was busy; none
// without a GPU (for measuring how well the fraction is kept).
std::optional<double> busyShare(double fraction, double seconds);

} // namespace GPUBurn

} // namespace ovra
