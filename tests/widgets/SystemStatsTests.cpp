/*
 * Checks the readers of system figures and the sampler built on them. ProcRoot lays out a
 * temporary root whose proc files a test swaps between readings, so SystemCounters and
 * PowerSources can be tested on known numbers as well as on the running machine. SystemStats then
 * takes such counters and turns successive readings into load and transfer rates, with the virtual
 * loop deciding when a sample is due. A sampling test must therefore replace the files first and
 * advance the loop afterwards.
 */
#include "platform/PowerSources.h"
#include "platform/SystemCounters.h"
#include "platform/VirtualLoop.h"
#include "widgets/SystemStats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ovra {
namespace {

namespace fs = std::filesystem;

const std::string data = OVRA_TEST_DATA;

// A root whose proc files are copied from the fixtures as a test goes.
class ProcRoot {
public:
    ProcRoot()
    {
        std::string pattern = (fs::temp_directory_path() / "ovra-proc-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        // Creates proc on the way too. The files themselves stay absent until a test copies them
        // in.
        fs::create_directories(path_ + "/proc/net");
    }
    ~ProcRoot() { fs::remove_all(path_); }
    // Replaces all three files together. An empty name removes that file, which is how a test
    // imitates a system without it.
    void set(const std::string& stat, const std::string& meminfo, const std::string& netDev)
    {
        copy(stat, "proc/stat");
        copy(meminfo, "proc/meminfo");
        copy(netDev, "proc/net/dev");
    }
    const std::string& path() const { return path_; }

private:
    void copy(const std::string& fixture, const std::string& to)
    {
        if (fixture.empty())
            fs::remove(path_ + "/" + to);
        else
            fs::copy_file(data + "/proc/" + fixture, path_ + "/" + to, fs::copy_options::overwrite_existing);
    }
    std::string path_;
};

TEST(SystemCountersReading, FixtureFiles)
{
    ProcRoot root;
    root.set("stat.1", "meminfo", "net-dev.1");
    SystemCounters counters(root.path());
    auto ticks = counters.ticks();
    ASSERT_TRUE(ticks);
    // Busy adds up to 1800 and the total to 10000: the 8000 and 200 ticks count towards the total
    // only.
    EXPECT_EQ(ticks->busy, 1000u + 100 + 500 + 50 + 50 + 100);
    EXPECT_EQ(ticks->total, ticks->busy + 8000 + 200);
    EXPECT_DOUBLE_EQ(*counters.memoryInUse(), 0.75);
    auto bytes = counters.bytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->down, 1050000u);  // lo left out
    EXPECT_EQ(bytes->up, 210000u);

    // The counters object is kept, which shows that it reads the files again at each call.
    root.set("stat.1", "meminfo-old", "net-dev-lo");
    EXPECT_FALSE(counters.memoryInUse()) << "without MemAvailable there is no figure";
    ASSERT_TRUE(counters.bytes()) << "a loopback-only host still has an interface list";
    EXPECT_EQ(counters.bytes()->down, 0u);

