/*
 * Checks transforms, easing curves and springs against hand-worked points, closed formulas and a
 * stepped reference computation. Most tests walk a table of cases and put the case name in the
 * failure message, so one loop body serves every row. Tests hold no state of their own between
 * them; only the settling-time test repeats its calls on purpose, because there the order of
 * asking is what is being tested. Tolerances are tight where the arithmetic is closed and wider
 * where a curve is merely sampled.
 */
#include "ui/Spring.h"
#include "ui/TimingFunction.h"
#include "ui/Transform3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

using namespace ovra;

namespace {
constexpr double pi = std::numbers::pi;
}

TEST(Transform3D, MapsPointsInTheRowVectorConvention)
{
    struct Case {
        const char* name;
        Transform3D t;
        Point in, out;
    };
    // Calls chain left to right, each applied after what is already there. The point (1, 0) moved
    // by 10 and then doubled gives (1 + 10) · 2 = 22; doubled first and then moved it gives 1 · 2
    // + 10 = 12.
    const Case cases[] = {
        {"quarter turn about z turns +x to +y (clockwise, y down)", Transform3D::rotation(pi / 2, 0, 0, 1), {1, 0}, {0, 1}},
        {"translate then scale scales the translation", Transform3D::translation(10, 0).scaled(2, 2), {1, 0}, {22, 0}},
        {"scale then translate does not", Transform3D::scale(2, 2).translated(10, 0), {1, 0}, {12, 0}},
        {"rotate then translate", Transform3D::rotation(pi, 0, 0, 1).translated(5, 5), {1, 0}, {4, 5}},
    };
    for (const auto& c : cases) {
        Point p = c.t.map(c.in);
        EXPECT_NEAR(p.x, c.out.x, 1e-9) << c.name;
        EXPECT_NEAR(p.y, c.out.y, 1e-9) << c.name;
    }
}

TEST(Transform3D, PerspectiveShrinksTheSideTurnedAway)
{
    // A turn about y with perspective: the side that goes back (+x for a positive angle) gets
    // nearer the axis than the side that comes forward.
    Transform3D t = Transform3D::rotation(pi / 6, 0, 1, 0).concat(Transform3D::perspective(500));
    Point right = t.map({100, 0}), left = t.map({-100, 0});
    // Without the perspective divide both points would land 100 · cos 30° ≈ 86.6 from the axis, so
    // a strict difference can only come from depth.
    EXPECT_LT(std::fabs(right.x), std::fabs(left.x));
    EXPECT_FALSE(t.isAffine2D());
    EXPECT_TRUE(Transform3D::rotation(pi / 6, 0, 0, 1).isAffine2D());
}

TEST(TimingFunction, CurvesHitTheirKnownValues)
{
    EXPECT_DOUBLE_EQ(TimingFunction::linear().value(0.3), 0.3);
    // The curve is symmetric about its middle, so half the time gives half the progress.
    EXPECT_NEAR(TimingFunction::easeInEaseOut().value(0.5), 0.5, 1e-6);
    EXPECT_LT(TimingFunction::easeIn().value(0.25), 0.25);
    EXPECT_GT(TimingFunction::easeOut().value(0.25), 0.25);
    // An overshooting curve leaves 0…1 in the middle but still ends at 1.
    TimingFunction back(0.34, 1.56, 0.64, 1);
    // The peak is searched over 101 samples instead of at one fixed time, so the check doesn't
    // depend on where the overshoot falls.
    double peak = 0;
    for (int i = 0; i <= 100; ++i)
        peak = std::max(peak, back.value(i / 100.0));
    EXPECT_GT(peak, 1.0);
    EXPECT_DOUBLE_EQ(back.value(1), 1);
    EXPECT_DOUBLE_EQ(back.value(0), 0);
}

TEST(Spring, BothParameterisationsAreOneModel)
{
    struct Case {
        double duration, bounce, response, damping;
    };
    // Duration equals response, and the damping fraction is 1 − bounce: a bounce of 0.3 gives 0.7,
    // and −0.5 gives 1.5, which is overdamped.
    const Case cases[] = {{0.5, 0, 0.5, 1}, {0.35, 0.3, 0.35, 0.7}, {1.0, -0.5, 1.0, 1.5}};
    for (const auto& c : cases) {
        Spring a = Spring::withDuration(c.duration, c.bounce), b = Spring::withResponse(c.response, c.damping);
        EXPECT_EQ(a, b);
        // These are the unit-mass formulas. A response of 0.5 with damping 1 gives a stiffness of
        // (4π)² ≈ 157.9 and a damping of 8π ≈ 25.1.
        EXPECT_NEAR(a.stiffness(), std::pow(2 * pi / c.response, 2), 1e-9);
        EXPECT_NEAR(a.damping(), 4 * pi * c.damping / c.response, 1e-9);
    }
}

