/*
 * Samples cumulative cost counters and turns two samples into per-second rates. snapshot() brings
 * times to nanoseconds and energy to nanojoules, and rates() divides the differences by the
 * elapsed time. Nothing is kept between calls, so the caller holds the snapshots and passes the
 * older one first.
 */
#include "perf/EnergyProbe.h"

#include "platform/SystemCounters.h"

#include <sys/resource.h>
#include <time.h>

namespace ovra::EnergyProbe {

namespace {

std::uint64_t nanoseconds(const timeval& t)
{
    return std::uint64_t(t.tv_sec) * 1'000'000'000u + std::uint64_t(t.tv_usec) * 1000u;
}

// Clamps at 0, because an unsigned subtraction of a larger earlier value would wrap to a huge
// number.
std::uint64_t increase(std::uint64_t earlier, std::uint64_t later)
{
    return later >= earlier ? later - earlier : 0;
}

// The monotonic clock keeps changes to the wall clock out of the elapsed time.
double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

std::optional<Snapshot> snapshot(const SystemCounters& counters, std::uint64_t gpuNanoseconds)
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    Snapshot s;
    s.uptime = monotonicSeconds();
    s.cpuNanoseconds = nanoseconds(usage.ru_utime) + nanoseconds(usage.ru_stime);
    s.wakeups = std::uint64_t(usage.ru_nvcsw);
    s.gpuNanoseconds = gpuNanoseconds;
    if (auto energy = counters.packageEnergy()) {
        s.energyNanojoules = energy->microjoules * 1000u;
        s.energyRangeNanojoules = energy->rangeMicrojoules * 1000u;
    }
    return s;
}

std::optional<Rates> rates(const std::optional<Snapshot>& earlier, const std::optional<Snapshot>& later)
{
    if (!earlier || !later)
        return std::nullopt;
    double dt = later->uptime - earlier->uptime;
    // Written as a negation so that a NaN is rejected along with zero and negative times.
    if (!(dt > 0))
        return std::nullopt;
    Rates r;
    r.cpuMsPerSec = double(increase(earlier->cpuNanoseconds, later->cpuNanoseconds)) / 1e6 / dt;
    r.gpuMsPerSec = double(increase(earlier->gpuNanoseconds, later->gpuNanoseconds)) / 1e6 / dt;
    r.wakeupsPerSec = double(increase(earlier->wakeups, later->wakeups)) / dt;
    if (earlier->energyNanojoules && later->energyNanojoules) {
        std::uint64_t from = *earlier->energyNanojoules, to = *later->energyNanojoules;
        // For a wrap with from = 900, to = 50 and range = 1000, the energy used is 1000 - 900 + 50
        // = 150.
        std::uint64_t range = later->energyRangeNanojoules;
        // powercap's counter starts again at 0 past its range; without a range (or beyond it) a
        // decrease is no change.
        std::uint64_t used = to >= from ? to - from : (range > from ? range - from + to : 0);
        // Nanojoules / 1e6 are millijoules, and per second milliwatts: 3e9 nJ over 2 s gives 1500.
        r.cpuMilliwatts = double(used) / 1e6 / dt;
    }
    return r;
}

} // namespace ovra::EnergyProbe
