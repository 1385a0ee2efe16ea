/*
 * Feeds hand-made timings to PerfMath and compares the figures and verdicts with values worked out
 * by hand. The small statistics come first: percentile, lowest rate in a window, gaps, and work
 * per refresh interval. The judgement tests then build a PerfRaw, disturb one thing in it and read
 * the failures or figures that judge returns. Times are in seconds going in, while result fields
 * ending in Ms are milliseconds. Whenever the refreshes change, frameWork has to be resized to one
 * entry fewer, because it holds one sum per interval.
 */
#include "perf/PerfMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ovra {
namespace {

// Each time is computed from its index, so rounding errors don't add up over a long run. The 1e-9
// slack keeps the end point when the last product lands a hair above it: a step of 1/60 from 0 to
// 1 gives 61 times, both ends included.
std::vector<double> every(double interval, double from, double to)
{
    std::vector<double> out;
    for (int i = 0; from + i * interval <= to + 1e-9; ++i)
        out.push_back(from + i * interval);
    return out;
}

TEST(PerfMath, PercentileRateAndGaps)
{
    struct Case {
        std::vector<double> values;
        double p;
        double expected;
    };
    // The index is p × (count − 1) into the sorted values, rounded to the nearest. For {4, 2} at
    // 0.99 that is 0.99, so index 1 and the larger value, 4. The inputs are partly unsorted on
    // purpose, and an empty list gives 0.
    const Case percentiles[] = {
        {{}, 0.5, 0},
        {{5, 1, 3}, 0.5, 3},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.95, 10},  // index 9.5 rounds up
        {{4, 2}, 0.99, 4},
        {{4, 2}, 0, 2},
    };
    for (const auto& c : percentiles)
        EXPECT_EQ(PerfMath::percentile(c.values, c.p), c.expected) << c.values.size() << " values at " << c.p;

    EXPECT_EQ(PerfMath::minRate({0, 0.1, 0.2}, 0.25), std::nullopt) << "spans less than a window";
    EXPECT_EQ(PerfMath::minRate({}, 0.25), std::nullopt);
    // A window of 0.25 s covers 15 intervals of 1/60 s. Counting the frame at its end but not the
    // one at its start gives 15 / 0.25 = 60; missing the end frame would give 56.
    auto sixty = PerfMath::minRate(every(1.0 / 60, 0, 1), 0.25);
    ASSERT_TRUE(sixty);
    EXPECT_NEAR(*sixty, 60, 1e-9) << "the frame on the window's end counts";
    // One missing frame in the middle drops the lowest window by one interval.
    auto times = every(1.0 / 60, 0, 1);
    // Index 30 is the frame at 0.5 s. A window across the hole holds 14 frames instead of 15, and
    // 14 / 0.25 = 56.
    times.erase(times.begin() + 30);
    EXPECT_NEAR(*PerfMath::minRate(times, 0.25), 56, 1e-9);

    EXPECT_EQ(PerfMath::gaps({1}), std::vector<double>{});
    EXPECT_EQ(PerfMath::gaps({1, 1.5, 3}), (std::vector<double>{0.5, 1.5}));
}

TEST(PerfMath, FrameWorkCountsEachPassInTheIntervalItEndedIn)
{
    struct Case {
        const char* what;
        std::vector<double> vsyncs;
        std::vector<PerfMath::Pass> passes;
        std::vector<double> expected;
    };
    // A pass is written as the time it ended, then its length. In the first case 4 ms and 2 ms
    // both end before 16 ms and add up to 6 ms, and the 3 ms pass falls in the second interval.
    // Fewer than two vsyncs make no interval, so the result is empty.
    const Case cases[] = {
        {"the pass after the last vsync is left out",
         {0.000, 0.016, 0.033},
         {{0.005, 0.004}, {0.010, 0.002}, {0.020, 0.003}, {0.040, 0.001}},
         {0.006, 0.003}},
        {"a pass ending on a vsync opens its interval", {0.0, 0.016, 0.033}, {{0.016, 0.002}}, {0, 0.002}},
        {"a pass before the first vsync is left out", {0.1, 0.2}, {{0.05, 0.01}, {0.15, 0.02}}, {0.02}},
        {"one vsync", {0.0}, {{0.005, 0.004}}, {}},
        {"no vsyncs", {}, {{0.005, 0.004}}, {}},
    };
    for (const auto& c : cases) {
        auto work = PerfMath::frameWork(c.vsyncs, c.passes);
        // The sizes must agree before the loop, which indexes both lists by the same i.
        ASSERT_EQ(work.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < work.size(); ++i)
            EXPECT_NEAR(work[i], c.expected[i], 1e-12) << c.what << " #" << i;
    }
}

