#include "backgrounds/GPUBurn.h"

#include "gpu/GpuCompute.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace ovra {

namespace {

// ES 3.1 has no fma(); the multiply-add is written out.
const char* kernel = R"(#version 310 es
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Work { float x[]; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(x.length())) return;
    float v = x[i];
    for (int k = 0; k < 2048; k++) v = sin(v) * 1.0001 + 0.0001;
    x[i] = v;
})";

constexpr long smallest = 1024;
constexpr long largest = 16777216;
constexpr double batchSeconds = 0.002;
// After a batch that could not run: a pause rather than a spin.
constexpr double failedBatchPause = 0.010;

double clampFraction(double f)
{
    return std::clamp(f, 0.05, 0.95);
}

void sleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The kernel with its work buffer calibrated to about 2 ms a batch; none without a GPU or a buffer.
std::unique_ptr<GpuCompute> calibratedKernel()
{
    std::unique_ptr<GpuCompute> compute;
    try {
        compute = GpuCompute::build(kernel);
    } catch (const GpuError&) {
        return nullptr;
    }
    if (!compute->allocate(65536))
        return nullptr;
    for (int round = 0; round < 12; ++round) {
        double g = compute->run();
        if (g <= 0)
            break;
        // A buffer that can't be had keeps the last good one.
        if (!compute->allocate(GPUBurn::calibrated(compute->count(), g)))
            break;
    }
    return compute;
}

// One batch and its sleep; the batch's GPU seconds.
double burnOnce(GpuCompute& compute, double f)
{
    double g = compute.run();
    sleepFor(g > 0 ? GPUBurn::sleepAfter(f, g) : failedBatchPause);
    return g;
}

} // namespace

double GPUBurn::sleepAfter(double fraction, double gpu)
{
    double f = clampFraction(fraction);
    return (1 - f) * gpu / f;
}

long GPUBurn::calibrated(long count, double gpu)
{
    return std::clamp(long(double(count) * batchSeconds / gpu), smallest, largest);
}

void GPUBurn::run(double fraction)
{
    double f = clampFraction(fraction);
    auto compute = calibratedKernel();
    if (!compute) {
        std::fputs("gpu-burn: no GPU\n", stderr);
        std::exit(1);
    }
    double g = compute->run();
    std::printf("gpu-burn: %.0f%% busy in %.1f ms batches\n", f * 100, g * 1000);
    std::fflush(stdout);
    for (;;)
        burnOnce(*compute, f);
}

std::optional<double> GPUBurn::busyShare(double fraction, double seconds)
{
    double f = clampFraction(fraction);
    auto compute = calibratedKernel();
    if (!compute)
        return std::nullopt;
    auto start = std::chrono::steady_clock::now();
    double busy = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds)
        busy += burnOnce(*compute, f);
    return busy / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace ovra