    root.set("", "", "");
    // A missing file gives no value, which callers can tell from a true zero such as the
    // loopback-only reading above.
    EXPECT_FALSE(counters.ticks());
    EXPECT_FALSE(counters.memoryInUse());
    EXPECT_FALSE(counters.bytes());
}

TEST(SystemCountersReading, ProcessorName)
{
    struct Case {
        const char* fixture;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        // The first processor's name, without the spaces around it; "model" alone is another key.
        {"cpuinfo-x86", "Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz"},
        {"cpuinfo-arm", std::nullopt},  // no "model name" line
        {"cpuinfo-blank", std::nullopt},
        {"", std::nullopt},  // no file
    };
    for (const Case& c : cases) {
        ProcRoot root;
        // An empty fixture name copies nothing, so that case runs on a root without a cpuinfo
        // file.
        if (*c.fixture)
            fs::copy_file(data + "/proc/" + c.fixture, root.path() + "/proc/cpuinfo");
        EXPECT_EQ(SystemCounters(root.path()).cpuName(), c.want) << c.fixture;
    }
#if defined(__x86_64__)
    EXPECT_TRUE(SystemCounters("/").cpuName()) << "an x86 processor has a name";
#endif
}

TEST(SystemCountersReading, ThisMachine)
{
    SystemCounters counters("/");
    EXPECT_TRUE(counters.ticks());
    ASSERT_TRUE(counters.memoryInUse());
    // The exact share is unknown on a live machine, but some memory is in use and some is left, so
    // both bounds are strict.
    EXPECT_GT(*counters.memoryInUse(), 0);
    EXPECT_LT(*counters.memoryInUse(), 1);
    EXPECT_TRUE(counters.bytes());
    // Machines without a battery skip this part.
    if (auto battery = PowerSources("/").internalBattery()) {
        EXPECT_GE(battery->level, 0);
        EXPECT_LE(battery->level, 100);
    }
}

TEST(PowerSourcesReading, TheInternalBatteryOnly)
{
    struct Case {
        const char* root;
        std::optional<PowerSources::Battery> want;
    };
    // 43.15 / 52 is 0.8298, so the expected 83 also requires rounding to the nearest percent;
    // cutting off would give 82.
    std::vector<Case> cases{
        // Energy 43.15 of 52 Wh; the mouse's battery (scope Device) sorts first and is passed over.
        {"power-laptop", PowerSources::Battery{83, true}},
        // energy_full 0 falls to the charge figures.
        {"power-emptyfull", PowerSources::Battery{83, false}},
        {"power-desktop", std::nullopt},
        {"no-such-root", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PowerSources(data + "/" + c.root).internalBattery(), c.want) << c.root;
}

class SystemSampling : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    void pump(double seconds)
    {
        loop.runUntilIdle();
        loop.advance(std::chrono::duration_cast<Duration>(Seconds(seconds)));
        loop.runUntilIdle();
    }

    VirtualLoop loop;
    ProcRoot root;
};

TEST_F(SystemSampling, TheFirstSampleHasMemoryOnlyThenRatesFollow)
{
    root.set("stat.1", "meminfo", "net-dev.1");
    SystemStats stats(SystemCounters(root.path()), loop);
    int told = 0;
    auto watch = stats.observe([&] { ++told; });
    stats.start();
    pump(0.1);
    // Memory is a figure of its own, while load and rates are differences between two readings and
    // need a second sample.
    EXPECT_EQ(stats.memory().size(), 1u);
    EXPECT_TRUE(stats.cpu().empty());
    EXPECT_TRUE(stats.down().empty());

    root.set("stat.2", "meminfo", "net-dev.2");
    pump(2);
    ASSERT_EQ(stats.cpu().size(), 1u);
    EXPECT_DOUBLE_EQ(stats.cpu()[0], 0.4);  // 400 busy of 1000 ticks
    ASSERT_EQ(stats.down().size(), 1u);
    // The counter grew by 44000 bytes over the two seconds between samples, which is 22000 B/s.
    EXPECT_DOUBLE_EQ(stats.down()[0], 44000 / 2.0);
    EXPECT_DOUBLE_EQ(stats.up()[0], 6000 / 2.0);
    // Observers are told once per sample, not once per series: the second sample extended several
    // series and added one call.
    EXPECT_EQ(told, 2);

    // A counter going back gives no rate and becomes the new reference.
    root.set("stat.2", "meminfo", "net-dev-back");
    pump(2);
    // The series keeps its length: a reading that cannot be compared adds no entry, not even a
    // zero.
    EXPECT_EQ(stats.down().size(), 1u);
    EXPECT_EQ(stats.cpu().size(), 1u) << "the same ticks give no load";
    root.set("stat.2", "meminfo", "net-dev-back");
    pump(2);
    ASSERT_EQ(stats.down().size(), 2u);
    // The same file read twice differs by 0, so a rate is recorded again. Measured against the
    // older, higher reference it would have gone backwards once more and added nothing.
    EXPECT_EQ(stats.down()[1], 0);
}

TEST_F(SystemSampling, WatchersCountAndTheLastStopEndsSampling)
{
    root.set("stat.1", "meminfo", "net-dev-lo");
    SystemStats stats(SystemCounters(root.path()), loop);
    // A stop without a start must leave the count at 0. Were it to drop to -1, the next start
    // would only bring it back to 0.
    stats.stop();
    EXPECT_EQ(stats.watchers(), 0);
    stats.start();
    stats.start();
    pump(0.1);
    stats.stop();
    EXPECT_TRUE(stats.sampling());
    pump(4);
    // Samples fall at about 0, 2 and 4 seconds of the 4.1 that have passed: three memory figures,
    // and two rates between them.
    EXPECT_EQ(stats.memory().size(), 3u);
    ASSERT_EQ(stats.down().size(), 2u);
    EXPECT_EQ(stats.down()[0], 0) << "loopback only: 0 B/s";
    stats.stop();
    EXPECT_FALSE(stats.sampling());
    pump(60);
    EXPECT_EQ(stats.memory().size(), 3u) << "no samples while nobody watches";

    // 40 samples later the history holds the newest 30.
    stats.start();
    // Starting again samples at once and then every two seconds, at 0, 2 and so on up to 78, which
    // makes the 40.
    pump(79);
    EXPECT_EQ(stats.memory().size(), SystemStats::historyLength);
    EXPECT_TRUE(stats.down().size() <= SystemStats::historyLength);
    stats.stop();
}

TEST(SystemStatsText, RatesAndSamples)
{
    struct Case {
        double rate;
        const char* want;
    };
    // Units step by 1000 and whole numbers are cut, not rounded: 1500 gives 1 KB/s, and 999999
    // stays at 999 KB/s instead of showing 1000. Megabytes keep one decimal, and a negative rate
    // reads as zero.
    for (Case c : std::vector<Case>{{999.9, "999 B/s"}, {1000, "1 KB/s"}, {1500, "1 KB/s"}, {999999, "999 KB/s"},
                                    {1000000, "1.0 MB/s"}, {2340000, "2.3 MB/s"}, {-5, "0 B/s"}})
        EXPECT_EQ(SystemStats::rate(c.rate), c.want) << c.rate;
    EXPECT_EQ(SystemStats::sampleCPU().size(), 30u);
    EXPECT_DOUBLE_EQ(SystemStats::sampleCPU()[0], 0.18);
}

} // namespace
} // namespace ovra