// A steady run at `hz` for `seconds`, with idle main-thread work.
PerfRaw steady(double hz, double seconds)
{
    PerfRaw raw;
    raw.vsyncs = every(1 / hz, 10, 10 + seconds);
    raw.frameWork.assign(raw.vsyncs.size() - 1, 0.002);
    return raw;
}

PerfMath::Scene scene(double hz, bool animated = false)
{
    return {.name = "overlay \u00b7 midnight", .seconds = 3, .refreshHz = hz, .animated = animated};
}

TEST(PerfMath, JudgementAgainstTheFixedTargets)
{
    // 57 is 95 % of 60, but the same share of 120 would be 114, so the target does not simply grow
    // with the refresh rate.
    EXPECT_DOUBLE_EQ(PerfMath::targetFPS(60), 57);
    EXPECT_DOUBLE_EQ(PerfMath::targetFPS(120), 75);

    struct Case {
        const char* what;
        double hz;
        std::function<void(PerfRaw&)> change;
        std::vector<std::string> failures;
    };
    // Removes the refreshes strictly between the two times, then sizes the work to the intervals
    // that remain. From 11 s, 20 ms takes out one refresh at 60 Hz (a 33.3 ms gap) and two at 120
    // Hz (a 25 ms gap). The inner lambda copies both numbers because it outlives this call.
    auto dropAt = [](double at, double length) {
        return [=](PerfRaw& raw) {
            std::erase_if(raw.vsyncs, [&](double t) { return t > at && t < at + length; });
            raw.frameWork.assign(raw.vsyncs.size() - 1, 0.002);
        };
    };
    // The two gap cases each trip one rule only. At 60 Hz the window drops to 56 fps, under the
    // target of 57, yet the gap is no hitch. At 120 Hz the window still holds 28 frames, or 112
    // fps, well above 75, but the gap is too long.
    const Case cases[] = {
        {"steady at 60 Hz", 60, [](PerfRaw&) {}, {}},
        {"steady at 120 Hz", 120, [](PerfRaw&) {}, {}},
        // 33 ms is within two and a half intervals at 60 Hz (41.67 ms) …
        {"a 33 ms gap at 60 Hz", 60, dropAt(11, 0.02), {"fell to 56 fps"}},
        // … and 25 ms is past them at 120 Hz (20.83 ms).
        {"a 25 ms gap at 120 Hz", 120, dropAt(11, 0.020), {"25 ms hitch"}},
        {"main thread over budget", 60, [](PerfRaw& r) { std::fill_n(r.frameWork.begin() + 20, 10, 0.015); },
         {"main thread p99 15.0 ms/frame"}},
        {"shader GPU over budget", 60, [](PerfRaw& r) { r.gpu = {0.001, 0.014, 0.002}; }, {"shader GPU p99 14.0 ms"}},
        {"four reversals hold", 60, [](PerfRaw& r) { r.reversals = 4; r.scales = {1, 0.75}; }, {}},
        {"five reversals fail", 60, [](PerfRaw& r) { r.reversals = 5; r.scales = {1, 0.75}; },
         {"effect scale went back and forth 5 times"}},
        {"one mismatched frame", 60, [](PerfRaw& r) { r.mismatched = 1; }, {"1 effect frames drawn at the wrong size"}},
    };
    for (const auto& c : cases) {
        PerfRaw raw = steady(c.hz, 3);
        c.change(raw);
        EXPECT_EQ(PerfMath::judge(scene(c.hz), raw).failures, c.failures) << c.what;
    }
}

