/*
 * Drives the resolution scaler with made-up GPU times on a made-up clock and checks the scales it
 * steps through. Drive plays the render loop: it asks the scaler to adapt and only then hands it
 * the frame's time, so a call can see only the frames before it. Scalers share the scale they
 * settled on under their key, so the drives use keys of their own except where that sharing is the
 * point. The last test covers the pixel size and the key made for a view.
 */
#include "backgrounds/ResolutionScaler.h"
#include "backgrounds/ShaderDrawer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovra;

namespace {

// Drives a scaler at 60 Hz with every frame taking `gpu` seconds; returns the scales it stepped to.
struct Drive {
    ResolutionScaler scaler;
    double now = 100;
    std::string key;
    explicit Drive(std::string k, bool old = false) : scaler(100, old), key(std::move(k)) {}
    std::vector<double> frames(int n, double gpu, double ceiling = 1.0)
    {
        std::vector<double> steps;
        for (int i = 0; i < n; ++i) {
            double before = scaler.resolution();
            scaler.adapt(ceiling, key, 60, now);
            if (scaler.resolution() != before)
                steps.push_back(scaler.resolution());
            scaler.gpuTimes().add(gpu);
            now += 1.0 / 60;
        }
        return steps;
    }
};

} // namespace

TEST(ResolutionScaler, ACheapStarfieldClimbsByTenthsWithoutWaiting)
{
    Drive run("5 1512x982-climb");
    auto steps = run.frames(60 * 5, 0.001);
    // Each step divides the scale by 0.9. After six steps it is 0.5 / 0.531441 = 0.941; a seventh
    // would give 1.045, so it is cut to the ceiling of 1.
    std::vector<double> expected{0.5 / 0.9, 0.5 / 0.81, 0.5 / 0.729, 0.5 / 0.6561, 0.5 / 0.59049, 0.5 / 0.531441, 1.0};
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i], expected[i], 1e-9) << i;
    EXPECT_EQ(run.scaler.steps(), 7);
    EXPECT_EQ(run.scaler.reversals(), 0);
}

TEST(ResolutionScaler, LowersBySquareRootOfTheBudgetWithinItsFactors)
{
    struct Row {
        double gpu, factor;
    };
    const double budget = 0.264 / 60;
    // The budget is 0.0044 s. At 0.009 s the root is sqrt(0.00352 / 0.009) = 0.625 and is used as
    // it is; at 0.1 s it would be 0.188 and is held at 0.6; just over budget it would be 0.89 and
    // is held at 0.85.
    const Row rows[] = {{0.009, std::sqrt(0.8 * budget / 0.009)}, {0.1, 0.6}, {budget * 1.01, 0.85}};
    int n = 0;
    for (const Row& r : rows) {
        Drive run("0 800x600-lower-" + std::to_string(n++));
        auto steps = run.frames(31 + 21, r.gpu, 0.5);
        ASSERT_FALSE(steps.empty()) << r.gpu;
        EXPECT_NEAR(steps.front(), 0.5 * r.factor, 1e-9) << r.gpu;
    }
    // Never below the floor; at the floor slow frames change nothing.
    Drive floor("0 800x600-floor");
    auto steps = floor.frames(60 * 10, 0.2, 0.5);
    EXPECT_EQ(steps.back(), 0.25);
    EXPECT_EQ(floor.frames(200, 0.2, 0.5).size(), 0u);
}

TEST(ResolutionScaler, ACeilingOfHalfHoldsWhateverTheTimes)
{
    Drive run("0 800x600-ceiling");
    run.frames(60 * 10, 0.0001, 0.5);
    EXPECT_EQ(run.scaler.resolution(), 0.5);
}

TEST(ResolutionScaler, AfterALoweringRaisesOnlyAfterTwoCheapSeconds)
{
    Drive run("5 800x600-wait");
    run.frames(31 + 21, 0.009); // lowered once
    double lowered = run.scaler.resolution();
    ASSERT_LT(lowered, 0.5);
    run.frames(20, 0.0001); // cheap: the wait starts
    run.frames(60, 0.0001); // 1 s of cheap frames: still waiting
    EXPECT_EQ(run.scaler.resolution(), lowered);
    // 0.0025 s is within the 0.0044 s budget, so it lowers nothing, but it isn't cheap enough to
    // count towards a raise.
    run.frames(20, 0.0025); // back above the cheap line: the wait starts again
    run.frames(90, 0.0001);
    EXPECT_EQ(run.scaler.resolution(), lowered);
    run.frames(60, 0.0001);
    EXPECT_NEAR(run.scaler.resolution(), lowered / 0.9, 1e-9);
}

TEST(ResolutionScaler, AfterARaiseALoweringAlsoLowersTheLimit)
{
    Drive run("5 800x600-limit");
    run.frames(31 + 21, 0.0001); // one raise
    double raised = run.scaler.resolution();
    ASSERT_GT(raised, 0.5);
    run.frames(20, 0.009); // lowered: the limit follows
    double lowered = run.scaler.resolution();
    ASSERT_LT(lowered, raised);
    // Six seconds is well past the two-second wait, so only the lowered limit can be holding the
    // scale down.
    run.frames(60 * 6, 0.0001);
    EXPECT_EQ(run.scaler.resolution(), lowered); // never back above what proved too dear
    EXPECT_EQ(run.scaler.reversals(), 1);
}

TEST(ResolutionScaler, ASecondViewStartsWhereTheFirstSettled)
{
    Drive first("5 640x480-settled");
    first.frames(31 + 21 * 3, 0.0001);
    double settled = first.scaler.resolution();
    ASSERT_GT(settled, 0.6);
    Drive second("5 640x480-settled");
    // One adapt call, made before any time is added: the scale can only come from what the first
    // scaler left under the key.
    second.frames(1, 0.0001);
    EXPECT_EQ(second.scaler.resolution(), settled);
}

TEST(ResolutionScaler, TheEarlierScalerUsesTheWorstFrameFromTheStart)
{
    Drive down("5 640x480-old", true);
    // With adapt before add, the 21st call is the first to see 20 times. 0.0023 s is within the
    // newer scaler's budget, yet here it lowers by 0.85, to 0.425.
    auto steps = down.frames(21, 0.0023);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NEAR(steps[0], 0.425, 1e-9);
    Drive up("5 640x480-old2", true);
    steps = up.frames(21, 0.0008);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NEAR(steps[0], 0.5 / 0.9, 1e-9);
    Drive between("5 640x480-old3", true);
    EXPECT_TRUE(between.frames(60, 0.0015).empty());
}

TEST(ShaderDrawer, DrawableSizeAndKey)
{
    EXPECT_EQ(drawableSize({1512, 982}, 2, 0.5), (std::pair<int, int>{1512, 982}));
    EXPECT_EQ(drawableSize({3, 5}, 1, 0.5), (std::pair<int, int>{2, 3})); // halves away from zero
    EXPECT_EQ(drawableSize({1, 1}, 1, 0.25), (std::pair<int, int>{1, 1})); // never 0 px
    EXPECT_EQ(settledKey("8", {1512.7, 982.2}), "8 1512x982");
}
