// The grid place layout: each child's anchor on its grid position, kept inside the margin.
#include "kit/GridPlaceLayout.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

using namespace ovra;

namespace {

// One child in the 1440 × 900 host. The grid has 24 columns of 60 points and 16 rows of 56.25, so
// column 12 and row 8 meet at 720, 450.
struct Case {
    const char* what;
    std::optional<GridSpot> spot;  // none: the child carries no spot
    std::optional<Size> natural;   // none: the child takes what it is proposed
    Rect expected;                 // the child's unscaled frame in 1440 × 900 points
};

View child(const Case& c)
{
    View v = Rectangle(Color::white());
    if (c.natural)
        v = v.frame(c.natural->width, c.natural->height);
    else
        v = v.frame(Frame{.maxW = infinity, .minH = 50, .maxH = 50});
    v = v.id("child");
    // The scale is held at 0.1 or more, in step with the layout, which divides the span by it: 12
    // columns are 720 points, and 720 / 0.1 proposes 7200. Scaling from the top leading corner
    // leaves the frame's origin where the layout put it.
    if (c.spot && c.spot->scale != 1)
        v = v.scaleEffect(std::max(c.spot->scale, 0.1), UnitPoint::topLeading());
    return c.spot ? gridSpot(v, *c.spot) : v;
}

} // namespace

TEST(GridPlaceLayout, PlacesTheAnchorOnTheGridInsideTheMargin)
{
    // Anchors and margins use the scaled size, while the expected frames are unscaled. At 1.2 the
    // 50-point height covers 60, so y is 450 - 30 = 420. In the bottom-trailing case 100 × 40
    // covers 200 × 80, which gives x = 1440 - 16 - 200 = 1224 and y = 900 - 16 - 80 = 804.
    const Case cases[] = {
        {"no spot: centred at its natural width", std::nullopt, Size{200, 100}, {620, 400, 200, 100}},
        {"span 18 at scale 1: exactly 1080 wide", GridSpot{12, 8, GridAnchor::Center, 18, 1}, std::nullopt, {180, 425, 1080, 50}},
        {"span 18 at scale 1.2: proposed 900, 1080 on screen", GridSpot{12, 8, GridAnchor::Center, 18, 1.2}, std::nullopt,
         {180, 420, 900, 50}},
        {"col 0, leading: the margin, not the edge", GridSpot{0, 8, GridAnchor::Leading, std::nullopt, 1}, Size{100, 40},
         {16, 430, 100, 40}},
        {"col 24, trailing: the trailing margin", GridSpot{24, 8, GridAnchor::Trailing, std::nullopt, 1}, Size{100, 40},
         {1324, 430, 100, 40}},
        {"bottom-trailing corner at a scale", GridSpot{24, 16, GridAnchor::BottomTrailing, std::nullopt, 2}, Size{100, 40},
         {1224, 804, 100, 40}},
        {"wider than the room: leading edge at the margin", GridSpot{20, 2, GridAnchor::TopLeading, std::nullopt, 1},
         Size{1500, 40}, {16, 112.5, 1500, 40}},
        {"content wider than its span still keeps the margin", GridSpot{24, 8, GridAnchor::Trailing, 6, 1}, Size{553, 40},
         {871, 430, 553, 40}},
        {"scale 0 counts as 0.1", GridSpot{12, 8, GridAnchor::Center, 12, 0}, std::nullopt, {360, 447.5, 7200, 50}},
    };
    for (const Case& c : cases) {
        ViewHost host([&] { return GridPlaceLayout(16, {child(c)}); }, {1440, 900});
        host.update();
        auto frame = host.frameOf("child");
        ASSERT_TRUE(frame) << c.what;
        EXPECT_NEAR(frame->x, c.expected.x, 1e-9) << c.what;
        EXPECT_NEAR(frame->y, c.expected.y, 1e-9) << c.what;
        EXPECT_NEAR(frame->width, c.expected.width, 1e-9) << c.what;
        EXPECT_NEAR(frame->height, c.expected.height, 1e-9) << c.what;
    }
}

TEST(GridPlaceLayout, TakesAllTheSpaceAndAssumesAScreenWithoutAProposal)
{
    // fixedSize withdraws the proposal, so the layout falls back to 1440 × 900. Neither the host's
    // 300 × 200 nor the child's 10 × 10 counts.
    ViewHost host([] { return GridPlaceLayout(16, {Rectangle(Color::white()).frame(10, 10)}).id("grid").fixedSize(); },
                  {300, 200});
    host.update();
    EXPECT_EQ(host.frameOf("grid")->size(), (Size{1440, 900}));
    ViewHost offered([] { return GridPlaceLayout(16, {}).id("grid"); }, {300, 200});
    offered.update();
    EXPECT_EQ(offered.frameOf("grid")->size(), (Size{300, 200}));
}

TEST(GridPlaceLayout, ChildrenArePlacedEachByItsOwnSpotAndMayOverlap)
{
    // Column 6 and row 4 meet at 360, 225. The centred child starts half its size before that
    // point, at 310, 175, and the other starts on it, so they share a 50 × 50 corner. Neither
    // pushes the other away.
    ViewHost host([] {
        return GridPlaceLayout(16, {gridSpot(Rectangle(Color::white()).frame(100, 100).id("a"), {6, 4, GridAnchor::Center, {}, 1}),
                                    gridSpot(Rectangle(Color::white()).frame(100, 100).id("b"), {6, 4, GridAnchor::TopLeading, {}, 1})});
    }, {1440, 900});
    host.update();
    EXPECT_EQ(host.frameOf("a")->origin(), (Point{310, 175}));
    EXPECT_EQ(host.frameOf("b")->origin(), (Point{360, 225}));
}
