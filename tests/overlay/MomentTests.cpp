// The countdown snapshot: phases at their edges, level, pulse and go with and without an urgency,
// and the clock text.
#include "overlay/Urgency.h"

#include <gtest/gtest.h>

using namespace ovra;

namespace {

SystemTime start() { return SystemTime(std::chrono::seconds(1800000000)); }

Moment at(double remaining, bool urgent)
{
    std::optional<Urgency> u;
    if (urgent)
        u = Urgency{start()};
    return Moment(start(), start() - std::chrono::duration_cast<Duration>(Seconds(remaining)), u);
}

} // namespace

TEST(Moment, PhasesLevelsAndGo)
{
    struct Case {
        double remaining;
        MeetingPhase phase;
        double level; // with an urgency
        std::optional<double> go;
    } cases[] = {
        {301, MeetingPhase::Calm, 0, {}},
        {300, MeetingPhase::Approach, 0, {}},
        {60, MeetingPhase::Final, 0, {}},
        {10, MeetingPhase::Final, (1 - 10.0 / 60) * (1 - 10.0 / 60), {}},
        {0, MeetingPhase::Go, 1, 0.0},
        {-0.8, MeetingPhase::Go, 0.9, 0.5},
        {-1.6, MeetingPhase::Late, 0.8, {}},
        {-3, MeetingPhase::Late, 0.625, {}},
        {-20, MeetingPhase::Late, 0.25, {}},
    };
    for (const Case& c : cases) {
        Moment urgent = at(c.remaining, true);
        EXPECT_EQ(urgent.phase, c.phase) << c.remaining;
        EXPECT_NEAR(urgent.level, c.level, 1e-9) << c.remaining;
        ASSERT_EQ(urgent.go.has_value(), c.go.has_value()) << c.remaining;
        if (c.go)
            EXPECT_NEAR(*urgent.go, *c.go, 1e-9) << c.remaining;
        Moment calm = at(c.remaining, false);
        EXPECT_EQ(calm.phase, c.phase);
        EXPECT_EQ(calm.level, 0);
        EXPECT_EQ(calm.pulse, 0);
        EXPECT_FALSE(calm.go);
    }
}

TEST(Moment, PulseCyclesAndQuickens)
{
    // Far out: a 2 s cycle (0 at even seconds before the start, 1 at odd ones).
    EXPECT_NEAR(at(600, true).pulse, 0, 1e-9);
    EXPECT_NEAR(at(599, true).pulse, 1, 1e-9);
    // At the start e = 0 and the extra time is 20 × 1.5 = 30: cos(30π) = 1.
    EXPECT_NEAR(at(0, true).pulse, 0, 1e-9);
    for (double s : {120.0, 30.0, 1.0, -4.0}) {
        double p = at(s, true).pulse;
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 1);
    }
}

TEST(Moment, ClockText)
{
    struct Case {
        double remaining;
        const char* text;
    } cases[] = {
        {245, "4:05"},       {7, "0:07"},          {3599.4, "59:59"},   {3599.5, "1:00:00"},
        {3723, "1:02:03"},   {0.4, "0:00"},        {-0.5, "0:01"},      {-0.6, "+0:01"},
        {-3, "+0:03"},       {-3725, "+1:02:05"},  {-3600, "+1:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(c.remaining, false).clock(), c.text) << c.remaining;
}
