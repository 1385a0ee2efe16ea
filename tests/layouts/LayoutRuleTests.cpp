// The countdown rules of the layouts, as tables of the moments that matter.
#include "LayoutTesting.h"

#include "layouts/BreathLayout.h"
#include "layouts/BrushStroke.h"
#include "layouts/HorizonLayout.h"
#include "layouts/InvitationLayout.h"
#include "layouts/MissionLayout.h"
#include "layouts/NowPlayingLayout.h"
#include "layouts/PosterLayout.h"
#include "layouts/ScrollLayout.h"
#include "layouts/SegmentDisplay.h"
#include "layouts/SkyLayout.h"

#include <cmath>

using namespace ovra;
using namespace ovra::testing;

namespace {
// A time `t` seconds into the 10 s breathing cycle (counted from 2001-01-01 UTC).
SystemTime cycleAt(double t) { return SystemTime(std::chrono::seconds(978307200 + 10 * 170000000LL)) + std::chrono::duration_cast<Duration>(Seconds(t)); }
} // namespace

// Each expected glow is a floor of 0.6 plus 0.4 times a share that reaches 1 at the start. After
// it the share drops by an eighth a second: at -3 s it is 1 − 3/8 = 0.625. Without an urgency only
// the floor is left.
TEST(HorizonLayout, DisplayFlashAndGlow)
{
    struct Case {
        double remaining;
        bool urgent;
        const char* text;
        double hot;
        double glow;
    } cases[] = {
        {3723, true, "1:02:03", 0, 0.6},
        {30, true, "0:30", 0, 0.6 + 0.4 * 0.25},
        {0, true, "0:00", 1, 1},
        {-0.8, true, "0:00", 0.25, 0.6 + 0.4 * 0.9},
        {-1.2, true, "0:00", 0, 0.6 + 0.4 * 0.85},
        {-0.8, false, "0:00", 0, 0.6},
        {-3, true, "+0:03", 0, 0.6 + 0.4 * 0.625},
    };
    for (const Case& c : cases) {
        Moment m = momentAt(c.remaining, c.urgent);
        EXPECT_EQ(HorizonLayout::displayText(m), c.text) << c.remaining;
        EXPECT_NEAR(HorizonLayout::hot(m), c.hot, 1e-9) << c.remaining;
        EXPECT_NEAR(HorizonLayout::glow(m), c.glow, 1e-9) << c.remaining;
    }
}

TEST(SegmentDisplay, SizesAndSegments)
{
    const double h = 84;
    // No characters leave only the fixed 0.3h. Counting gaps as characters minus one, without a
    // lower bound of 0, would give 0.3h − 0.16h = 0.14h here.
    EXPECT_NEAR(SegmentDisplay::size("", h).width, 0.3 * h, 1e-9);
    // Seven characters, five of them digits: 5 × 0.54h + 2 × 0.24h + 6 × 0.16h + 0.3h.
    EXPECT_NEAR(SegmentDisplay::size("1:02:03", h).width, (5 * 0.54 + 2 * 0.24 + 6 * 0.16 + 0.3) * h, 1e-9);
    EXPECT_NEAR(SegmentDisplay::size("+0:03", h).width, (3 * 0.54 + 2 * 0.24 + 4 * 0.16 + 0.3) * h, 1e-9);
    EXPECT_EQ(SegmentDisplay::size("12:34", h).height, h);
    // An 8 lights every segment, a 1 only two of them (the others are ghosts), a letter nothing.
    auto [eightLit, eightUnlit] = SegmentDisplay::segments(U'8', 0, h);
    EXPECT_FALSE(eightLit.isEmpty());
    EXPECT_TRUE(eightUnlit.isEmpty());
    auto [oneLit, oneUnlit] = SegmentDisplay::segments(U'1', 0, h);
    // 0.43 × 84 = 36.12, the left edge of a bar 0.11h thick at the right side of a 0.54h cell.
    EXPECT_NEAR(oneLit.boundingRect().x, 0.54 * h - 0.11 * h, 1e-6); // only the right-hand bars
    EXPECT_FALSE(oneUnlit.isEmpty());
    auto [letter, letterGhost] = SegmentDisplay::segments(U'x', 0, h);
    EXPECT_TRUE(letter.isEmpty());
    EXPECT_TRUE(letterGhost.isEmpty());
    auto [plus, none] = SegmentDisplay::segments(U'+', 0, h);
    EXPECT_NEAR(plus.boundingRect().width, 0.24 * h, 1e-6);
    EXPECT_TRUE(none.isEmpty());
    // The slant moves the tops right by 0.12 h: an 8's top bar starts further right than its bottom.
    auto [lit, unlit] = SegmentDisplay::paths("8", h);
    Rect slanted = lit.boundingRect();
    EXPECT_NEAR(slanted.x, 0.1 * h, 0.02 * h);
    // One upright digit from 0.1h would end near 0.64h; an edge past 0.74h = 62.16 needs the
    // slant.
    EXPECT_GT(slanted.x + slanted.width, 0.1 * h + 0.54 * h + 0.1 * h);
    EXPECT_TRUE(unlit.isEmpty());
}

