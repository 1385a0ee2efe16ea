// Placing widgets on a page: the free places of the grid, collisions, the reserved home block, the
// boards the menu pages show, and what the layer compares before it draws again.
#include "overlay/ClickThroughAreas.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "widgets/HomeParts.h"
#include "widgets/MenuSceneBackdrop.h"
#include "widgets/MyWidgets.h"
#include "widgets/ScreenWidgets.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetEditState.h"
#include "widgets/WidgetView.h"
#include "widgets/WidgetsLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace ovra {
namespace {

// The grid on this page has columns at 8, 88, 168 and so on, and rows at 18, 98, 178 and so on;
// the expected corners below are read from these.
constexpr Size page{1440, 900};

// A spot with a fixed box, scaled by `size`, whose top-left corner is at (x, y) points on `on`.
WidgetSpot boxOn(Size on, double x, double y, double w, double h, std::string align = "leading", double size = 1)
{
    // The position given here is a placeholder; both numbers are set from the corner below.
    WidgetSpot s(WidgetKind::Weather, 0, 0);
    s.w = w;
    s.h = h;
    s.size = size;
    s.align = align;
    // A spot's x is the point its alignment holds on to: the left edge, the middle or the right
    // edge of the scaled box. A trailing box 144 wide at 1290 is anchored at 1434. The y is the
    // top edge in each case.
    double anchor = align == "trailing" ? x + w * size : align == "center" ? x + w * size / 2 : x;
    // Spots keep their place as a fraction of the page, so the same points need the same page to
    // be read back.
    s.x = anchor / on.width;
    s.y = y / on.height;
    return s;
}

WidgetSpot box(double x, double y, double w, double h, std::string align = "leading")
{
    return boxOn(page, x, y, w, h, std::move(align));
}

// Goes through the layer's own frame(), which undoes the alignment and the fractions, so a test
// can compare top-left corners in points.
Point corner(const WidgetSpot& s) { return WidgetsLayer::frame(s, page).origin(); }

TEST(WidgetsLayerPlacing, FreeGridPlaces)
{
    struct Case {
        const char* name;
        Rect rect;
        std::vector<Rect> taken;
        Size on = page;
        std::optional<Point> want;  // none: no place
    };
    // The grid is centred on the page: what is left over after whole steps of 80 is halved, and 8
    // points are added. 1366 leaves 6 and 768 leaves 48, so the first corner there is at 3 + 8 =
    // 11 and 24 + 8 = 32.
    const Case cases[] = {
        {"1440 × 900: columns from 8, rows from 18", {0, 0, 144, 144}, {}, page, Point{8, 18}},
        {"the nearest corner wins", {300, 300, 144, 144}, {}, page, Point{328, 338}},
        {"a tie goes to the left column", {48, 58, 144, 144}, {}, page, Point{8, 18}},
        {"a tie in one column goes up", {8, 58, 144, 144}, {}, page, Point{8, 18}},
        {"taken places are skipped; a tie goes to the left column", {8, 18, 144, 144}, {{8, 18, 144, 144}}, page, Point{8, 178}},
        {"touching a taken frame is free", {8, 18, 64, 64}, {{0, 0, 88.5, 900}}, page, Point{88, 18}},
        {"a page too narrow has none", {0, 0, 300, 100}, {}, Size{250, 900}, std::nullopt},
        {"a page too short has none", {0, 0, 100, 300}, {}, Size{900, 250}, std::nullopt},
        {"no free place at all", {0, 0, 144, 144}, {{0, 0, 1440, 900}}, page, std::nullopt},
        {"1366 × 768: offsets 23 and 24", {0, 0, 144, 144}, {}, Size{1366, 768}, Point{11, 32}},
    };
    for (const Case& c : cases) {
        auto got = WidgetsLayer::nearestFree(c.rect, c.on, c.taken);
        // Asserted rather than expected, so that a case that wants no place never reads `want`
        // below.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->origin(), *c.want) << c.name;
            // A search may move the widget but never shrinks it to make it fit.
            EXPECT_EQ(got->size(), c.rect.size()) << c.name;
        }
    }
}

