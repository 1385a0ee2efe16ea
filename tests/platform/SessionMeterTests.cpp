#include "platform/SessionMeter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace ovra;
using Histogram = SessionMeter::Histogram;

namespace {

// A meter whose diagnostics are a switch and a list, on a clock the test moves.
struct MeterRig {
    SessionMeter meter;
    bool on = true;
    double clock = 100;
    std::vector<nlohmann::json> recorded;
    std::vector<std::optional<SessionMeter::Context>> markers;
    Signal<double> refreshes;

    MeterRig()
    {
        meter.setClient({.isOn = [this] { return on; },
                         .writeMarker = [this](const std::optional<SessionMeter::Context>& c) { markers.push_back(c); },
                         .record = [this](nlohmann::json e) { recorded.push_back(std::move(e)); },
                         .now = [this] { return clock; }});
    }
    SessionMeter::Link link(double hz = 60)
    {
        return {.hz = hz, .observe = [this](std::function<void(double)> f) { return refreshes.connect(std::move(f)); }};
    }
    // Refreshes every `intervalMs` from now on for `count` intervals, after one that starts the count.
    void refresh(int count, double intervalMs)
    {
        refreshes.send(clock);
        for (int i = 0; i < count; ++i) {
            clock += intervalMs / 1000;
            refreshes.send(clock);
        }
    }
};

} // namespace

TEST(SessionMeterHistogram, BucketsPercentilesAndHitchesFollowTheBucketEdges)
{
    Histogram h(0.25);
    h.add(250);
    EXPECT_EQ(h.bucket(400), 1u) << "the last bucket holds every larger sample";
    EXPECT_EQ(h.longest(), 250);
    h.add(std::numeric_limits<double>::quiet_NaN());
    h.add(std::numeric_limits<double>::infinity());
    EXPECT_EQ(h.n(), 1u);
    h.add(-3);
    EXPECT_EQ(h.bucket(0), 1u);

    // At 60 Hz a hitch is longer than 25 ms: 25.3 lies above the threshold's bucket, 25.2 in it.
    Histogram pacing(0.25);
    pacing.add(25.3);
    EXPECT_EQ(pacing.count(1000.0 / 60 * 1.5), 1u);
    Histogram inside(0.25);
    inside.add(25.2);
    EXPECT_EQ(inside.count(1000.0 / 60 * 1.5), 0u);

    Histogram thirty(0.25);
    for (int i = 0; i < 30; ++i)
        thirty.add(16.6);
    EXPECT_DOUBLE_EQ(*thirty.percentile(0.5), 16.625);
    EXPECT_FALSE(Histogram(0.05).percentile(0.5));
}

TEST(SessionMeter, ASessionOfTwoSecondsWithMoreThan20SamplesIsRecordedAndAShorterOneIsNot)
{
    struct Case {
        double seconds;
        int refreshes;
        bool recorded;
    } cases[] = {{1.9, 40, false}, {2.0, 21, true}, {2.0, 20, false}};
    for (const Case& c : cases) {
        MeterRig rig;
        rig.meter.begin({"menu", "aurora", 2}, rig.link(60));
        double start = rig.clock;
        rig.clock += 0.3;  // past the settle time
        rig.refresh(c.refreshes, 16.6);
        rig.clock = start + c.seconds;
        rig.meter.end();
        EXPECT_EQ(rig.recorded.size(), c.recorded ? 1u : 0u) << c.seconds << " s, " << c.refreshes;
        ASSERT_EQ(rig.markers.size(), 2u);
        EXPECT_EQ(rig.markers[0]->kind, "menu");
        EXPECT_FALSE(rig.markers[1]);
    }
}