TEST(Spring, OvershootsOnlyWhenBouncyAndAlwaysBeyondTheTarget)
{
    struct Case {
        const char* name;
        Spring spring;
        bool overshoots;
    };
    const Case cases[] = {
        {"bouncy", Spring::withDuration(0.5, 0.3), true},
        {"critically damped", Spring::withDuration(0.5, 0), false},
        {"overdamped", Spring::withDuration(0.5, -0.4), false},
    };
    for (const auto& c : cases) {
        // Both start at the spring's starting value, so low moves only if the motion goes below 0.
        double peak = 0, low = 0;
        double settle = c.spring.settlingDuration();
        for (int i = 1; i <= 1000; ++i) {
            double v = c.spring.value(settle * i / 1000.0);
            peak = std::max(peak, v);
            low = std::min(low, v);
        }
        // The margin of 0.001 keeps rounding from counting as overshoot. A bounce of 0.3 means a
        // damping fraction of 0.7, whose first swing passes the target by about 4.6 %, well clear
        // of it.
        EXPECT_EQ(peak > 1.001, c.overshoots) << c.name << " peak " << peak;
        // Moving from 0 to 1 it never swings back below the start.
        EXPECT_GE(low, -1e-9) << c.name;
        EXPECT_NEAR(c.spring.value(settle), 1, 0.002) << c.name;
        // Guards the other side: a settling time far too long would pass the check above, but
        // halfway through it the spring would already be at rest.
        EXPECT_GT(std::fabs(c.spring.value(settle * 0.5) - 1), 0.001) << c.name << " settled too early";
    }
}

TEST(Spring, SettlingTimeGrowsWithLessDamping)
{
    double stiff = Spring::withResponse(0.5, 1).settlingDuration();
    double loose = Spring::withResponse(0.5, 0.4).settlingDuration();
    EXPECT_GT(loose, stiff);
    EXPECT_GT(stiff, 0.3);
    EXPECT_LT(stiff, 2.0);
}

// Settling times are remembered per spring, band and starting velocity: asked in any order, and
// among more springs than are remembered, each answer is the stepped one for its own spring.
TEST(Spring, RememberedSettlingTimesMatchTheSteppedOnes)
{
    std::vector<std::tuple<Spring, double, double>> asks;
    for (double response : {0.15, 0.3, 0.35, 0.5, 0.8})
        for (double damping : {0.4, 0.85, 1.0, 1.3})
            for (double v0 : {0.0, 2.5})
                asks.emplace_back(Spring::withResponse(response, damping), 0.001, v0);
    // The one ask with a different band; the others all use 0.001.
    asks.emplace_back(Spring::standard(), 0.01, 0.0);
    // There are 5 · 4 · 2 + 1 = 41 asks. As 41 is prime, the strides 1, 3 and 5 each still visit
    // every ask once per pass; a changed count should keep that property.
    for (int pass = 0; pass < 3; ++pass)
        for (std::size_t i = 0; i < asks.size(); ++i) {
            // Each pass walks the asks with a different stride, so hits and evictions mix.
            const auto& [spring, epsilon, v0] = asks[(i * std::size_t(2 * pass + 1)) % asks.size()];
            EXPECT_EQ(spring.settlingDuration(epsilon, v0), spring.steppedSettlingDuration(epsilon, v0))
                << spring.response << " " << spring.dampingFraction << " " << epsilon << " " << v0;
            // Asked again at once, so an answer just remembered is compared too. Equality is
            // exact, with no tolerance.
            EXPECT_EQ(spring.settlingDuration(epsilon, v0), spring.steppedSettlingDuration(epsilon, v0));
        }
}

TEST(Transform3D, InterpolationTurnsRatherThanShrinks)
{
    struct Case {
        const char* name;
        Transform3D from, to, halfway;
    };
    // Averaging matrix elements would fail the first row: halfway to a quarter turn it gives 0.5
    // where cos 45° ≈ 0.707 belongs, a visibly shrunken picture. The flip stops at 0.9π because at
    // exactly π both directions are equally short and the halfway pose is ambiguous.
    const Case cases[] = {
        {"a quarter turn", Transform3D::identity(), Transform3D::rotation(pi / 2, 0, 0, 1), Transform3D::rotation(pi / 4, 0, 0, 1)},
        {"a flip about y", Transform3D::identity(), Transform3D::rotation(pi * 0.9, 0, 1, 0), Transform3D::rotation(pi * 0.45, 0, 1, 0)},
        {"scale and move", Transform3D::scale(1, 1).translated(0, 0), Transform3D::scale(3, 2).translated(10, 20),
         Transform3D::scale(2, 1.5).translated(5, 10)},
        {"turn with scale", Transform3D::scale(2, 2), Transform3D::scale(2, 2).rotated(pi / 2, 0, 0, 1),
         Transform3D::scale(2, 2).rotated(pi / 4, 0, 0, 1)},
    };
    for (const auto& c : cases) {
        Transform3D mid = interpolate(c.from, c.to, 0.5);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(mid.m[i][j], c.halfway.m[i][j], 1e-9) << c.name << " [" << i << "][" << j << "]";
        // At 1 the target matrix must come back whole, so taking it apart and rebuilding it loses
        // nothing.
        Transform3D end = interpolate(c.from, c.to, 1);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(end.m[i][j], c.to.m[i][j], 1e-9) << c.name << " end";
    }
}