TEST(WidgetsLayerPlacing, NearestFreeMatchesTryingEveryPlace)
{
    // Every grid place in turn, columns then rows, the first of the nearest free ones kept: the
    // search that skips far columns and rows must find the very same place.
    auto everyPlace = [](Rect rect, Size on, const std::vector<Rect>& taken) {
        // Half of what the page has left over after whole grid steps goes to each side, which
        // keeps the grid in the middle.
        double mx = std::fmod(on.width, WidgetsLayer::pitch) / 2, my = std::fmod(on.height, WidgetsLayer::pitch) / 2;
        std::optional<Rect> best;
        double bestDistance = std::numeric_limits<double>::infinity();
        // The far edge keeps the same inset as the near one, with a small tolerance, so a
        // rectangle that just fits isn't lost to rounding.
        for (double x = mx + WidgetsLayer::gridInset; x + rect.width <= on.width - mx - WidgetsLayer::gridInset + WidgetsLayer::pageTolerance;
             x += WidgetsLayer::pitch)
            for (double y = my + WidgetsLayer::gridInset; y + rect.height <= on.height - my - WidgetsLayer::gridInset + WidgetsLayer::pageTolerance;
                 y += WidgetsLayer::pitch) {
                Rect place{x, y, rect.width, rect.height};
                // The place is made smaller on every side before the test, so neighbours that
                // reach into each other by no more than the tolerance count as free.
                Rect inner = place.insetBy(WidgetsLayer::overlapTolerance, WidgetsLayer::overlapTolerance);
                bool free = std::none_of(taken.begin(), taken.end(), [&](const Rect& t) {
                    // Two rectangles overlap when the smaller of their far edges lies beyond the
                    // larger of their near edges, on both axes. The strict comparison lets shared
                    // edges pass.
                    return std::min(inner.maxX(), t.maxX()) > std::max(inner.minX(), t.minX()) &&
                           std::min(inner.maxY(), t.maxY()) > std::max(inner.minY(), t.minY());
                });
                // The squared distance puts the places in the same order as the distance itself,
                // so no root is needed.
                double d = (x - rect.x) * (x - rect.x) + (y - rect.y) * (y - rect.y);
                // Strictly less keeps the first of several equal places. With columns in the outer
                // loop, a tie goes to the left column and then to the upper row, and the real
                // search must settle ties the same way.
                if (free && d < bestDistance) {
                    best = place;
                    bestDistance = d;
                }
            }
        return best;
    };
    // A fixed seed gives the same rounds each time, so the round number in a failure message is
    // enough to find the case again.
    std::mt19937 random(7);
    auto between = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    for (Size on : {page, Size{1920, 1080}, Size{1366, 768}, Size{700, 500}}) {
        for (int round = 0; round < 150; ++round) {
            // Corners on the grid or halfway between its lines make ties; some land off the page.
            auto snapped = [&](double v) { return round % 3 == 0 ? std::round(v / 40) * 40 + 8 : v; };
            // Items in braces are evaluated from left to right, so the random numbers are drawn in
            // a fixed order. Written as arguments of a function, their order would be open.
            Rect rect{snapped(between(-200, on.width)), snapped(between(-200, on.height)), between(60, 400), between(60, 300)};
            std::vector<Rect> taken;
            // The fraction is cut off, so a round has 0 to 13 taken places, the empty page among
            // them.
            int count = int(between(0, 14));
            for (int i = 0; i < count; ++i)
                taken.push_back({snapped(between(0, on.width)), snapped(between(0, on.height)), between(40, 500), between(40, 400)});
            auto want = everyPlace(rect, on, taken);
            // Both searches get the same input, and their results are compared without a tolerance
            // below, since each builds its place from the same grid.
            auto got = WidgetsLayer::nearestFree(rect, on, taken);
            ASSERT_EQ(got.has_value(), want.has_value()) << on.width << " round " << round;
            if (got)
                EXPECT_EQ(*got, *want) << on.width << " round " << round;
        }
    }
}

