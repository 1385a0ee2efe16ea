/*
 * Pins down the exact text that PerfLines gives for a performance run: a line per scene, the
 * comparison with an earlier report, the estimate and header, the energy average and the closing
 * line. The results are built by hand from one passing base, with fields changed or added for each
 * case, and no scene is played. Whole strings are compared, so a change in spacing or rounding
 * fails here too.
 */
#include "perf/PerfLines.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// Sets no optional measurement and no failure, so its scene line shows dashes and ends in ok. An
// exact half goes to the even digit: 3.25 prints as 3.2.
PerfResult passing(std::string scene)
{
    PerfResult r;
    r.scene = std::move(scene);
    r.seconds = 3;
    r.refreshHz = 60;
    r.minFPS = 59.6;
    r.worstGapMs = 17.04;
    r.mainP99Ms = 3.25;
    return r;
}

TEST(PerfLines, SceneLines)
{
    PerfResult failing = passing("last seconds \u00b7 midnight");
    failing.minContentFPS = 28.4;
    failing.gpuP99Ms = 14.25;
    failing.minEffectScale = 0.75;
    failing.lastEffectScale = 0.75;
    failing.effectSteps = 1;
    failing.effectReversals = 0;
    failing.energy = EnergyProbe::Rates{.cpuMsPerSec = 912.4, .cpuMilliwatts = 10450, .gpuMsPerSec = 31, .wakeupsPerSec = 3};
    failing.failures = {"fell to 52 fps", "48 ms hitch"};
    failing.worstGapAt = 1.234;

    PerfResult unmetered = passing("overlay \u00b7 midnight");
    unmetered.energy = EnergyProbe::Rates{.cpuMsPerSec = 12, .gpuMsPerSec = 0, .wakeupsPerSec = 3};
    // The missing last scale is printed as the lowest one, so 0.50 appears twice, and the missing
    // steps and reversals as 0(0).
    unmetered.minEffectScale = 0.5;  // no last scale, steps or reversals

    struct Case {
        PerfResult result;
        std::string line;
    };
    // The name fills 34 columns and three spaces follow: "overlay · midnight" has 18 characters,
    // so 16 + 3 = 19 spaces come before 60 fps.
    const Case cases[] = {
        {passing("overlay \u00b7 midnight"),
         "overlay \u00b7 midnight" + std::string(19, ' ') + "60 fps  hitch  17.0 ms  slowest layer    \u2013 fps  main   3.2 ms/frame  "
         "gpu     \u2013 ms  scale \u2013  cpu    \u2013 mW    \u2013 ms/s  gpu    \u2013 ms/s  ok"},
        {failing,
         "last seconds \u00b7 midnight" + std::string(14, ' ') + "60 fps  hitch  17.0 ms  slowest layer   28 fps  main   3.2 ms/frame  "
         "gpu  14.2 ms  scale 0.75\u21920.75 steps 1(0)  cpu 10450 mW  912 ms/s  gpu   31 ms/s  "
         "FAIL  fell to 52 fps, 48 ms hitch (worst at 1.23 s)"},
        {unmetered,
         "overlay \u00b7 midnight" + std::string(19, ' ') + "60 fps  hitch  17.0 ms  slowest layer    \u2013 fps  main   3.2 ms/frame  "
         "gpu     \u2013 ms  scale 0.50\u21920.50 steps 0(0)  cpu    \u2013 mW   12 ms/s  gpu    0 ms/s  ok"},
        // Cut after 34 code points, the middle dot and the accented letters counting one each.
        {passing("menu popups \u00b7 caf\u00e9-cr\u00e8me-br\u00fbl\u00e9e glass extra"),
         "menu popups \u00b7 caf\u00e9-cr\u00e8me-br\u00fbl\u00e9e gl   60 fps  hitch  17.0 ms  slowest layer    \u2013 fps  "
         "main   3.2 ms/frame  gpu     \u2013 ms  scale \u2013  cpu    \u2013 mW    \u2013 ms/s  gpu    \u2013 ms/s  ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PerfLines::line(c.result), c.line);
}

TEST(PerfLines, Comparison)
{
    PerfReport older;
    older.tier = "before";
    PerfResult was = passing("overlay \u00b7 midnight");
    was.failures = {"fell to 40 fps"};
    was.minFPS = 40;
    was.mainP99Ms = 5.5;
    was.energy = EnergyProbe::Rates{.cpuMsPerSec = 300, .cpuMilliwatts = 2000, .gpuMsPerSec = 10};
    PerfResult same = passing("menu home \u00b7 midnight");
    PerfResult duplicate = same;
    // If this later entry were the one matched, the difference would read +50 instead of +0.
    duplicate.minFPS = 10;
    older.results = {was, same, duplicate, passing("gone \u00b7 midnight")};

    PerfResult now = passing("overlay \u00b7 midnight");
    now.energy = EnergyProbe::Rates{.cpuMsPerSec = 250, .cpuMilliwatts = 1500, .gpuMsPerSec = 12};
    PerfResult fails = passing("menu home \u00b7 midnight");
    fails.failures = {"25 ms hitch"};
    std::vector<PerfResult> results = {now, passing("new \u00b7 midnight"), fails};

    // The scene called new has no earlier result and gone has no current one, so neither gets a
    // line. For overlay, 59.6 - 40 = 19.6 prints as +20 and 3.25 - 5.5 = -2.25 as -2.2. Menu home
    // has no energy readings, so that part of its line is left out.
    EXPECT_EQ(PerfLines::compare(results, older, "old.json"),
              (std::vector<std::string>{
                  "",
                  "Compared with old.json (before):",
                  "  overlay \u00b7 midnight" + std::string(17, ' ') + "min fps   +20  main p99   -2.2 ms  cpu  -500 mW   -50 ms/s  gpu    +2 ms/s"
                  "  now passes",
                  // Against the first of two earlier results with this name.
                  "  menu home \u00b7 midnight" + std::string(15, ' ') + "min fps    +0  main p99   +0.0 ms  now FAILS",
              }));
    // An earlier report that couldn't be read gives a message in place of the comparison.
    EXPECT_EQ(PerfLines::compare(results, std::nullopt, "notes.txt"),
              (std::vector<std::string>{"", "Couldn't read notes.txt to compare."}));
}

TEST(PerfLines, RunTexts)
{
    // Each scene counts 0.6 s on top of its own length.
    EXPECT_EQ(PerfLines::estimate({3, 4.5}), 9) << "3.6 + 5.1 = 8.7";
    EXPECT_EQ(PerfLines::estimate({2.9}), 4) << "3.5 rounds away from zero";
    EXPECT_EQ(PerfLines::estimate({}), 0);
    EXPECT_EQ(PerfLines::header({.tier = "native", .scenes = 2, .refreshHz = 59.95, .windows = 1, .estimateSeconds = 9}),
              "Ovra perf \u00b7 tier native \u00b7 2 scenes \u00b7 60 Hz screen \u00b7 1 window(s) \u00b7 about 9 s");
    // Setting repeats adds the best-of note; the header above leaves the field at its default and
    // has none.
    EXPECT_EQ(PerfLines::header({.tier = "ci", .scenes = 0, .refreshHz = 120, .windows = 3, .estimateSeconds = 0, .repeats = 3}),
              "Ovra perf \u00b7 tier ci \u00b7 0 scenes \u00b7 120 Hz screen \u00b7 3 window(s) \u00b7 about 0 s (best of 3 per scene)");

    PerfResult metered = passing("a");
    metered.energy = EnergyProbe::Rates{.cpuMsPerSec = 100, .cpuMilliwatts = 3000, .gpuMsPerSec = 4, .wakeupsPerSec = 10};
    PerfResult unmetered = passing("b");
    unmetered.energy = EnergyProbe::Rates{.cpuMsPerSec = 300, .gpuMsPerSec = 8, .wakeupsPerSec = 30};
    PerfResult failed = passing("c");
    failed.failures = {"fell to 0 fps"};
    // Each figure is averaged over the scenes that have it: CPU time is (100 + 300) / 2 = 200, but
    // power is 3000 / 1 because one scene alone reports it. The failed scene has no readings and
    // isn't counted as zero.
    EXPECT_EQ(PerfLines::energyAverage({metered, unmetered, failed}),
              (std::vector<std::string>{"", "Ovra's own energy, average over the scenes: CPU 3000 mW (200 ms/s), GPU 6 ms/s, 20 wakeups/s"}));
    EXPECT_EQ(PerfLines::energyAverage({unmetered}),
              (std::vector<std::string>{"", "Ovra's own energy, average over the scenes: CPU \u2013 mW (300 ms/s), GPU 8 ms/s, 30 wakeups/s"}));
    // With no reading at all, even the blank line and the heading are left out.
    EXPECT_EQ(PerfLines::energyAverage({failed}), std::vector<std::string>{});

    // A scene counts as held when its failures list is empty. If the report couldn't be written,
    // the message about that replaces the tally.
    EXPECT_EQ(PerfLines::closing({metered, failed}, "perf-report.json", true), "1/2 scenes held 75 fps. Report: perf-report.json");
    EXPECT_EQ(PerfLines::closing({}, "r.json", true), "0/0 scenes held 75 fps. Report: r.json");
    EXPECT_EQ(PerfLines::closing({metered}, "/ro/r.json", false), "Couldn't write the report to /ro/r.json.");
}

} // namespace
} // namespace ovra