TEST(PerfMath, JudgedFigures)
{
    PerfRaw raw;
    raw.vsyncs = every(1.0 / 60, 10, 13);
    // Compared with a tolerance because the computed time need not equal 11.5 exactly.
    std::erase_if(raw.vsyncs, [](double t) { return std::abs(t - 11.5) < 1e-6; });
    // This early refresh becomes the zero point of the run, so settling ends at 10.14 s and the
    // first judged refresh is the one at 10.15 s.
    raw.vsyncs.insert(raw.vsyncs.begin(), 9.99);
    raw.frameWork.assign(raw.vsyncs.size() - 1, 0.002);
    // The first 0.15 s settle: a slow pass there is not judged.
    raw.frameWork[2] = 0.5;
    // Interval 40 starts at 10.65 s, after settling, so its 8 ms must show up as the maximum where
    // the 500 ms above must not.
    raw.frameWork[40] = 0.008;
    raw.ticks["shader"] = every(1.0 / 60, 10, 13);
    // At 30 ticks a second a 0.25 s window spans 7.5 intervals and so may hold only 7 ticks: 7 /
    // 0.25 = 28 fps.
    raw.ticks["ripples"] = every(1.0 / 30, 10, 13);
    raw.ticks["flash"] = {10.5, 10.6};  // spans less than a window
    raw.gpu = {0.004, 0.002};
    raw.scales = {1, 0.75, 0.8};
    raw.steps = 2;
    raw.reversals = 1;
    auto r = PerfMath::judge({.name = "n", .seconds = 3, .refreshHz = 60, .animated = true, .firstFrame = 0.0421}, raw);
    EXPECT_NEAR(r.minFPS, 56, 1e-6);
    // Refreshes from 10.15 s (the ninth after 10 s) to 13 s, one of them missing.
    EXPECT_NEAR(r.avgFPS, 170 / (3 - 0.15), 1e-6);
    EXPECT_NEAR(r.worstGapMs, 2000.0 / 60, 1e-6);
    ASSERT_TRUE(r.worstGapAt);
    EXPECT_NEAR(*r.worstGapAt, 11.5 + 1 / 60.0 - 9.99, 1e-9) << "from the first refresh, the cut one";
    // The same 170 intervals as in the average: at 16.7 ms or more, each is longer than the 13.3
    // ms of 75 fps.
    EXPECT_EQ(r.framesOver75, 170);
    EXPECT_EQ(r.slowestLayer, "ripples");
    EXPECT_NEAR(*r.minContentFPS, 28, 1e-6);
    EXPECT_EQ(r.failures, (std::vector<std::string>{"fell to 56 fps", "ripples drew at 28 fps"}));
    EXPECT_DOUBLE_EQ(r.mainP50Ms, 2);
    EXPECT_DOUBLE_EQ(r.mainMaxMs, 8);
    EXPECT_DOUBLE_EQ(*r.gpuP99Ms, 4);
    EXPECT_EQ(r.minEffectScale, 0.75);
    EXPECT_EQ(r.lastEffectScale, 0.8);
    EXPECT_EQ(r.effectSteps, 2);
    EXPECT_EQ(r.effectReversals, 1);
    EXPECT_EQ(r.mismatchedFrames, 0);
    EXPECT_NEAR(*r.firstFrameMs, 42.1, 1e-9);

    // The same samples with a scene that is neither animated nor given a first frame: layer
    // figures depend on the scene, not on whether ticks were recorded.
    auto still = PerfMath::judge(scene(60, false), raw);
    EXPECT_FALSE(still.slowestLayer) << "a scene that isn't animated has no slowest layer";
    EXPECT_FALSE(still.minContentFPS);
    EXPECT_FALSE(still.firstFrameMs);
}

TEST(PerfMath, AllRefreshesInsideTheSettlingTime)
{
    PerfRaw raw;
    raw.vsyncs = {5.0, 5.05, 5.1};
    raw.frameWork = {0.5, 0.5};
    raw.gpu = {0.02};
    // The refreshes and their 500 ms passes are all dropped as settling, which leaves zeros and a
    // failed frame rate rather than a pass. GPU times carry no timestamp and are still judged.
    auto r = PerfMath::judge(scene(60), raw);
    EXPECT_EQ(r.minFPS, 0);
    EXPECT_EQ(r.avgFPS, 0);
    EXPECT_EQ(r.worstGapMs, 0);
    EXPECT_FALSE(r.worstGapAt);
    EXPECT_EQ(r.mainP99Ms, 0);
    EXPECT_FALSE(r.minEffectScale) << "no scales, no effect fields";
    EXPECT_EQ(r.failures, (std::vector<std::string>{"fell to 0 fps", "shader GPU p99 20.0 ms"}));

    auto none = PerfMath::judge(scene(60), PerfRaw{});
    EXPECT_EQ(none.failures, std::vector<std::string>{"fell to 0 fps"});
}

TEST(PerfMath, BestOfRepeats)
{
    // Only the number of failures matters to the comparison, so their text is a filler.
    auto result = [](int failures, double minFPS) {
        PerfResult r;
        r.failures.assign(std::size_t(failures), "x");
        r.minFPS = minFPS;
        return r;
    };
    struct Case {
        PerfResult candidate, best;
        bool replaces;
    };
    // Fewer failures win even against a higher frame rate; the lowest fps decides only between
    // equal counts, and it must be strictly higher.
    const Case cases[] = {
        {result(1, 30), result(2, 50), true},
        {result(2, 50), result(1, 30), false},
        {result(1, 51), result(1, 50), true},
        {result(1, 50), result(1, 50), false},  // the first of equals stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(PerfMath::replacesBest(c.candidate, c.best), c.replaces)
            << c.candidate.failures.size() << "/" << c.candidate.minFPS << " vs " << c.best.failures.size() << "/" << c.best.minFPS;
}

} // namespace
} // namespace ovra
