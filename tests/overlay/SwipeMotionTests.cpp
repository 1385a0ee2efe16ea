// Finger tracking, glides and the settle curve, as tables of recorded (time, progress) samples:
// no touchpad runs here, so the samples stand for what a three-finger swipe delivers.
#include "overlay/SwipeMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace ovra;

namespace {

FingerTrack trackOf(std::vector<std::pair<double, double>> samples) { return FingerTrack{std::move(samples)}; }

// Samples at the given gaps (seconds) from time 0, each 0.05 further along.
FingerTrack withGaps(std::vector<double> gaps)
{
    FingerTrack t;
    double at = 0, value = 0;
    // The sample at time 0 comes before the gaps, so n gaps make n + 1 samples: a single gap gives
    // a track of two.
    t.samples.emplace_back(at, value);
    for (double g : gaps)
        t.samples.emplace_back(at += g, value += 0.05);
    return t;
}

} // namespace

TEST(FingerTrackValue, InterpolatesBetweenSamplesAndHoldsTheEnds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second stretch is twice as steep as the first, so a value tells which pair it was taken
    // from: halfway through the second it is 0.1 + 0.5 · (0.3 − 0.1) = 0.2.
    FingerTrack three = trackOf({{0.00, 0.0}, {0.01, 0.1}, {0.02, 0.3}});
    struct Case {
        FingerTrack track;
        double at;
        std::optional<double> value;
    };
    // Times before the first sample hold its value, times after the last hold the last one, and a
    // NaN time gives the last value too. Of these tracks only the empty one has no value.
    const Case cases[] = {
        {{}, 0, std::nullopt},
        {trackOf({{1.0, 0.4}}), -3, 0.4},
        {trackOf({{1.0, 0.4}}), 1.0, 0.4},
        {trackOf({{1.0, 0.4}}), 7, 0.4},
        {three, 0.015, 0.2},
        {three, 0.005, 0.05},
        {three, -5, 0.0},
        {three, 0.0, 0.0},
        {three, 0.01, 0.1},
        {three, 0.02, 0.3},
        {three, 9, 0.3},
        {three, nan, 0.3},
        // A finger that went back: the track follows it back.
        {trackOf({{0, 0.5}, {0.01, 0.7}, {0.02, 0.4}}), 0.015, 0.55},
    };
    for (const Case& c : cases) {
        auto v = c.track.value(c.at);
        // Fatal, because the comparison below reads the expected value whenever the track gives
        // one.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.at;
        if (v)
            EXPECT_NEAR(*v, *c.value, 1e-12) << "at " << c.at << " over " << c.track.samples.size() << " samples";
    }
}

TEST(FingerTrackInterval, TheUpperMedianGapOfTheLastEightWithinBounds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        FingerTrack track;
        double interval;
    };
    // The track of two samples falls back to 1/60 s like the empty one, though its gap is 8 ms.
    // Longer tracks are held between 4 and 25 ms. With an even count the upper of the two middle
    // gaps is taken: 5, 6, 7, 30 gives 7, so one late event does not stretch the interval. NaN
    // gaps come out at the lower bound.
    const Case cases[] = {
        {"empty", {}, 1.0 / 60},
        {"two samples", withGaps({0.008}), 1.0 / 60},
        {"8 ms apart", withGaps({0.008, 0.008, 0.008, 0.008}), 0.008},
        {"2 ms apart", withGaps({0.002, 0.002, 0.002}), 0.004},
        {"40 ms apart", withGaps({0.04, 0.04, 0.04}), 0.025},
        {"5, 6, 30, 7 ms", withGaps({0.005, 0.006, 0.030, 0.007}), 0.007},
        {"odd count", withGaps({0.009, 0.005, 0.011}), 0.009},
        // Only the last eight samples (seven gaps) count: a slow start is forgotten.
        {"old slow gaps", withGaps({0.05, 0.05, 0.05, 0.05, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01}), 0.01},
        {"a broken time", trackOf({{0, 0}, {nan, 0.1}, {nan, 0.2}}), 0.004},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.track.eventInterval(), c.interval, 1e-12) << c.name;
}

TEST(GlidePosition, HermiteFromTheFingerToRest)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Glide up{.from = 0.3, .target = 1, .velocity = 0, .start = 10.0, .duration = 0.2};
    struct Case {
        Glide glide;
        double at;
        double position;
    };
    // With no speed at either end the glide is symmetric, so halfway in time is halfway in
    // distance: 0.3 + 0.7 / 2 = 0.65. A duration that is zero, negative, NaN or infinite puts it
    // on the target at once.
    const Case cases[] = {
        {up, 9.9, 0.3},
        {up, 10.0, 0.3},
        {up, 10.1, 0.65},
        {up, 10.2, 1},
        {up, 50, 1},
        {up, nan, 0.3},
        {{.from = 0, .target = 1, .velocity = 3, .start = 0, .duration = 0}, 0, 1},
        {{.from = 0, .target = 1, .velocity = 3, .start = 0, .duration = -1}, 0, 1},
        {{.from = 0, .target = 1, .velocity = 3, .start = 0, .duration = nan}, 0, 1},
        {{.from = 0, .target = 1, .velocity = 3, .start = 0, .duration = INFINITY}, 0, 1},
        {{.from = 1, .target = 0, .velocity = -2, .start = 0, .duration = 0.3}, 0.3, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.glide.position(c.at), c.position, 1e-12) << "at " << c.at;

    // It leaves with the finger's speed and arrives at rest.
    Glide fling{.from = 0.5, .target = 1, .velocity = 4, .start = 0, .duration = 0.25};
    // The speed is measured inside the glide at both ends, forwards from 0 and backwards from
    // 0.25, since the position is held outside it.
    const double h = 1e-6;
    EXPECT_NEAR((fling.position(h) - fling.position(0)) / h, 4, 1e-4);
    EXPECT_NEAR((fling.position(0.25) - fling.position(0.25 - h)) / h, 0, 1e-4);
}

TEST(SettleCurve, AQuickStartThatEndsGently)
{
    const TimingFunction& curve = SwipeMotion::settleCurve();
    EXPECT_EQ(&curve, &SwipeMotion::settleCurve()) << "made once";
    const std::pair<double, double> points[] = {{0, 0}, {1, 1}};
    for (auto [t, v] : points)
        EXPECT_NEAR(curve.value(t), v, 1e-6) << t;
    EXPECT_GT(curve.value(0.25), 0.6) << "most of the way in the first quarter";
    double last = 0;
    // The rounded steps of 0.05 may end just short of 1 or just past it; the value at 1 itself is
    // checked in the table above.
    for (double t = 0.05; t <= 1; t += 0.05) {
        EXPECT_GE(curve.value(t), last) << t;
        last = curve.value(t);
    }
}
