#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovra {

// The kernel's processor, memory and network counters under a root ("/" in the app, a fixture
// folder in tests). Plain file reads; any thread.
class SystemCounters {
public:
    struct Ticks {
        std::uint64_t busy = 0;
        std::uint64_t total = 0;
    };
    struct Bytes {
        std::uint64_t down = 0;
        std::uint64_t up = 0;
    };
    // A powercap zone's energy counter; it wraps to 0 past `rangeMicrojoules`.
    struct Energy {
        std::uint64_t microjoules = 0;
        std::uint64_t rangeMicrojoules = 0;
    };

    explicit SystemCounters(std::string root = "/");

    // proc/stat's "cpu" line: busy = user + nice + system + irq + softirq + steal, total adds idle
    // and iowait.
    std::optional<Ticks> ticks() const;
    // 1 − MemAvailable / MemTotal from proc/meminfo; nothing without both.
    std::optional<double> memoryInUse() const;
    // proc/net/dev summed over the interfaces whose names don't start with "lo"; nothing when the
    // file can't be read or lists no interface.
    std::optional<Bytes> bytes() const;
    // The first "model name" of proc/cpuinfo, trimmed; nothing when the file has none (or an empty one).
    std::optional<std::string> cpuName() const;
    // energy_uj and max_energy_range_uj of the first sys/class/powercap zone named "package-0" (the
    // whole processor package); nothing when no such zone can be read (the counter is often readable
    // by root only).
    std::optional<Energy> packageEnergy() const;

private:
    std::string path(const char* relative) const;

    std::string root_;
};

} // namespace ovra
