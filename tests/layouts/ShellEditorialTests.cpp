// The shell's bar, blink and jitter rules, the editorial's spelled phrase and stamp.
#include "LayoutTesting.h"

#include "layouts/EditorialLayout.h"
#include "layouts/ShellLayout.h"

#include <unicode/locid.h>

using namespace ovra;
using namespace ovra::testing;

TEST(ShellLayout, BarFillsOverTheLeadAndAgainAfterTheStart)
{
    struct Case {
        double remaining;
        bool urgent;
        double lead;
        int filled;
    } cases[] = {
        {45, true, 2, 17},     // 1 − 45/120 = 0.625 → 17.5 cells
        {200, false, 2, 0},    // before the lead time: empty
        {120, false, 2, 0},    // exactly the lead: empty
        {30, false, 0, 14},    // a lead of 0 counts as one minute
        {30, false, -3, 14},
        {0, true, 2, 0},       // go value 0
        {-0.5, true, 2, 12},   // go 0.3125 × 1.4 × 28 = 12.25
        {-1.15, true, 2, 28},  // go ≈ 0.719, past 1/1.4
        {-0.5, false, 2, 28},  // without an urgency the go phase is full at once
        {-5, true, 2, 28},     // late
    };
    for (const Case& c : cases) {
        Moment m = momentAt(c.remaining, c.urgent);
        EXPECT_EQ(ShellLayout::filledCells(m, c.lead), c.filled) << c.remaining << " s, lead " << c.lead;
        std::string bar = ShellLayout::bar(m, c.lead);
        EXPECT_EQ(bar.substr(0, 1), "[");
        EXPECT_EQ(bar.substr(bar.size() - 1), "]");
        // 28 cells of three bytes each between the brackets.
        EXPECT_EQ(bar.size(), 2 + 28 * 3u);
    }
}

TEST(ShellLayout, BlinkAndJitterOnlyNearTheStart)
{
    struct Case {
        double remaining;
        bool urgent;
        bool blinks;
        double jitter;
    } cases[] = {
        {9.9, true, false, 0},        // floor(39.6) = 39, odd; 99 % 7 ≠ 0
        {9.6, true, true, 0},         // floor(38.4) = 38, even
        {10.0, true, false, 0},       // not under 10 s
        {4.2, true, true, 1.5 * momentAt(4.2).level},  // 42 % 7 = 0, level ≈ 0.865
        {4.2, false, true, 0},        // no urgency: level 0, no jitter
        {0.05, true, true, 1.5 * momentAt(0.05).level},  // floor(0.2) even; floor(0.5) = 0 divides by 7
        {300, true, false, 0},
    };
    for (const Case& c : cases) {
        Moment m = momentAt(c.remaining, c.urgent);
        EXPECT_EQ(ShellLayout::blinks(m), c.blinks) << c.remaining;
        EXPECT_NEAR(ShellLayout::jitter(m), c.jitter, 1e-9) << c.remaining;
    }
    // Far from the start the level stays under 0.5: no jitter even on a multiple of 7.
    EXPECT_EQ(ShellLayout::jitter(momentAt(21)), 0);
}

TEST(ShellLayout, FieldLabelsArePaddedToSevenCharacters)
{
    EXPECT_EQ(ShellLayout::fieldText("when"), "when   ");
    EXPECT_EQ(ShellLayout::fieldText("cal"), "cal    ");
    EXPECT_EQ(ShellLayout::fieldText("longlabel"), "longlabel");
}

TEST(EditorialLayout, SpelledPhraseByPhase)
{
    struct Case {
        double remaining;
        std::string text;
    } cases[] = {
        {3600, "At 4:00\u202fPM"},  // 15:00 UTC… the start in Berlin's short time
        {3599, "In sixty minutes"},
        {301, "In six minutes"},
        {61, "In two minutes"},
        {60, "In sixty seconds"},
        {1.5, "In two seconds"},
        {1.0, "In one second"},
        {0.2, "In one second"},
        {0, "Starting now"},
        {-1.7, "Began moments ago"},
        {-59, "Began moments ago"},
        {-60, "Began one minute ago"},
        {-150, "Began two minutes ago"},
    };
    for (const Case& c : cases) {
        Moment m = momentAt(c.remaining, false);
        std::string text = EditorialLayout::spelled(m, meetingStart());
        if (c.remaining >= 3600)
            EXPECT_EQ(text.rfind("At ", 0), 0u) << text;
        else
            EXPECT_EQ(text, c.text) << c.remaining;
    }
}

TEST(EditorialLayout, SpelledPhraseStaysInTheTablesLanguage)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale before = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    std::string minutes = EditorialLayout::spelled(momentAt(280, false), meetingStart());
    std::string ago = EditorialLayout::spelled(momentAt(-61, false), meetingStart());
    icu::Locale::setDefault(before, status);
    EXPECT_EQ(minutes, "In five minutes");
    EXPECT_EQ(ago, "Began one minute ago");
}

TEST(EditorialLayout, StampLandsAtTheStart)
{
    struct Case {
        double remaining;
        double opacity;
        double scale;
    } cases[] = {
        {0, 0, 1.7},
        {-1.6 / 6, 0.92, 1.7 - 2.8 / 6},
        {-0.4, 0.92, 1.0},
        {-0.64, 0.92, 1.04},   // g = 0.4
        {-5, 0.75, 1.0},       // late: g counts as 1
    };
    for (const Case& c : cases) {
        auto look = EditorialLayout::stampLook(momentAt(c.remaining));
        EXPECT_NEAR(look.opacity, c.opacity, 1e-6) << c.remaining;
        EXPECT_NEAR(look.scale, c.scale, 1e-6) << c.remaining;
    }
}

TEST(EditorialLayout, MarkColourFollowsThePage)
{
    OverlayTheme t;
    t.accent = Color::rgb(0.1, 0.5, 0.9);
    t.text = Color::rgb(0.1, 0.1, 0.1);
    EXPECT_EQ(EditorialLayout::markColor(t), Color::rgb(0.72, 0.16, 0.13));
    t.text = Color::rgb(0.5, 0.5, 0.5); // luminance exactly 0.5 counts as light text
    EXPECT_EQ(EditorialLayout::markColor(t), t.accent);
}
