/*
 * Checks the two sources behind a PerfRaw: the process-wide PerfRecorder, which collects named
 * ticks and GPU figures, and PerfProbe, which adds vsyncs and main-thread work from a FrameClock
 * and the main loop. Starting the probe turns recording on; stopping it turns recording off and
 * hands over the samples. The probe tests run on a virtual loop, so a second passes without real
 * waiting. Since the recorder is shared, its state carries over from one test to the next.
 */
#include "perf/PerfProbe.h"

#include "platform/PerfRecorder.h"
#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;

TEST(PerfRecorder, RecordsOnlyWhileOnAndDrainsOnce)
{
    auto& recorder = PerfRecorder::shared();
    // Stopping and draining first removes whatever an earlier test left in the shared recorder.
    recorder.stop();
    recorder.drain();
    recorder.tick("shader", 1.0);
    recorder.gpuFrame(0.002);
    recorder.mismatchedFrame();
    EXPECT_TRUE(recorder.drain().ticks.empty()) << "off: nothing recorded";

    recorder.start();
    // The second ripple comes 3 ms after the first and is merged into it; the third comes 5 ms
    // after that and counts. The first shader tick follows a ripple by 1 ms and still counts,
    // because names are kept apart.
    for (auto [name, t] : std::initializer_list<std::pair<const char*, double>>{
             {"ripples", 1.000}, {"ripples", 1.003}, {"ripples", 1.008}, {"shader", 1.009}, {"shader", 1.0145}})
        recorder.tick(std::string_view(name), t);
    for (double g : {0.0, -1.0, 0.002})
        recorder.gpuFrame(g);
    recorder.effectScale(0.75);
    // The flag says whether the step turned back on the one before, so these two calls make two
    // steps but one reversal.
    recorder.step(false);
    recorder.step(true);
    recorder.mismatchedFrame();
    auto samples = recorder.drain();
    EXPECT_EQ(samples.ticks["ripples"], (std::vector<double>{1.000, 1.008})) << "3 ms after the last is one tick; 5 ms are two";
    EXPECT_EQ(samples.ticks["shader"], (std::vector<double>{1.009, 1.0145})) << "names never suppress each other";
    EXPECT_EQ(samples.gpu, std::vector<double>{0.002}) << "zero and negative GPU times are ignored";
    EXPECT_EQ(samples.scales, std::vector<double>{0.75});
    EXPECT_EQ(samples.steps, 2);
    EXPECT_EQ(samples.reversals, 1);
    EXPECT_EQ(samples.mismatched, 1);
    EXPECT_TRUE(recorder.isRecording()) << "draining leaves recording on";

    auto again = recorder.drain();
    EXPECT_TRUE(again.ticks.empty() && again.gpu.empty() && again.scales.empty());
    EXPECT_EQ(again.steps + again.reversals + again.mismatched, 0);
    recorder.stop();
}

TEST(PerfRecorder, KeepsARunningGpuTotalRecordingOrNot)
{
    auto& recorder = PerfRecorder::shared();
    recorder.stop();
    // The total runs on for the whole process, so only the difference can be checked: 0.0015 s is
    // 1,500,000 ns, and the negative time adds nothing.
    std::uint64_t before = recorder.gpuNanoseconds();
    recorder.gpuFrame(0.0015);
    recorder.gpuFrame(-1);
    EXPECT_EQ(recorder.gpuNanoseconds() - before, 1'500'000u);
}

// Installs the virtual loop as the main loop before the test body creates its clock and probe. The
// pointer is cleared while the loop still exists, and the body's own objects are gone by then.
class PerfProbeTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
};

TEST_F(PerfProbeTest, FollowsTheClocksTicksAndTheLoopsPasses)
{
    FrameClock clock;
    PerfRecorder::shared().tick("early", 0);
    PerfProbe probe;
    std::vector<double> elapsed;
    probe.onFrame = [&](double t) {
        elapsed.push_back(t);
        PerfRecorder::shared().tick("drive", mediaTime());
    };
    probe.start(&clock);
    EXPECT_TRUE(PerfRecorder::shared().isRecording());
    loop.advance(1s);
    PerfRaw raw = probe.stop();
    EXPECT_FALSE(PerfRecorder::shared().isRecording());

    // One refresh either way is allowed for where the second starts and ends relative to the
    // clock's ticks.
    EXPECT_NEAR(double(raw.vsyncs.size()), 60, 1);
    EXPECT_EQ(elapsed.size(), raw.vsyncs.size());
    EXPECT_NEAR(elapsed.back(), 1, 0.02);
    EXPECT_EQ(raw.frameWork.size(), raw.vsyncs.size() - 1);
    EXPECT_EQ(raw.ticks.count("early"), 0u) << "samples from before the run are dropped";
    EXPECT_EQ(raw.ticks["drive"].size(), raw.vsyncs.size());

    loop.advance(1s);
    EXPECT_EQ(elapsed.size(), raw.vsyncs.size()) << "a stopped probe hears no more ticks";
}

TEST_F(PerfProbeTest, WithoutAClockNothingIsMeasured)
{
    PerfRecorder::shared().stop();
    PerfProbe probe;
    // Without a clock, start must not turn the recorder on, and stop must still be callable and
    // return an empty result.
    probe.start(nullptr);
    EXPECT_FALSE(PerfRecorder::shared().isRecording());
    loop.advance(1s);
    PerfRaw raw = probe.stop();
    EXPECT_TRUE(raw.vsyncs.empty());
    EXPECT_TRUE(raw.frameWork.empty());
}

} // namespace
} // namespace ovra
