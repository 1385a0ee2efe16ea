#pragma once

#include <cstdint>
#include <optional>

namespace ovra {

class SystemCounters;

// What the process costs while a scene plays: CPU time, the processor package's energy, GPU time
// and wake-ups, as rates between two snapshots.
namespace EnergyProbe {

struct Snapshot {
    double uptime = 0;  // media time, seconds
    // The package's counter (the whole processor, not this process alone); nothing when unreadable.
    std::optional<std::uint64_t> energyNanojoules;
    std::uint64_t energyRangeNanojoules = 0;  // where that counter wraps to 0; 0 when unknown
    std::uint64_t cpuNanoseconds = 0;         // user + system
    std::uint64_t gpuNanoseconds = 0;         // the summed fence-timed shader frames
    std::uint64_t wakeups = 0;                // voluntary context switches
};

struct Rates {
    double cpuMsPerSec = 0;
    // Nothing when either snapshot had no energy counter; written as 0 in a report.
    std::optional<double> cpuMilliwatts;
    double gpuMsPerSec = 0;
    double wakeupsPerSec = 0;

    bool operator==(const Rates&) const = default;
};

// The counters now: the process's own resource usage, the package counter under `counters`, and the
// GPU time the caller summed. Nothing when the resource usage can't be read.
std::optional<Snapshot> snapshot(const SystemCounters& counters, std::uint64_t gpuNanoseconds);

// The rates from `earlier` to `later`; nothing unless both exist and time went forward. A counter
// that went backwards counts as no change, except the energy counter, which wraps at its range.
std::optional<Rates> rates(const std::optional<Snapshot>& earlier, const std::optional<Snapshot>& later);

} // namespace EnergyProbe

} // namespace ovra