TEST(WidgetsLayerPlacing, ArrangeKeepsEarlierSpotsAndMovesLaterOnes)
{
    Rect avoid{500, 300, 400, 300};  // grown by 16 on every side: 484…916 × 284…616
    struct Case {
        const char* name;
        std::vector<WidgetSpot> spots;
        std::optional<Rect> avoid;
        std::vector<Point> corners;
    };
    // Earlier spots have priority: a spot moves only if it leaves the page, meets the block or
    // meets one placed before it. Half a point is forgiven: from 340, a width of 144.5 ends at
    // 484.5 and stays, while 145.1 ends at 485.1, more than a point inside the block, and moves.
    const Case cases[] = {
        {"two on one place: the second moves to the nearest free", {box(8, 18, 144, 144), box(8, 18, 144, 144)}, std::nullopt,
         {{8, 18}, {8, 178}}},
        {"leaving the page by less than half a point stays", {box(-0.4, 18, 144, 144), box(1296.4, 755.6, 144, 144)}, std::nullopt,
         {{-0.4, 18}, {1296.4, 755.6}}},
        {"leaving it by more moves", {box(-0.6, 18, 144, 144)}, std::nullopt, {{8, 18}}},
        {"reaching into the grown block moves", {box(340, 300, 145.1, 100)}, avoid, {{328, 338}}},
        {"touching the grown block stays", {box(340, 300, 144.5, 100)}, avoid, {{340, 300}}},
        {"the block keeps a widget off even where nothing else is", {box(600, 400, 144, 144)}, avoid, {{568, 658}}},
        {"nowhere to go: it stays and may overlap", {box(0, 0, 1440, 900), box(0, 0, 200, 200)}, std::nullopt,
         {{0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        auto arranged = WidgetsLayer::arrange(c.spots, page, c.avoid);
        ASSERT_EQ(arranged.size(), c.spots.size()) << c.name;
        for (std::size_t i = 0; i < arranged.size(); ++i) {
            Point p = corner(arranged[i]);
            // The corner comes back from a fraction of the page, so a tiny rounding difference is
            // allowed.
            EXPECT_NEAR(p.x, c.corners[i].x, 1e-9) << c.name << " #" << i;
            EXPECT_NEAR(p.y, c.corners[i].y, 1e-9) << c.name << " #" << i;
        }
    }
    // A moved spot keeps everything but its place; its alignment follows where it landed.
    WidgetSpot trailing = box(1290, 18, 144, 144, "trailing");
    // The first copy keeps 1290, though that is off the grid, because only spots in the way are
    // moved. The second goes to the nearest free grid corner, column 1288 and row 178.
    auto moved = WidgetsLayer::arrange({trailing, trailing}, page, std::nullopt);
    EXPECT_EQ(moved[1].align, "trailing");
    EXPECT_EQ(moved[1].w, trailing.w);
    EXPECT_EQ(corner(moved[1]), (Point{1288, 178}));
    // A zero page changes nothing.
    auto same = WidgetsLayer::arrange({box(8, 18, 144, 144), box(8, 18, 144, 144)}, {0, 900}, std::nullopt);
    // On a real page the second of these would move. A width of 0 is enough to have both returned
    // as given.
    EXPECT_EQ(same[1], box(8, 18, 144, 144));
}

// Whole pages whose arrangement is pinned to the last bit.
struct Layout {
    const char* name;
    Size page;
    std::vector<WidgetSpot> spots;
    std::optional<Rect> avoid;
};

// The order of these layouts must match the expected results in the test below, which pairs them
// by index.
std::vector<Layout> pinnedLayouts()
{
    std::vector<Layout> out;
    Size wide{1920, 1080};
    Layout pairs{"ten in pairs around the home block", wide, {}, Rect{720, 300, 480, 480}};
    for (int i = 0; i < 10; ++i) {
        bool second = i % 2 == 1;
        // The second of each pair lies 24 points right of the first and 20 below it, so the two
        // always overlap. Pairs are 320 apart and 304 wide, so each clears the first row of the
        // next, but the home block is in the way of some.
        pairs.spots.push_back(boxOn(wide, (second ? 24 : 0) + 40 + 320 * (i / 2), second ? 60 : 40, 304, 112));
    }
    out.push_back(pairs);
    Layout pile{"twelve on one place", page, {}, std::nullopt};
    // Only the first can stay where it is; each of the others must avoid all those placed before
    // it, so the search has to reach farther and farther out.
    for (int i = 0; i < 12; ++i)
        pile.spots.push_back(boxOn(page, 500, 300, 300, 200));
    out.push_back(pile);
    Size small{1366, 768};
    Layout mixed{"aligned, scaled and off the page", small, {}, Rect{400, 200, 500, 300}};
    const char* aligns[] = {"leading", "center", "trailing"};
    // Runs from the lower left to the upper right: the first box starts at -30 and, scaled by 1.5,
    // reaches from 700 down to 844 on a page 768 high; the last starts at 1330 and -20. Alignment
    // and scale change at different steps, so they meet in varied combinations.
    for (int i = 0; i < 9; ++i)
        mixed.spots.push_back(boxOn(small, -30 + 170 * i, 700 - 90 * i, 144 + 16 * (i % 3), 96, aligns[i % 3], i % 4 == 0 ? 1.5 : 1));
    out.push_back(mixed);
    Layout full{"a full page leaves the last where they were", page, {}, std::nullopt};
    // Four boxes of 640 × 400 fill this page. The first keeps its corner, the next three move, and
    // the last four find no room and keep their overlapping places.
    for (int i = 0; i < 8; ++i)
        full.spots.push_back(boxOn(page, 30 * i, 20 * i, 640, 400));
    out.push_back(full);
    return out;
}

TEST(WidgetsLayerPlacing, ArrangementsOfWholePagesStayExact)
{
    struct Place {
        // Fractions of the page, with x taken at the aligned edge. They have enough digits to give
        // back the same double.
        double x, y;
        const char* align;
    };
    struct Want {
        const char* name;
        std::vector<Place> places;
    };
    // As an example, the second box of the first layout starts at (64, 60) over its partner and
    // lands at (88, 188): 88 / 1920 is 0.0458… and 188 / 1080 is 0.174….
    const Want wants[] = {
        {"ten in pairs around the home block",
         {{0.020833333333333332, 0.037037037037037035, "leading"}, {0.04583333333333333, 0.17407407407407408, "leading"},
          {0.1875, 0.037037037037037035, "leading"}, {0.17083333333333334, 0.32222222222222224, "leading"},
          {0.35416666666666669, 0.037037037037037035, "leading"}, {0.625, 0.025925925925925925, "center"},
          {0.82916666666666672, 0.17407407407407408, "trailing"}, {0.87083333333333335, 0.025925925925925925, "trailing"},
          {0.82916666666666672, 0.32222222222222224, "trailing"}, {0.99583333333333335, 0.17407407407407408, "trailing"}}},
        {"twelve on one place",
         {{0.34722222222222221, 0.33333333333333331, "leading"}, {0.44305555555555554, 0.10888888888888888, "center"},
          {0.44305555555555554, 0.64222222222222225, "center"}, {0.76944444444444449, 0.37555555555555553, "trailing"},
          {0.11666666666666667, 0.37555555555555553, "leading"}, {0.76944444444444449, 0.10888888888888888, "trailing"},
          {0.11666666666666667, 0.10888888888888888, "leading"}, {0.76944444444444449, 0.64222222222222225, "trailing"},
          {0.11666666666666667, 0.64222222222222225, "leading"}, {0.9916666666666667, 0.37555555555555553, "trailing"},
          {0.9916666666666667, 0.10888888888888888, "trailing"}, {0.9916666666666667, 0.64222222222222225, "trailing"}}},
        {"aligned, scaled and off the page",
         {{0.0080527086383601759, 0.77083333333333337, "leading"}, {0.18374816983894582, 0.77083333333333337, "leading"},
          {0.36530014641288433, 0.77083333333333337, "center"}, {0.52928257686676428, 0.77083333333333337, "center"},
          {0.76939970717423134, 0.77083333333333337, "trailing"}, {0.8396778916544656, 0.35416666666666669, "trailing"},
          {0.7247437774524158, 0.20833333333333334, "leading"}, {0.90775988286969256, 0.091145833333333329, "center"},
          {0.96266471449487556, 0.5625, "trailing"}}},
        {"a full page leaves the last where they were",
         {{0, 0, "leading"}, {0.0055555555555555558, 0.46444444444444444, "leading"},
          {0.89444444444444449, 0.02, "trailing"}, {0.89444444444444449, 0.46444444444444444, "trailing"},
          {0.083333333333333329, 0.088888888888888892, "leading"}, {0.10416666666666667, 0.1111111111111111, "leading"},
          {0.125, 0.13333333333333333, "leading"}, {0.14583333333333334, 0.15555555555555556, "leading"}}},
    };
    std::vector<Layout> layouts = pinnedLayouts();
    ASSERT_EQ(std::size(wants), layouts.size());
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        const Layout& layout = layouts[l];
        auto arranged = WidgetsLayer::arrange(layout.spots, layout.page, layout.avoid);
        ASSERT_EQ(arranged.size(), wants[l].places.size()) << layout.name;
        for (std::size_t i = 0; i < arranged.size(); ++i) {
            const Place& want = wants[l].places[i];
            // Compared exactly on purpose: even a changed order of the arithmetic in arrange() can
            // alter the last bit and shows up here.
            EXPECT_EQ(arranged[i].x, want.x) << layout.name << " #" << i;
            EXPECT_EQ(arranged[i].y, want.y) << layout.name << " #" << i;
            EXPECT_EQ(arranged[i].align, want.align) << layout.name << " #" << i;
            // Puts the old place and alignment back into the result. If it then equals the input,
            // no other field was touched, including fields the test doesn't name.
            WidgetSpot rest = arranged[i];
            rest.x = layout.spots[i].x;
            rest.y = layout.spots[i].y;
            rest.align = layout.spots[i].align;
            EXPECT_EQ(rest, layout.spots[i]) << layout.name << " #" << i << ": only the place changes";
        }
    }
}

TEST(WidgetsLayerPlacing, FramesFromBoxNaturalSizeAndAlignment)
{
    // On this page the anchor is at 0.5 × 1440 = 720 and 0.25 × 900 = 225; the alignment decides
    // which part of the box sits there.
    WidgetSpot s(WidgetKind::Weather, 0.5, 0.25);  // natural 300 × 80
    struct Case {
        const char* name;
        std::optional<double> w, h;
        std::string align;
        double size;
        Rect want;
    };
    // A box counts only when both its sides are set. The scale is applied before the alignment:
    // 400 × 1.5 = 600, so a trailing box starts at 720 - 600 = 120. Alignment names are compared
    // with their case, and an unknown one falls back to leading.
    const Case cases[] = {
        {"natural, leading", {}, {}, "leading", 1, {720, 225, 300, 80}},
        {"only a width: natural for both", 600, {}, "leading", 1, {720, 225, 300, 80}},
        {"box, centred", 400, 200, "center", 1, {520, 225, 400, 200}},
        {"box, trailing, scaled", 400, 200, "trailing", 1.5, {120, 225, 600, 300}},
        {"\"Trailing\" is leading", {}, {}, "Trailing", 1, {720, 225, 300, 80}},
    };
    for (const Case& c : cases) {
        WidgetSpot t = s;
        t.w = c.w;
        t.h = c.h;
        t.align = c.align;
        t.size = c.size;
        EXPECT_EQ(WidgetsLayer::frame(t, page), c.want) << c.name;
    }
}

TEST(WidgetsLayerPlacing, EqualityLeavesOutActionsAndSmallMovesOfTheBlock)
{
    WidgetsLayer a;
    a.theme = OverlayTheme::named("midnight");
    a.spots = {box(8, 18, 144, 144)};
    a.avoid = Rect{380.16, 149.9472, 679.68, 559.8};
    WidgetsLayer b = a;
    // The actions and the click-through areas are set on one side only, and the two layers must
    // still be equal; otherwise new closures alone would count as a change to draw.
    b.onPress = [](const WidgetsLayer::Press&) {};
    b.onRemove = [](int) {};
    b.clickThrough = std::make_shared<ClickThroughAreas>();
    // Each of the four numbers differs from the first block by less than a point, 0.85 at the
    // most. The first change below moves it by a whole point and must be noticed.
    b.avoid = Rect{380.9, 149.1, 679.5, 560.2};
    EXPECT_TRUE(a == b);
    struct Change {
        const char* name;
        std::function<void(WidgetsLayer&)> change;
    };
    // Each change is made alone to a copy of `a`, so a field that the comparison forgets fails
    // under its own name. Hiding index 0 must differ from hiding nothing.
    const Change changes[] = {
        {"block moved a point", [](WidgetsLayer& l) { l.avoid->x += 1; }},
        {"no block", [](WidgetsLayer& l) { l.avoid.reset(); }},
        {"a spot", [](WidgetsLayer& l) { l.spots[0].x += 0.01; }},
        {"hidden", [](WidgetsLayer& l) { l.hidden = 0; }},
        {"ids", [](WidgetsLayer& l) { l.ids = std::vector<int>{7}; }},
        {"live", [](WidgetsLayer& l) { l.live = false; }},
        {"current", [](WidgetsLayer& l) { l.current = "m1"; }},
        {"animated", [](WidgetsLayer& l) { l.animated = true; }},
        {"look", [](WidgetsLayer& l) { l.look = WidgetStyle{.card = WidgetCard::Solid}; }},
        {"theme", [](WidgetsLayer& l) { l.theme = OverlayTheme::named("daylight"); }},
    };
    for (const Change& c : changes) {
        WidgetsLayer changed = a;
        c.change(changed);
        EXPECT_FALSE(a == changed) << c.name;
    }
}

TEST(WidgetsLayerPlacing, MenuRowsAsGiven)
{
    WidgetsLayer l;
    EXPECT_TRUE(l.menuRows().empty());
    // The rows depend on which actions are set, and the press action is the condition for having a
    // menu at all. That is why it is set last here.
    l.onEdit = [] {};
    l.onRemove = [](int) {};
    EXPECT_TRUE(l.menuRows().empty()) << "without presses there is no menu";
    l.onPress = [](const WidgetsLayer::Press&) {};
    auto rows = l.menuRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Edit Widgets…");
    EXPECT_EQ(rows[0].symbol, "square.grid.2x2");
    EXPECT_FALSE(rows[0].destructive);
    EXPECT_EQ(rows[1].title, "Remove Widget");
    EXPECT_EQ(rows[1].symbol, "minus.circle");
    EXPECT_TRUE(rows[1].destructive);
    // Assigning nullptr empties the action, and its row goes with it; the remaining row is the one
    // for removing.
    l.onEdit = nullptr;
    EXPECT_EQ(l.menuRows().size(), 1u);
}

TEST(HomeBlock, MiddleAndMeasurements)
{
    HomeParts& parts = HomeParts::shared();
    // The measurements are shared by the whole process, so they are cleared before use and again
    // at the end. Otherwise one test's block would move the widgets of another.
    parts.parts.set(std::nullopt);
    // With nothing measured the block is worked out from the page: 0.472 × 1440 = 679.68 wide and
    // centred, which leaves 380.16 on the left.
    Rect fallback = MenuSceneBackdrop::middle(page);
    EXPECT_NEAR(fallback.x, 380.16, 1e-9);
    EXPECT_NEAR(fallback.y, 149.9472, 1e-9);
    EXPECT_NEAR(fallback.width, 679.68, 1e-9);
    EXPECT_NEAR(fallback.height, 559.8, 1e-9);

    int published = 0;
    auto counting = parts.subscribe([&] { ++published; });
    parts.set({400.2, 150.7, 600.1, 500}, page);
    // Near edges are rounded down and far edges up, so the block never gets smaller than what was
    // measured. The first call ends at 1000.3 and 650.7, this one at 1000.4 and 650.4; both give
    // 400…1001 × 150…651 and only the first is published.
    parts.set({400.9, 150.1, 599.5, 500.3}, page);  // the same whole-number rectangle
    EXPECT_EQ(published, 1);
    EXPECT_EQ(parts.parts.get()->rect, (Rect{400, 150, 601, 501}));
    // A measurement is used for a page that differs by less than a point on each side. One that is
    // a whole point wider, as in the next line, gets the computed block again.
    EXPECT_EQ(MenuSceneBackdrop::middle({1440.6, 899.5}), (Rect{400, 150, 601, 501}));
    EXPECT_EQ(MenuSceneBackdrop::middle({1441, 900}).width, 0.472 * 1441);
    parts.parts.set(std::nullopt);
}

TEST(WidgetEditStateTest, SizesPublishOnlyChangesAndOutliveEditing)
{
    WidgetEditState state;
    int published = 0;
    auto counting = state.homeSizes->subscribe([&] { ++published; });
    state.homeSizes->set(2, {300, 80});
    // The same size for the same key is silent. A view that reports its size at each drawing would
    // otherwise set off another drawing.
    state.homeSizes->set(2, {300, 80});
    EXPECT_EQ(published, 1);
    state.homeSizes->set(2, {300, 81});
    EXPECT_EQ(published, 2);
    state.boards.set(std::map<WidgetScreen, std::vector<WidgetSpot>>{{WidgetScreen::Home, {box(8, 18, 144, 144)}}});
    state.lifted.set(WidgetEditState::Lifted{WidgetScreen::Home, 0});
    state.pages.set({{WidgetScreen::Home, page}});
    // Ends the editing: boards, lifted widget, identities, style and pages are all emptied, while
    // the measured sizes stay for the next time.
    state.end();
    EXPECT_FALSE(state.boards.get());
    EXPECT_FALSE(state.lifted.get());
    EXPECT_FALSE(state.ids.get());
    EXPECT_FALSE(state.style.get());
    EXPECT_TRUE(state.pages.get().empty());
    EXPECT_EQ(state.homeSizes->natural.get().at(2), (Size{300, 81}));
}

TEST(HomeLooks, HiddenOnHome)
{
    struct Case {
        WidgetKind kind;
        std::optional<std::string> look;
        bool hidden;
    };
    // A missing look stands for a kind's default: the time without one counts as the clock and is
    // hidden, while meetings without one don't count as the list.
    const Case cases[] = {{WidgetKind::Time, std::nullopt, true},      {WidgetKind::Time, "clock", true},
                          {WidgetKind::Time, "date", false},           {WidgetKind::Meetings, "list", true},
                          {WidgetKind::Meetings, std::nullopt, false}, {WidgetKind::Weather, std::nullopt, false}};
    for (const Case& c : cases)
        EXPECT_EQ(TileGrid::hiddenOnHome(WidgetSpot(c.kind, c.look, 0.1, 0.1)), c.hidden)
            << rawValue(c.kind) << " " << c.look.value_or("-");
}

class ScreenWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        settings.removePersistentDomain();
        // Without a measurement the home block is the computed one, which lets a test compare it
        // with MenuSceneBackdrop::middle().
        HomeParts::shared().parts.set(std::nullopt);
    }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
    // Declared before the widgets below, which are built on it and must be destroyed first.
    Settings settings{"screen-widgets-test"};
    MyWidgets mine{settings};
};