// The fill is 180 wide when full and drains over the lead: 0.3 s of a one-minute lead gives 0.3 /
// 60 × 180 = 0.9. A lead of 0 counts as one minute (30 s gives 90), and time beyond the lead is
// capped at 180.
TEST(SkyLayout, LabelClockAndFill)
{
    struct Case {
        double remaining;
        double lead;
        const char* label;
        const char* clock;
        double fill;
    } cases[] = {
        {0, 1, "Starting", "now", 0},
        {0.3, 1, "Up next", "0:00", 0.9},
        {30, 0, "Up next", "0:30", 90},
        {600, 5, "Up next", "10:00", 180},
        {-90, 1, "Underway", "+1:30", 0},
    };
    for (const Case& c : cases) {
        Moment m = momentAt(c.remaining);
        EXPECT_EQ(SkyLayout::phaseLabel(m), c.label) << c.remaining;
        EXPECT_EQ(SkyLayout::clockText(m), c.clock) << c.remaining;
        EXPECT_NEAR(SkyLayout::fillWidth(m, c.lead), c.fill, 1e-9) << c.remaining;
    }
}

TEST(BreathLayout, RingThroughTheCycleAndTheStart)
{
    // The breath rises for 4 s and falls for 6, so both 2 s and 7 s are halfway, and the peak at 4
    // s already belongs to the out-breath.
    EXPECT_NEAR(BreathLayout::breath(cycleAt(0)), 0, 1e-6);
    EXPECT_NEAR(BreathLayout::breath(cycleAt(2)), 0.5, 1e-6);
    EXPECT_NEAR(BreathLayout::breath(cycleAt(4)), 1, 1e-6);
    EXPECT_FALSE(BreathLayout::inhaling(cycleAt(4)));
    EXPECT_NEAR(BreathLayout::breath(cycleAt(7)), 0.5, 1e-6);
    // After the start the look follows go, the time since the start over 1.6 s. At -0.8 s go is
    // 0.5: the scale is 1 + 0.6 × 0.5 = 1.3, disc and halo are halved, and the ring is 0.65 × (1 −
    // 0.85 × 0.5) = 0.37375.
    struct Case {
        double remaining;
        bool urgent;
        double scale, disc, ring, halo;
        const char* clock;
        const char* label;
    } cases[] = {
        {10, true, 0.72 + 0.28, 0.07, 0.65, 0.2, "0:10", "breathe out"},  // at t = 4 of the cycle
        {9.9, true, 1, 0.07, 0.65, 0.2, "0:10", "arrive"},
        {0, false, 1, 0.07, 0.65, 0.2, "now", "begin"},
        {-0.8, true, 1.3, 0.035, 0.37375, 0.1, "now", "begin"},
        {-2, true, 1.6, 0, 0.0975, 0, "+0:02", "underway"},
    };
    for (const Case& c : cases) {
        Moment m = momentAt(c.remaining, c.urgent);
        // The cycle time is fixed at the peak, apart from the moment's own clock, so the scale at
        // 10 s is the full 0.72 + 0.28 and meets the 1 at 9.9 s without a jump.
        auto look = BreathLayout::look(m, cycleAt(4));
        EXPECT_NEAR(look.scale, c.scale, 1e-6) << c.remaining;
        EXPECT_NEAR(look.disc, c.disc, 1e-9) << c.remaining;
        EXPECT_NEAR(look.ring, c.ring, 1e-9) << c.remaining;
        EXPECT_NEAR(look.halo, c.halo, 1e-9) << c.remaining;
        EXPECT_EQ(look.clock, c.clock) << c.remaining;
        EXPECT_EQ(look.label, c.label) << c.remaining;
    }
}

