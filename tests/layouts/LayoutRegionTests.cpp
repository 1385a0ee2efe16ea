// Where the text-bearing layouts put things, read from the frames of their ids, and the rule
// tables of the layouts drawn without text.
#include "LayoutTesting.h"

#include "layouts/BreathLayout.h"
#include "layouts/BrushStroke.h"
#include "layouts/HorizonLayout.h"
#include "layouts/MissionLayout.h"
#include "layouts/NowPlayingLayout.h"
#include "layouts/ObservatoryLayout.h"
#include "layouts/ScrollLayout.h"
#include "layouts/SegmentDisplay.h"
#include "layouts/SkyLayout.h"
#include "ui/views/ViewHost.h"

#include <cmath>

using namespace ovra;
using namespace ovra::testing;

namespace {

// Base data for the rendered cards: urgent, a five-minute snooze and a 1920 × 1080 screen unless a
// size is passed. Tests change fields on the returned copy before they build a RenderedCard from
// it.
CardRender cardOf(const std::string& theme, double remaining, Size size = {1920, 1080})
{
    CardRender r;
    r.theme = themed(theme);
    r.remaining = remaining;
    r.urgent = true;
    r.options.snoozeMinutes = 5;
    r.size = size;
    return r;
}

} // namespace

TEST(LayoutRegions, WidthCaps)
{
    struct Case {
        const char* theme;
        const char* id;
        Size size;
        // The sign picks the check: 1180 asks for 1180 within half a point, while -820 accepts a
        // title of up to 820.5, since a title's width follows its text. A width of 0 would fall
        // into the at-most branch.
        double width; // exactly, or at most when negative
    } cases[] = {
        {"terminal", "shell", {1920, 1080}, 1180},
        {"terminal", "shell", {1280, 800}, 1280 - 220},  // less than the cap: the space between margins
        {"silk", "invitation", {1920, 1080}, 1040},
        {"silk", "title", {1920, 1080}, -820},
        {"synthwave", "title", {1920, 1080}, -1240},
    };
    for (const Case& c : cases) {
        RenderedCard card(cardOf(c.theme, 600, c.size));
        auto f = card.frameOf(c.id);
        ASSERT_TRUE(f) << c.theme << " " << c.id;
        if (c.width > 0)
            EXPECT_NEAR(f->width, c.width, 0.5) << c.theme << " " << c.id << " at " << c.size.width;
        else
            EXPECT_LE(f->width, -c.width + 0.5) << c.theme << " " << c.id;
    }
}

// The two fills run in opposite directions. The aurora one shrinks towards the start: 30 s left
// gives 90 of 180 points, and 600 s, beyond its five-minute lead, stays at the full 180. The lofi
// one grows: 30 s before the start with a one-minute lead is half of 612, and 3 s after the start
// it is full.
TEST(LayoutRegions, SkyAndNowPlayingFills)
{
    struct Case {
        const char* theme;
        // A lead of 0 must still give a usable bar: 30 s left fills 90 points, the same rate as
        // the one-minute row, where 0.3 s gives 0.9.
        const char* id;
        double remaining;
        double lead;
        double width;
    } cases[] = {
        {"aurora", "leadFill", 0.3, 1, 0.9},
        {"aurora", "leadFill", 30, 0, 90},
        {"aurora", "leadFill", 600, 5, 180},
        {"lofi", "progressFill", 30, 1, 0.5 * 612},
        {"lofi", "progressFill", 600, 5, 0},
        {"lofi", "progressFill", -3, 5, 612},
    };
    for (const Case& c : cases) {
        CardRender r = cardOf(c.theme, c.remaining);
        r.options.leadMinutes = c.lead;
        RenderedCard card(r);
        auto f = card.frameOf(c.id);
        // Only a row that expects no width may lack its frame. If the frame is there, its width is
        // still checked, and a row with a real width fails below when the frame is missing.
        if (c.width == 0 && !f)
            continue; // an empty fill may be left out
        ASSERT_TRUE(f) << c.theme << " " << c.remaining;
        EXPECT_NEAR(f->width, c.width, 0.5) << c.theme << " " << c.remaining;
    }
    // The lead-time bar sits at the top right: 96 pt in from the right edge.
    RenderedCard sky(cardOf("aurora", 30));
    auto bar = sky.frameOf("leadBar");
    ASSERT_TRUE(bar);
    EXPECT_NEAR(bar->x + bar->width, 1920 - 96, 0.5);
}

