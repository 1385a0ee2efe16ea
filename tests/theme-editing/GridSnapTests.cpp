// The card grid's arithmetic behind the layout handles: snapping, the handles a style shows, and
// writing a dropped handle back.
#include "theme-editing/GridSnap.h"
#include "themes/Scene.h"

#include <gtest/gtest.h>

#include <limits>

namespace ovra {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A value goes to the nearest half and is then held between 0 and the limit: 0.74 doubles to 1.48,
// rounds to 1 and gives 0.5, while 24.2 gives 24. Values that aren't finite give 0, and that
// includes positive infinity, which does not become the limit.
TEST(GridSnapTest, SnapsToHalfCellsWithinTheGrid)
{
    struct Row {
        double value;
        double limit;
        double snapped;
    };
    const Row rows[] = {
        {0.25, 24, 0.5},  // halves away from zero
        {0.75, 24, 1},    {0.74, 24, 0.5}, {12.3, 24, 12.5}, {-0.1, 24, 0},   {-3, 16, 0},
        {24.2, 24, 24},   {30, 16, 16},    {16, 16, 16},     {nan, 24, 0},    {inf, 24, 0},
        {-inf, 24, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GridSnap::snap(row.value, row.limit), row.snapped) << row.value << " of " << row.limit;
}

// The area is split into 24 columns and 16 rows, so a cell of 1920 by 1080 is 80 by 67.5. The
// point 20, 33.75 is 0.25 and 0.5 cells in and snaps to 0.5, 0.5. An unusable area gives 0, 0,
// while an unusable x zeroes only the column: 100 / 67.5 = 1.48 still gives row 1.5.
TEST(GridSnapTest, SnapsAPointOfAnArea)
{
    struct Row {
        double x, y, w, h;
        GridSnap::Cell cell;
    };
    const Row rows[] = {
        {960, 540, 1920, 1080, {12, 8}},
        {20, 33.75, 1920, 1080, {0.5, 0.5}},
        {-50, 2000, 1920, 1080, {0, 16}},
        {5000, -1, 1920, 1080, {24, 0}},
        {100, 100, 0, 1080, {0, 0}},   // no width
        {100, 100, 1920, -1, {0, 0}},  // no height
        {100, 100, nan, 1080, {0, 0}},
        {nan, 100, 1920, 1080, {0, 1.5}},
    };
    for (const Row& row : rows) {
        GridSnap::Cell cell = GridSnap::snap(row.x, row.y, row.w, row.h);
        EXPECT_EQ(cell, row.cell) << row.x << "," << row.y << " in " << row.w << "×" << row.h;
    }
}

// Builds a style whose scene has one widget per pair. The places are fractions of the area, from 0
// to 1, not grid cells.
ThemeStyle withWidgets(std::initializer_list<std::pair<double, double>> places)
{
    ThemeStyle style;
    Scene scene;
    for (auto [x, y] : places) {
        WidgetSpot spot;
        spot.x = x;
        spot.y = y;
        scene.widgets.push_back(spot);
    }
    style.scene = scene;
    return style;
}

// Keeps the order in which handles() returns them, since the tests below check that order as well.
std::vector<std::string> ids(const ThemeStyle& style)
{
    std::vector<std::string> out;
    for (const auto& h : GridSnap::handles(style))
        out.push_back(h.id);
    return out;
}

// The layout decides which handles there are: a stored placement gives the card, the grid layout
// gives its blocks, and widgets come last.
TEST(GridSnapTest, HandlesPerLayout)
{
    ThemeStyle classic;
    EXPECT_TRUE(ids(classic).empty()) << "a classic card without a placement has no handle";

    ThemeStyle placed;
    placed.placement = CardPlacement{};
    placed.placement->col = 6;
    placed.placement->row = 3.5;
    auto card = GridSnap::handles(placed);
    ASSERT_EQ(card.size(), 1u);
    EXPECT_EQ(card[0], (GridSnap::Handle{"card", "rectangle.inset.filled", 6, 3.5}));

    // No grid is stored in this style, so the handles come from the starter grid.
    ThemeStyle grid;
    grid.layout = ThemeLayout::Grid;
    auto starter = GridSnap::handles(grid);
    ASSERT_EQ(starter.size(), 6u) << "the starter grid's blocks";
    EXPECT_EQ(starter[0], (GridSnap::Handle{"block:countdown", "timer", 12, 4.5}));
    EXPECT_EQ(starter[5].symbol, "keyboard");

    // The placement set here must not produce a card handle, because the layout is a designed one.
    // The widget at 0.5, 0.25 lands on column 0.5 × 24 = 12 and row 0.25 × 16 = 4.
    ThemeStyle designed = withWidgets({{0.5, 0.25}, {1, 1}});
    designed.layout = ThemeLayout::Editorial;
    designed.placement = CardPlacement{};
    EXPECT_EQ(ids(designed), (std::vector<std::string>{"widget:0", "widget:1"})) << "widgets only";
    auto widgets = GridSnap::handles(designed);
    EXPECT_EQ(widgets[0].col, 12);
    EXPECT_EQ(widgets[0].row, 4);
    EXPECT_EQ(widgets[1].symbol, "square.grid.2x2");

    ThemeStyle both = withWidgets({{0.1, 0.1}});
    both.layout = ThemeLayout::Grid;
    EXPECT_EQ(ids(both).back(), "widget:0") << "widgets lie above the blocks";
    // Six starter blocks and one widget make seven.
    EXPECT_EQ(ids(both).size(), 7u);
}

// commit returns a changed copy and leaves the style it was given as it was, which is why the
// results can be compared with their sources.
TEST(GridSnapTest, CommitMovesOnlyWhatTheIdNames)
{
    ThemeStyle placed;
    placed.placement = CardPlacement{};
    ThemeStyle moved = GridSnap::commit(placed, "card", 3, 15.5);
    EXPECT_EQ(moved.placement->col, 3);
    EXPECT_EQ(moved.placement->row, 15.5);
    EXPECT_EQ(moved.placement->width, placed.placement->width);

    ThemeStyle none;
    // Committing the card must not create a placement where none was stored.
    EXPECT_EQ(GridSnap::commit(none, "card", 3, 3), none) << "no placement: nothing to move";

    ThemeStyle grid;
    grid.layout = ThemeLayout::Grid;
    // The style has no grid of its own yet. The first drop has to store all the starter's blocks,
    // or the ones that weren't moved would be lost.
    ThemeStyle firstDrag = GridSnap::commit(grid, "block:details", 2, 14);
    ASSERT_TRUE(firstDrag.grid);
    CardGrid expected = CardGrid::starter();
    expected.blocks[2].col = 2;
    expected.blocks[2].row = 14;
    EXPECT_EQ(*firstDrag.grid, expected) << "the whole starter grid is stored with the block moved";

    // Only the first block of a part moves.
    CardGrid twice = CardGrid::starter();
    twice.blocks.push_back(twice.blocks[1]);
    // The grid now holds two title blocks: the starter's at index 1 and a copy at the end.
    grid.grid = twice;
    ThemeStyle moved2 = GridSnap::commit(grid, "block:title", 1, 1);
    EXPECT_EQ(moved2.grid->blocks[1].col, 1);
    EXPECT_EQ(moved2.grid->blocks.back().col, twice.blocks.back().col);

    ThemeStyle scene = withWidgets({{0.5, 0.5}, {0.2, 0.2}});
    // Cells are turned back into fractions: 6 / 24 and 4 / 16 are both 0.25.
    ThemeStyle dropped = GridSnap::commit(scene, "widget:1", 6, 4);
    EXPECT_EQ(dropped.scene->widgets[1].x, 0.25);
    EXPECT_EQ(dropped.scene->widgets[1].y, 0.25);
    EXPECT_EQ(dropped.scene->widgets[0], scene.scene->widgets[0]);

    // An ID that names nothing must leave the style untouched. The list has an index just past the
    // two widgets, a negative one, numbers with blanks or letters around them, unknown parts, and
    // a word that merely starts with "card".
    for (const char* bad : {"widget:2", "widget:-1", "widget:x", "widget:", "widget:1a", "block:nothing", "block:",
                            "cardigan", "", "widget: 1"}) {
        EXPECT_EQ(GridSnap::commit(scene, bad, 6, 4), scene) << bad;
        EXPECT_EQ(GridSnap::commit(grid, bad, 6, 4), grid) << bad;
    }
}

} // namespace
} // namespace ovra
