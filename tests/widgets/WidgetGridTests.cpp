/*
 * Checks the arithmetic that puts widgets on a grid: sizes rounded to whole steps, dragged boxes
 * snapped to a page's lines, and spots carried from one page size to another. A spot stores its
 * place as fractions of the page, measured to the edge or middle its align names, so the tests
 * turn fractions back into points before comparing. Steps are 80 pt apart with a 16 pt gap, so n
 * steps measure 80n - 16: 64, 144, 224, 304. The rest covers the starting spots of each kind,
 * natural sizes by look, and how a user's style is laid over the theme's.
 */
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "themes/WidgetSpot.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetGrid.h"
#include "widgets/WidgetScreen.h"
#include "widgets/WidgetView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovra {
namespace {

// A spot away from the page's corner, so that a position lost or reset along the way would show.
WidgetSpot spot(WidgetKind kind, std::optional<std::string> look = std::nullopt)
{
    return WidgetSpot(kind, std::move(look), 0.1, 0.1);
}

TEST(WidgetGridSnapping, BoxesGoInWholeStepsWithinTheKindsLimits)
{
    struct Case {
        const char* what;
        WidgetSpot spot;
        std::optional<double> w, h;
        double size;
        double wantW, wantH;
    };
    WidgetSpot board = spot(WidgetKind::Board);
    // Add the gap and divide by 80 to get steps: 200 wide is 216 / 80 = 2.7, so 3 steps or 224. A
    // natural height is rounded up instead, so that the content fits: 80 gives 96 / 80 = 1.2,
    // hence 2 steps or 144, and at size 2 the 160 gives 2.2, hence 3 steps or 224. The limits come
    // last and win over both.
    std::vector<Case> cases{
        {"no width: 4 steps; height from the natural 80", spot(WidgetKind::Time), {}, {}, 1, 304, 144},
        {"200 wide: 2.7 steps to the nearest 3", spot(WidgetKind::Time), 200, 150, 1, 224, 144},
        {"a natural height times size, up to whole steps", spot(WidgetKind::Time), 300, {}, 2, 304, 224},
        {"too narrow: the kind's fewest steps", spot(WidgetKind::Time), 40, 40, 1, 224, 64},
        {"too wide: the kind's most steps", spot(WidgetKind::Time), 5000, 5000, 1, 864, 464},
        {"a board without width: its minimum wins over 4 steps", board, {}, {}, 1, 624, 544},
        {"a box that isn't finite falls to the fewest steps", spot(WidgetKind::Weather), std::nan(""), 64, 1, 224, 64},
    };
    for (const Case& c : cases) {
        WidgetSpot s = c.spot;
        s.w = c.w;
        s.h = c.h;
        s.size = c.size;
        WidgetSpot g = WidgetGrid::onGrid(s);
        EXPECT_EQ(g.w, c.wantW) << c.what;
        EXPECT_EQ(g.h, c.wantH) << c.what;
        // Size goes back to 1 because the enlargement is now part of the height. Keeping it would
        // enlarge the widget a second time when the result is snapped again.
        EXPECT_EQ(g.size, 1) << c.what;
        EXPECT_EQ(g.kind, s.kind) << c.what;
        EXPECT_EQ(g.x, s.x) << c.what;
    }
}

TEST(WidgetGridSnapping, TileLabels)
{
    // One tile is two steps, so labels go by halves: 224 is three steps and reads 1.5.
    EXPECT_EQ(WidgetGrid::tiles(144), "1");
    EXPECT_EQ(WidgetGrid::tiles(224), "1.5");
    EXPECT_EQ(WidgetGrid::tiles(304), "2");
    EXPECT_EQ(WidgetGrid::tiles(64), "0.5");
}

TEST(TileGridSpot, FramesSnapToThePagesGridAndTakeTheirZone)
{
    struct Case {
        const char* what;
        Rect box;
        Size page;
        double left, top;
        const char* align;
    };
    // On 1440 × 900 the lines run at 8 + 80k across and 18 + 80k down. A left of 48 is exactly
    // half a cell past 8 and goes on to 88. The 300 wide box takes four steps, or 304, so the last
    // line it fits on is 1128, where it ends at 1432, 8 short of the page's edge.
    std::vector<Case> cases{
        {"half a cell rounds away from zero", {48, 100, 144, 64}, {1440, 900}, 88, 98, "leading"},
        {"just under half a cell rounds down", {47.9, 100, 144, 64}, {1440, 900}, 8, 98, "leading"},
        {"a box sticking out on the right is pulled back", {1200, 18, 300, 64}, {1440, 900}, 1128, 18, "trailing"},
        {"left of the band moves in", {-200, -50, 144, 64}, {1440, 900}, 8, 18, "leading"},
        {"wider than the band: at its left edge", {300, 18, 2000, 64}, {1440, 900}, 8, 18, "trailing"},
    };
    for (const Case& c : cases) {
        WidgetSpot out = TileGrid::spot(spot(WidgetKind::Time), c.box, c.page);
        // The expected x depends on the align: left edge, middle or right edge. It uses the box's
        // own width, not the stepped one, so the third case gives (1128 + 300) / 1440.
        double anchorShift = std::string(c.align) == "trailing" ? c.box.width : std::string(c.align) == "center" ? c.box.width / 2 : 0;
        EXPECT_EQ(out.align, c.align) << c.what;
        EXPECT_DOUBLE_EQ(out.x * c.page.width, c.left + anchorShift) << c.what;
        EXPECT_DOUBLE_EQ(out.y * c.page.height, c.top) << c.what;
    }
    // A 1000-pt page has its lines at 28 + 80k: these centres sit at exactly 0.36 and 0.64.
    EXPECT_EQ(TileGrid::spot(spot(WidgetKind::Time), {268, 18, 184, 64}, {1000, 900}).align, "center");
    // The centre is 588 + 52 = 640 of 1000. Both limits still belong to the center zone, and one
    // column further, at 0.72, the align is trailing.
    EXPECT_EQ(TileGrid::spot(spot(WidgetKind::Time), {588, 18, 104, 64}, {1000, 900}).align, "center");
    EXPECT_EQ(TileGrid::spot(spot(WidgetKind::Time), {668, 18, 104, 64}, {1000, 900}).align, "trailing");
    WidgetSpot s = spot(WidgetKind::Time);
    // A page without width has no fractions to offer, so the spot comes back as it was.
    EXPECT_EQ(TileGrid::spot(s, {48, 100, 144, 64}, {0, 900}), s);
}

TEST(TileGridLooks, HomeStylesAndStarters)
{
    using Looks = std::vector<std::string>;
    // What Home offers for a kind, and the look a new widget starts with on each screen. An empty
    // starter means the new spot carries no options at all.
    struct Case {
        WidgetKind kind;
        Looks home;
        std::optional<std::string> homeStarter, widgetsStarter;
    };
    const Case cases[] = {
        // Home draws its own clock and meetings list, so those looks leave Home's choices.
        {WidgetKind::Time, {"date", "world", "month"}, "date", std::nullopt},
        {WidgetKind::Meetings, {"next", "countdown", "prep"}, std::nullopt, std::nullopt},
        {WidgetKind::Day, {"bar", "ring", "free", "focus"}, std::nullopt, std::nullopt},
        {WidgetKind::Board, {"full", "tasks", "notes"}, std::nullopt, std::nullopt},
        {WidgetKind::Music, {"bar", "card", "vinyl", "compact"}, std::nullopt, std::nullopt},
        {WidgetKind::Weather, {}, std::nullopt, std::nullopt},
        {WidgetKind::Image, {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string kind(rawValue(c.kind));
        EXPECT_EQ(TileGrid::homeStyles(c.kind), c.home) << kind;
        for (auto [screen, look] : {std::pair{WidgetScreen::Home, c.homeStarter}, std::pair{WidgetScreen::Widgets, c.widgetsStarter}}) {
            std::string where = kind + " on " + std::string(rawValue(screen));
            WidgetSpot s = TileGrid::starter(c.kind, screen);
            WidgetSpot want(c.kind, 0.06, 0.08);
            // Options are made only where a look is expected, so the comparison below also catches
            // a starter that sets a style nobody asked for.
            if (look) {
                want.options = WidgetOptions{};
                want.options->style = look;
            }
            EXPECT_EQ(s, want) << where;
            // Whatever Home hands out as a new widget must be something Home shows. That is why
            // its clock starts as "date" when the plain one is kept off that screen.
            EXPECT_FALSE(TileGrid::hiddenOnHome(s) && screen == WidgetScreen::Home) << where << " starts hidden";
        }
    }
    // Run over the full list of kinds, so a newly added kind is held to the same bare defaults: no
    // box, no card, no style of its own.
    for (WidgetKind kind : allWidgetKinds()) {
        WidgetSpot s = TileGrid::starter(kind, WidgetScreen::Widgets);
        EXPECT_EQ(s.align, "leading");
        EXPECT_EQ(s.size, 1);
        EXPECT_FALSE(s.w || s.h || s.card || s.style);
        EXPECT_EQ(s.show, SceneWhere::Both);
    }
}

TEST(WidgetGridReflow, KeepsEachWidgetsEdgeAndBandOnAnotherPage)
{
    struct Case {
        const char* what;
        const char* align;
        double left, top;  // on the 1440 × 900 page, box 304 × 144
        double wantLeft, wantTop;  // on 1920 × 1080 (row lines at 28 + 80k)
    };
    // Trailing: the box ends at 1128 + 304 = 1432, 8 from the right, so on 1920 it starts at 1912
    // - 304 = 1608. Bottom band: 738 + 144 leaves 18 below, the old margin, which becomes the new
    // margin of 28 and a top of 908. Middle band: the box's centre is 40 above the page's, so it
    // goes to 540 - 40 = 500 and the top to 428.
    std::vector<Case> cases{
        {"trailing keeps its distance from the right edge; the top band keeps its top", "trailing", 1128, 18, 1608, 28},
        {"the bottom band keeps its distance from the bottom", "leading", 8, 738, 8, 908},
        {"the middle band keeps its offset from the middle", "leading", 8, 338, 8, 428},
        {"center keeps its offset from the page's middle", "center", 568, 18, 808, 28},
    };
    for (const Case& c : cases) {
        WidgetSpot s = spot(WidgetKind::Time);
        s.w = 304;
        s.h = 144;
        s.align = c.align;
        // Turns the left edge from the table into the point that x stands for. The same shift is
        // taken off again after the move, so the table can be written in left edges throughout.
        double shift = s.align == "trailing" ? 304 : s.align == "center" ? 152 : 0;
        s.x = (c.left + shift) / 1440;
        s.y = c.top / 900;
        WidgetSpot out = WidgetGrid::adapted(s, {1440, 900}, {1920, 1080});
        double outShift = out.align == "trailing" ? 304 : out.align == "center" ? 152 : 0;
        EXPECT_NEAR(out.x * 1920 - outShift, c.wantLeft, 1e-9) << c.what;
        EXPECT_NEAR(out.y * 1080, c.wantTop, 1e-9) << c.what;
        EXPECT_EQ(out.align, c.align) << c.what;
    }
    WidgetSpot s = spot(WidgetKind::Time);
    // Half a point of difference counts as the same page, and a page without width or an unknown
    // former page leaves spots alone. Otherwise they would drift or be divided by zero.
    EXPECT_EQ(WidgetGrid::adapted(s, {1440, 900}, {1440, 900.5}), s);
    EXPECT_EQ(WidgetGrid::adapted(s, {0, 900}, {1920, 1080}), s);
    std::vector<WidgetSpot> list{s, s};
    EXPECT_EQ(WidgetGrid::adapted(list, std::nullopt, {1920, 1080}), list);
}

TEST(WidgetNaturalSize, ByKindAndLook)
{
    // Builds a spot whose options hold just what the given function sets, so each case names only
    // the fields that matter to it.
    auto with = [](WidgetKind kind, auto set) {
        WidgetSpot s(kind, 0, 0);
        s.options = WidgetOptions{};
        set(*s.options);
        return s;
    };
    struct Case {
        const char* what;
        WidgetSpot spot;
        Size want;
    };
    // The world heights fit 30 plus 44 a row: five zones are held to four rows (206), an empty
    // list still takes one (74), and a missing list counts as two (118). Rotating text needs room
    // for one line, 74, whereas four lines shown together take 176.
    std::vector<Case> cases{
        {"world with five zones counts four rows", with(WidgetKind::Time, [](WidgetOptions& o) {
             o.style = "world";
             o.zones = std::vector<std::string>{"a", "b", "c", "d", "e"};
         }), {300, 206}},
        {"world with an empty list", with(WidgetKind::Time, [](WidgetOptions& o) {
             o.style = "world";
             o.zones = std::vector<std::string>{};
         }), {300, 74}},
        {"world without a list", with(WidgetKind::Time, [](WidgetOptions& o) { o.style = "world"; }), {300, 118}},
        {"meetings without options: next", WidgetSpot(WidgetKind::Meetings, 0, 0), {300, 100}},
        {"time without options: clock", WidgetSpot(WidgetKind::Time, 0, 0), {300, 80}},
        {"rotating text", with(WidgetKind::Text, [](WidgetOptions& o) {
             o.lines = std::vector<std::string>{"a", "b", "c", "d"};
             o.rotate = 6;
         }), {340, 74}},
        {"text lines shown together", with(WidgetKind::Text, [](WidgetOptions& o) {
             o.lines = std::vector<std::string>{"a", "b", "c", "d"};
             o.rotate = 0;
         }), {340, 176}},
        {"system with an empty metric list", with(WidgetKind::System, [](WidgetOptions& o) { o.metrics = std::vector<std::string>{}; }), {260, 72}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WidgetView::natural(c.spot), c.want) << c.what;
    EXPECT_FALSE(WidgetView::topAligned(WidgetSpot(WidgetKind::Meetings, 0, 0)));
    EXPECT_TRUE(WidgetView::topAligned(WidgetSpot(WidgetKind::Time, std::string("month"), 0, 0)));
}

TEST(WidgetGridLook, TheUsersFieldsReplaceTheThemes)
{
    OverlayTheme theme = OverlayTheme::named("midnight");
    theme.scene = Scene{};
    WidgetStyle themes;
    themes.card = WidgetCard::Solid;
    themes.radius = 8;
    themes.accent = "text";
    theme.scene->widgetStyle = themes;
    // Without a user's style the theme's comes through whole. With one, only the fields it sets
    // are replaced: the green accent wins while the theme's card and radius stay.
    EXPECT_EQ(WidgetGrid::look(theme, std::nullopt), themes);
    WidgetStyle mine;
    mine.accent = "#00ff00";
    WidgetStyle want = themes;
    want.accent = "#00ff00";
    EXPECT_EQ(WidgetGrid::look(theme, mine), want);
    // With the scene gone there is nothing underneath, so the user's style is the whole result.
    theme.scene.reset();
    EXPECT_EQ(WidgetGrid::look(theme, mine), mine);
}

} // namespace
} // namespace ovra