TEST(SessionMeter, TheSummaryCapsTheRateAtTheScreensAndLeavesOutWhatWasNotMeasured)
{
    MeterRig rig;
    rig.meter.begin({"meeting", "midnight", 1}, rig.link(60));
    rig.clock += 0.3;
    rig.refresh(30, 16.6);
    rig.refresh(0, 0);  // the same instant again: an interval of 0 counts in bucket 0
    rig.clock += 2;
    rig.meter.end();
    ASSERT_EQ(rig.recorded.size(), 1u);
    auto e = rig.recorded[0];
    EXPECT_EQ(e["type"], "session");
    EXPECT_EQ(e["kind"], "meeting");
    EXPECT_EQ(e["displays"], 1);
    EXPECT_EQ(e["hz"], 60);
    EXPECT_EQ(e["frames"], 31);
    EXPECT_EQ(e["fpsP50"], 60.0) << "16.625 ms is 60.2 frames a second, capped at the screen's 60";
    EXPECT_EQ(e["hitches"], 0);
    EXPECT_EQ(e["longestMs"], 16.6);
    EXPECT_FALSE(e.contains("gpuP50"));
    EXPECT_FALSE(e.contains("resolution"));
}

TEST(SessionMeter, WithoutRefreshesTheEffectFramesStandInAndTheirGpuTimesAndScaleAreKept)
{
    MeterRig rig;
    rig.meter.begin({"menu", "aurora", 1}, SessionMeter::Link{.hz = 0});  // a rate of 0 reads as 60
    double t = rig.clock;
    rig.meter.effectFrame(t + 0.1, 1.0);  // within the settle time: no interval counted
    for (int i = 1; i <= 25; ++i) {
        rig.meter.effectFrame(t + 0.3 + i * 0.0201, i == 10 ? 0.5 : 0.75);
        rig.meter.gpuFrame(0.004);
    }
    rig.meter.effectFrame(t + 2.0, 1.0);  // a pause of over a second is no interval
    rig.meter.gpuFrame(0);                // no GPU time
    rig.meter.resolutionStep();
    rig.meter.resolutionStep();
    rig.clock = t + 2.5;
    rig.meter.end();
    ASSERT_EQ(rig.recorded.size(), 1u);
    auto e = rig.recorded[0];
    EXPECT_EQ(e["hz"], 60);
    // The first counted interval reaches back to the frame in the settle time.
    EXPECT_EQ(e["frames"], 25);
    EXPECT_EQ(e["fpsP50"], 49.7);  // 20.1 ms lands in bucket 80, whose middle is 20.125 ms
    EXPECT_EQ(e["fpsP5"], 49.7);
    EXPECT_EQ(e["longestMs"], 220.1);
    EXPECT_EQ(e["gpuP50"], 4.0);
    EXPECT_EQ(e["resolution"], 0.5);
    EXPECT_EQ(e["resolutionSteps"], 2);
}

TEST(SessionMeter, KindNotesOffSwitchesAndASecondBeginBehaveAsTheShowingsDo)
{
    MeterRig rig;
    rig.meter.note("appearance");  // between sessions: nothing
    rig.meter.begin({"menu", "aurora", 1}, rig.link());
    rig.meter.note("appearance");
    rig.clock += 0.3;
    rig.refresh(30, 16.7);
    rig.clock += 2;
    rig.meter.begin({"meeting", "aurora", 1}, rig.link());  // finishes the menu's session first
    ASSERT_EQ(rig.recorded.size(), 1u);
    EXPECT_EQ(rig.recorded[0]["kind"], "appearance");
    rig.meter.end();

    rig.on = false;
    rig.meter.begin({"meeting", "aurora", 1}, rig.link());
    EXPECT_FALSE(rig.meter.measuring());
    rig.on = true;  // switched on meanwhile: the showing stays unmeasured
    rig.clock += 0.3;
    rig.refresh(30, 16.7);
    rig.clock += 2;
    rig.meter.end();
    EXPECT_EQ(rig.recorded.size(), 1u);
    EXPECT_TRUE(rig.refreshes.empty()) << "the link lives exactly as long as the session";
}