TEST(MissionLayout, ClockStatusAndOrbit)
{
    // The clock rounds to the nearest second before it splits off hours, so 3599.5 s reads
    // 01:00:00 and 3599.4 s reads 59:59. The status goes by the unrounded time: 9.6 and 10 s both
    // read 00:10 but differ in status. After the start the clock counts up without a sign.
    struct Case {
        double remaining;
        const char* clock;
        const char* status;
    } cases[] = {
        {0, "00:00", "LIFTOFF"},       {9.6, "00:10", "IGNITION SEQUENCE"}, {10, "00:10", "FINAL COUNT"},
        {3599.5, "01:00:00", "STANDBY"}, {3599.4, "59:59", "STANDBY"},      {200, "03:20", "GO FOR LAUNCH"},
        {-100, "01:40", "IN FLIGHT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MissionLayout::tClock(c.remaining), c.clock) << c.remaining;
        EXPECT_EQ(MissionLayout::status(momentAt(c.remaining)), c.status) << c.remaining;
    }
    // 0.35 rad/s far out; with an urgency 3 × 20 rad ahead at the start.
    SystemTime far = meetingStart() - std::chrono::minutes(10);
    double calm = MissionLayout::orbitAngle(far + std::chrono::seconds(1), std::nullopt) - MissionLayout::orbitAngle(far, std::nullopt);
    EXPECT_NEAR(calm, 0.35, 1e-6);
    Urgency u{meetingStart()};
    // 60 rad is over nine turns, so the angle must come back unwrapped; reduced to one turn, this
    // difference would be lost.
    EXPECT_NEAR(MissionLayout::orbitAngle(meetingStart(), u) - MissionLayout::orbitAngle(meetingStart(), std::nullopt), 60, 1e-6);
    // The bracket path spans the whole screen it is given.
    Rect box = MissionLayout::brackets({1824, 984}).boundingRect();
    EXPECT_NEAR(box.width, 1824, 1e-6);
    EXPECT_NEAR(box.height, 984, 1e-6);
}

TEST(NowPlayingLayout, ProgressTimesAndBars)
{
    // Rounding comes before the split into minutes, so 59.5 s becomes 1:00 and not 0:60. Minutes
    // run on past 59 without an hour field.
    EXPECT_EQ(NowPlayingLayout::mmss(125.4), "2:05");
    EXPECT_EQ(NowPlayingLayout::mmss(59.5), "1:00");
    EXPECT_EQ(NowPlayingLayout::mmss(7200), "120:00");
    // The fraction is 1 − remaining / lead, held within 0 and 1, and elapsed is that fraction of
    // the lead. With 600 s left and a 5 min lead, 1 − 2 = -1 becomes 0; 5 s after the start with a
    // 2 min lead, elapsed stays at 120.
    struct Case {
        double remaining;
        double lead;
        double fraction;
        double elapsed;
    } cases[] = {{30, 0, 0.5, 30}, {30, 1, 0.5, 30}, {600, 5, 0, 0}, {0, 5, 1, 300}, {0.3, 1, 1 - 0.3 / 60, 59.7}, {-5, 2, 1, 120}};
    for (const Case& c : cases) {
        auto p = NowPlayingLayout::progress(c.remaining, c.lead);
        EXPECT_NEAR(p.fraction, c.fraction, 1e-9) << c.remaining;
        EXPECT_NEAR(p.elapsed, c.elapsed, 1e-9) << c.remaining;
    }
    for (int i = 0; i < 5; ++i)
        for (double t : {0.0, 0.4, 3.3, 1e6}) {
            double h = NowPlayingLayout::barHeight(i, t);
            EXPECT_GE(h, 21 - 1e-9);
            EXPECT_LE(h, 70 + 1e-9);
        }
}

TEST(PosterAndInvitation, StatusPopAndGlow)
{
    EXPECT_EQ(PosterLayout::status(momentAt(3723)), "Next up \u2014 in 1:02:03");
    EXPECT_EQ(PosterLayout::status(momentAt(0)), "Happening now");
    EXPECT_EQ(PosterLayout::status(momentAt(-2)), "Started 0:02 ago");
    EXPECT_NEAR(PosterLayout::digitScale(momentAt(-0.4)), 1.08, 1e-9); // go 0.25 → sin(π/2)
    // go is 0.8 / 1.6 = 0.5, where sin(π) is 0: the pop is over halfway through the go phase.
    EXPECT_NEAR(PosterLayout::digitScale(momentAt(-0.8)), 1, 1e-9);
    EXPECT_NEAR(PosterLayout::digitScale(momentAt(-0.4, false)), 1, 1e-9);

    auto calm = InvitationLayout::glow(momentAt(600, false));
    EXPECT_NEAR(calm.opacity, 0.15, 1e-9);
    EXPECT_NEAR(calm.radius, 24, 1e-9);
    auto start = InvitationLayout::glow(momentAt(0));
    // The parts add up to 1.1: the opacity comes back as the plain sum, not capped at 1.
    EXPECT_NEAR(start.opacity, 0.15 + 0.35 + 0.6, 1e-9);
    EXPECT_NEAR(start.radius, 54, 1e-9);
    auto late = InvitationLayout::glow(momentAt(-2));
    EXPECT_NEAR(late.radius, 24, 1e-9);
}

TEST(ScrollLayout, DotsCaptionAndStroke)
{
    // A dot stands for ten seconds of the last minute, rounded up: 45 s gives 4.5, so 5, and 0.4 s
    // keeps one dot lit although the caption already reads 0:00.
    struct Case {
        double remaining;
        int lit;
        const char* caption;
    } cases[] = {{600, 6, "in 10:00"}, {45, 5, "in 0:45"}, {0.4, 1, "in 0:00"}, {0, 0, "Now"}, {-10, 0, "Begun 0:10 ago"}, {3723, 6, "in 1:02:03"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ScrollLayout::litDots(c.remaining), c.lit) << c.remaining;
        EXPECT_EQ(ScrollLayout::caption(momentAt(c.remaining)), c.caption) << c.remaining;
    }
    // A tall stroke starts as a point at the top, and sways at most 0.12 + 0.035 + 0.02 of its width.
    Rect box = BrushStroke::path({0, 0, 64, 480}).boundingRect();
    EXPECT_NEAR(box.y, 0, 1e-6);
    EXPECT_NEAR(box.height, 480, 1e-6);
    // The shares add up to 0.175, or 11.2 of the 64; the bound of 0.2 leaves a little room.
    EXPECT_GT(box.x, -0.2 * 64);
    EXPECT_LT(box.x + box.width, 64 * 1.2);
    // Zero width: a line of points, nothing wider.
    EXPECT_NEAR(BrushStroke::path({10, 0, 0, 100}).boundingRect().width, 0, 1e-9);
}
