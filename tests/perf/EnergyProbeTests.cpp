/*
 * Checks the energy probe from three sides: the arithmetic that turns two snapshots into rates per
 * second, the reading of the package energy counter from a powercap folder, and the CPU time of
 * the running process. The first uses snapshots built by hand, the second writes its own counter
 * files under a temporary root, and the third runs with a root that doesn't exist. Rates come from
 * differences between running totals, so each check needs an earlier and a later snapshot.
 */
#include "perf/EnergyProbe.h"

#include "platform/Files.h"
#include "platform/SystemCounters.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ovra {
namespace {

using EnergyProbe::Snapshot;

// Uptime is in seconds and the rest are running totals, not amounts per interval.
Snapshot at(double uptime, std::uint64_t energy, std::uint64_t cpu, std::uint64_t gpu, std::uint64_t wakeups)
{
    return {.uptime = uptime, .energyNanojoules = energy, .energyRangeNanojoules = 0,
            .cpuNanoseconds = cpu, .gpuNanoseconds = gpu, .wakeups = wakeups};
}

TEST(EnergyProbe, Rates)
{
    Snapshot first = at(100, 5'000'000'000, 2'000'000'000, 1'000'000'000, 500);
    // One second apart: 1.5e9 nJ is 1.5 J, so 1500 mW; 250e6 ns of CPU is 250 ms, 80e6 ns of GPU
    // is 80 ms, and 620 − 500 gives 120 wakeups.
    auto r = EnergyProbe::rates(first, at(101, 6'500'000'000, 2'250'000'000, 1'080'000'000, 620));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (EnergyProbe::Rates{.cpuMsPerSec = 250, .cpuMilliwatts = 1500, .gpuMsPerSec = 80, .wakeupsPerSec = 120}));

    // Two seconds apart, so 500 ms of CPU time is still 250 ms per second, while the GPU total
    // falls from 1,000 to 900 million ns.
    auto backwards = EnergyProbe::rates(first, at(102, 6'500'000'000, 2'500'000'000, 900'000'000, 620));
    ASSERT_TRUE(backwards);
    EXPECT_EQ(backwards->gpuMsPerSec, 0) << "a counter that went back counts as no change";
    EXPECT_EQ(backwards->cpuMsPerSec, 250);

    EXPECT_FALSE(EnergyProbe::rates(first, first)) << "no time passed";
    EXPECT_FALSE(EnergyProbe::rates(first, at(99, 0, 0, 0, 0)));
    EXPECT_FALSE(EnergyProbe::rates(std::nullopt, first));
    EXPECT_FALSE(EnergyProbe::rates(first, std::nullopt));

    Snapshot unmetered = at(101, 0, 2'250'000'000, 1'000'000'000, 500);
    // The helper fills in an energy value each time, so it is cleared here to stand for a missing
    // counter; a 0 would be a reading.
    unmetered.energyNanojoules.reset();
    auto partly = EnergyProbe::rates(first, unmetered);
    ASSERT_TRUE(partly);
    EXPECT_FALSE(partly->cpuMilliwatts) << "no counter: no power, the other rates still";
    EXPECT_EQ(partly->cpuMsPerSec, 250);
}

TEST(EnergyProbe, PackageCounterWrapsAtItsRange)
{
    // mkdtemp writes the folder's name over the X's, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/ovra-powercap-XXXXXX";
    std::string root = ::mkdtemp(pattern);
    // Calling this again for the same folder replaces the reading, which is how the counter is
    // moved on below.
    auto zone = [&](const std::string& dir, const char* name, std::uint64_t energy, std::uint64_t range) {
        files::makeFolders(root + "/sys/class/powercap/" + dir);
        files::writeAtomically(root + "/sys/class/powercap/" + dir + "/name", std::string(name) + "\n");
        files::writeAtomically(root + "/sys/class/powercap/" + dir + "/energy_uj", std::to_string(energy) + "\n");
        files::writeAtomically(root + "/sys/class/powercap/" + dir + "/max_energy_range_uj", std::to_string(range) + "\n");
    };
    SystemCounters counters(root);
    EXPECT_FALSE(counters.packageEnergy()) << "no powercap folder";

    // The small core values would show up in the checks if the wrong zone were read.
    zone("intel-rapl:0:0", "core", 1, 1000);
    zone("intel-rapl:0", "package-0", 262'143'000'000, 262'143'328'850);
    auto energy = counters.packageEnergy();
    ASSERT_TRUE(energy) << "the package zone, not the core zone";
    EXPECT_EQ(energy->microjoules, 262'143'000'000u);
    EXPECT_EQ(energy->rangeMicrojoules, 262'143'328'850u);

    auto before = EnergyProbe::snapshot(counters, 0);
    ASSERT_TRUE(before);
    // The uptimes are overwritten with 10 and 11 so that the interval is exactly one second,
    // however long the test takes.
    before->uptime = 10;
    // 328,850 µJ to the top of the range, then 1,171,150 µJ past 0: 1.5 J in one second.
    zone("intel-rapl:0", "package-0", 1'171'150, 262'143'328'850);
    auto after = EnergyProbe::snapshot(counters, 0);
    ASSERT_TRUE(after);
    after->uptime = 11;
    auto r = EnergyProbe::rates(before, after);
    ASSERT_TRUE(r && r->cpuMilliwatts);
    EXPECT_NEAR(*r->cpuMilliwatts, 1500, 1e-9);

    // Without a readable counter there is no power figure.
    files::writeAtomically(root + "/sys/class/powercap/intel-rapl:0/energy_uj", "");
    EXPECT_FALSE(counters.packageEnergy());
    // The second argument comes back as the GPU time, and the snapshot is still made without the
    // energy.
    auto unreadable = EnergyProbe::snapshot(counters, 5);
    ASSERT_TRUE(unreadable);
    EXPECT_FALSE(unreadable->energyNanojoules);
    EXPECT_EQ(unreadable->gpuNanoseconds, 5u);
    files::remove(root);
}

TEST(EnergyProbe, SnapshotReadsTheProcessCpuTime)
{
    SystemCounters none("/nonexistent");
    auto before = EnergyProbe::snapshot(none, 0);
    // Being volatile, it keeps the compiler from dropping the loop, whose rounds have to use up
    // measurable CPU time.
    volatile double sink = 0;
    for (int i = 0; i < 20'000'000; ++i)
        sink = sink + i * 0.5;
    auto after = EnergyProbe::snapshot(none, 0);
    ASSERT_TRUE(before && after);
    EXPECT_GT(after->cpuNanoseconds, before->cpuNanoseconds);
    EXPECT_GT(after->uptime, before->uptime);
}

} // namespace
} // namespace ovra