// The player card holds its hint line: a hint below the glass reads as floating beside it.
TEST(LayoutRegions, NowPlayingHintsSitInsideThePlayer)
{
    for (Size size : {Size{1920, 1080}, Size{1280, 800}}) {
        RenderedCard card(cardOf("lofi", 30, size));
        auto player = card.frameOf("player");
        auto hints = card.frameOf("hints");
        ASSERT_TRUE(player && hints) << size.width;
        // Touching edges count as inside, but there is no tolerance: a hint line that sticks out
        // by a fraction of a point fails.
        bool inside = hints->x >= player->x && hints->y >= player->y && hints->maxX() <= player->maxX() &&
                      hints->maxY() <= player->maxY();
        EXPECT_TRUE(inside) << "hints at " << hints->x << ", " << hints->y << " outside the player at "
                                              << player->x << ", " << player->y << " (" << size.width << " wide)";
    }
}

// The stamp needs both conditions: 30 s before the start an urgent card has none, and after the
// start a card that isn't urgent has none either. At 90 s past the start it still stands.
TEST(LayoutRegions, EditorialStampOnlyAtTheStartWithAnUrgency)
{
    struct Case {
        double remaining;
        bool urgent;
        bool stamp;
    } cases[] = {{30, true, false}, {-0.8, true, true}, {-90, true, true}, {-0.8, false, false}, {-90, false, false}};
    for (const Case& c : cases) {
        CardRender r = cardOf("paper", c.remaining);
        r.urgent = c.urgent;
        RenderedCard card(r);
        // Comparing presence with the expected flag catches a stamp that shows too early as well
        // as one that is missing.
        EXPECT_EQ(card.frameOf("stamp").has_value(), c.stamp) << c.remaining << (c.urgent ? " urgent" : "");
    }
}

TEST(LayoutRegions, MissionBracketsAndGridMargin)
{
    RenderedCard mission(cardOf("space", 600));
    auto brackets = mission.frameOf("brackets");
    ASSERT_TRUE(brackets);
    // A margin of 48 on every side, so the brackets measure 1824 × 984 on the default screen.
    EXPECT_NEAR(brackets->x, 48, 0.5);
    EXPECT_NEAR(brackets->y, 48, 0.5);
    EXPECT_NEAR(brackets->width, 1920 - 96, 0.5);
    EXPECT_NEAR(brackets->height, 1080 - 96, 0.5);

    CardRender r = cardOf("dashboard", 600);
    CardGrid grid;
    // The ids block0, block1 and block2 follow the order of this list, so reordering the blocks
    // means changing the lookups below. The buttons, anchored bottom trailing at 24, 16, must end
    // 16 points from the right and bottom edges.
    grid.blocks = {CardBlock{CardPart::Title, 0, 0, 8, GridAnchor::TopLeading, std::nullopt, 1},
                   CardBlock{CardPart::Buttons, 24, 16, 6, GridAnchor::BottomTrailing, std::nullopt, 1},
                   CardBlock{CardPart::Details, 0, 8, 40, GridAnchor::Leading, std::nullopt, 1}};
    r.theme.grid = grid;
    RenderedCard card(r);
    auto title = card.frameOf("block0"), buttons = card.frameOf("block1"), wide = card.frameOf("block2");
    ASSERT_TRUE(title && buttons && wide);
    EXPECT_NEAR(title->x, 16, 0.5);
    EXPECT_NEAR(title->y, 16, 0.5);
    EXPECT_NEAR(buttons->x + buttons->width, 1920 - 16, 0.5);
    EXPECT_NEAR(buttons->y + buttons->height, 1080 - 16, 0.5);
    EXPECT_NEAR(wide->x, 16, 0.5); // wider than the screen: held at the leading margin
}

// Calls the layout's two functions on a moment without rendering, which allows a tolerance of
// 1e-9. Without urgency the clock keeps its resting 0.05 and scale 1 even just after the start.
TEST(LayoutRegions, ObservatoryClockFadesThroughTheStart)
{
    struct Case {
        double remaining;
        bool urgent;
        double opacity;
        double scale;
    } cases[] = {
        {600, true, 0.05, 1},
        {0, true, 0.12, 1.04},
        {-0.8, true, 0.9 * 0.07 * 0.5 + 0.05 * 0.5, 1.02},
        {-0.8, false, 0.05, 1},
        {-30, true, 0.05 + 0.07 * 0.25, 1},
    };
    for (const Case& c : cases) {
        Moment m = momentAt(c.remaining, c.urgent);
        EXPECT_NEAR(ObservatoryLayout::clockOpacity(m), c.opacity, 1e-9) << c.remaining;
        EXPECT_NEAR(ObservatoryLayout::clockScale(m), c.scale, 1e-9) << c.remaining;
    }
}