TEST_F(ScreenWidgetsTest, HomeLeavesItsOwnLooksOutAndMapsPositionsBack)
{
    MyWidgets::Stored stored;
    // Home draws the clock and the list itself, so positions 0 and 2 drop out and the layer shows
    // 1 and 3. Whatever the layer reports must be translated back from its short list to these
    // positions.
    stored.boards["home"] = {WidgetSpot(WidgetKind::Time, std::nullopt, 0.05, 0.05), box(8, 98, 300, 80),
                             WidgetSpot(WidgetKind::Meetings, "list", 0.6, 0.05), box(8, 258, 300, 80)};
    stored.boards["widgets"] = {WidgetSpot(WidgetKind::Time, std::nullopt, 0.05, 0.05), box(600, 400, 300, 80)};
    mine.save(stored);
    auto editing = std::make_shared<WidgetEditState>();
    std::vector<WidgetsLayer::Press> presses;
    std::vector<int> removed;
    // The callbacks write into the two vectors above, so those must live as long as this object
    // and the layers made from it.
    ScreenWidgets home{WidgetScreen::Home, OverlayTheme::named("midnight"), editing, &mine, nullptr,
                       [&](const WidgetsLayer::Press& p) { presses.push_back(p); }, [] {}, [&](int i) { removed.push_back(i); }};
    auto layer = home.layer(page);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->spots.size(), 2u) << "the clock and the list are Home's own";
    // Outside the editor a widget's identity is its position on the board, not in the filtered
    // list.
    EXPECT_EQ(layer->ids, (std::vector<int>{1, 3}));
    ASSERT_TRUE(layer->avoid);
    EXPECT_EQ(*layer->avoid, MenuSceneBackdrop::middle(page));
    EXPECT_FALSE(layer->animated);
    layer->onPress({WidgetsLayer::Press::Phase::Began, 1, {}, {}});
    layer->onPress({WidgetsLayer::Press::Phase::Moved, 1, {5, 6}, {7, 8}});
    // The layer shows two widgets, numbered 0 and 1. A press on 2 matches none and is dropped
    // instead of being passed on with a wrong position.
    layer->onPress({WidgetsLayer::Press::Phase::Moved, 2, {5, 6}, {7, 8}});  // outside the shown list
    layer->onRemove(0);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].position, 3) << "the second drawn widget is the board's fourth";
    EXPECT_EQ(presses[1], (WidgetsLayer::Press{WidgetsLayer::Press::Phase::Moved, 3, {5, 6}, {7, 8}}));
    EXPECT_EQ(removed, std::vector<int>{1});
    // Sizes are translated too: the first drawn widget is the second on the board, so its size is
    // kept under 1. Stored under 0, it would belong to the clock.
    layer->onSize(0, {300, 80});
    EXPECT_EQ(editing->homeSizes->natural.get().at(1), (Size{300, 80}));

    // No callbacks are given here; the page's layer must be built without them all the same.
    ScreenWidgets page2{WidgetScreen::Widgets, OverlayTheme::named("midnight"), editing, &mine};
    auto widgetsLayer = page2.layer(page);
    ASSERT_TRUE(widgetsLayer);
    EXPECT_EQ(widgetsLayer->spots.size(), 2u) << "the Widgets page draws every look";
    EXPECT_FALSE(widgetsLayer->avoid) << "and never keeps off the home block";

    // While editing: the editor's boards and identities, the lifted widget hidden on its own page.
    editing->boards.set(std::map<WidgetScreen, std::vector<WidgetSpot>>{
        {WidgetScreen::Home, {box(8, 18, 300, 80), WidgetSpot(WidgetKind::Time, std::nullopt, 0.5, 0.5), box(8, 258, 300, 80)}}});
    // Two identities for three widgets, so the one at position 2 has none of its own.
    editing->ids.set(std::map<WidgetScreen, std::vector<int>>{{WidgetScreen::Home, {0, 1}}});
    editing->lifted.set(WidgetEditState::Lifted{WidgetScreen::Home, 2});
    auto edited = home.layer(page);
    EXPECT_EQ(edited->spots.size(), 2u);
    // The clock at position 1 is left out along with its identity. The last widget gets ~2, which
    // is -3: the complement of a position is always negative and so can't equal an identity
    // counted up from 0.
    EXPECT_EQ(edited->ids, (std::vector<int>{0, ~2}));
    // The lifted widget is at position 2 on the board but second in the drawn list, and the layer
    // needs the index in its own list.
    EXPECT_EQ(edited->hidden, 1);
    EXPECT_TRUE(edited->animated);
    // The editor's boards have no entry for this page, and its two saved widgets aren't used in
    // their place while the editor is open.
    ASSERT_TRUE(page2.layer(page)) << "inside the editor an empty board still has its layer";
    EXPECT_TRUE(page2.layer(page)->spots.empty());
    // The lifted position belongs to one screen. Home has a widget at position 0 too, so comparing
    // the position without the screen would hide the wrong one.
    editing->lifted.set(WidgetEditState::Lifted{WidgetScreen::Widgets, 0});
    EXPECT_FALSE(home.layer(page)->hidden) << "dragging on the Widgets page hides nothing on Home";
}

} // namespace
} // namespace ovra
