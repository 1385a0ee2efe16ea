// The theme actions, the undo line and the layout handles off screen, in a light and a dark page
// theme, and what their clicks and drags write.
#include "AppearancePageTesting.h"
#include "support/AccessibilityTree.h"

#include "kit/OvraPicker.h"
#include "menu/AppearanceUI.h"
#include "menu/MenuNavigation.h"
#include "platform/Clipboard.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "theme-editing/AppearanceView.h"
#include "theme-editing/GridPickers.h"
#include "theme-editing/InlineColorPicker.h"
#include "theme-editing/LayoutHandles.h"
#include "theme-editing/ThemeActions.h"
#include "theme-editing/ThemeTrash.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "themes/ThemeLibrary.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ColorScheme.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace ovra {
namespace {

namespace thumbs = ThemeThumbnails;
using testing::has;
using testing::Look;
using testing::looks;

// Draws the customize panel, the dock, the layout handles and the pickers off screen, clicks or
// drags on them and checks what was written. Buttons are found by label in the accessibility tree
// through this lookup, while drags and grid clicks use points worked out from the layout. Between
// an event and its check the host is settled, so the view and the stored values have caught up.
// The result points into the list passed in, so that list has to outlive it.
const AccessibilityElement* find(const std::vector<AccessibilityElement>& elements, const std::string& label)
{
    return ovra::testing::findHolding(elements, label);
}

class ThemeActionsViewsTest : public testing::AppearancePageTest {
protected:
    void TearDown() override
    {
        // The trash outlives the test, so a deletion still pending is ended before the base class
        // undoes its set-up.
        ThemeTrash::shared()->finish();
        AppearancePageTest::TearDown();
    }
    // Presses and releases in the middle of the element's frame, then settles the host so that the
    // next look at the tree sees the result. An ASSERT leaves only the function it stands in: with
    // a missing label the test fails, but its body carries on after this call.
    void click(ViewHost& h, const std::string& label)
    {
        // Kept in a local because the element found below is a pointer into this list; a temporary
        // would be gone before its frame is read.
        const std::vector<AccessibilityElement> tree = h.accessibilityTree();
        const AccessibilityElement* e = find(tree, label);
        ASSERT_TRUE(e) << label;
        Point at{e->frame.x + e->frame.width / 2, e->frame.y + e->frame.height / 2};
        h.handle({.type = WindowEvent::Type::PointerDown, .position = at, .button = 1});
        h.handle({.type = WindowEvent::Type::PointerUp, .position = at, .button = 1});
        settle(h);
    }

    FakeClipboard clipboard;
};

TEST_F(ThemeActionsViewsTest, TheActionsForEachTier)
{
    std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
    struct Row {
        std::string id;
        std::string name;
        bool userRows;
    };
    // Only a stored user theme gets Export, Delete theme and Link. The two shipped tiers offer
    // just what works without owning the theme, such as a copy or an import.
    const Row rows[] = {{"synthwave", "designed", false}, {"ink", "minimal", false}, {mine, "user", true}};
    for (const Look& look : looks)
        for (const Row& row : rows) {
            AppearanceView::setThemeID(row.id);
            // The page is opened on the Designed tier for each row, so the differences between the
            // rows come from the chosen theme's id and not from the tier shown.
            auto h = host(page(look, ThemeTier::Designed).customizePanel(), {360, 900}, look.scheme);
            auto shown = labels(*h);
            EXPECT_TRUE(has(shown, "Make a copy") && has(shown, "Import")) << row.name;
            EXPECT_EQ(has(shown, "Export"), row.userRows) << row.name;
            EXPECT_EQ(has(shown, "Delete theme"), row.userRows) << row.name;
            EXPECT_EQ(has(shown, "Link"), row.userRows) << row.name;
            EXPECT_FALSE(has(shown, "Match colours")) << "no picture: " << row.name;
            EXPECT_TRUE(h->writePng(testing::appearanceRender("actions-" + row.name + "-" + look.name), 1));
        }
}

TEST_F(ThemeActionsViewsTest, MakeACopySelectsItAndDeleteOffersUndo)
{
    AppearanceView::setThemeID("midnight");
    AppearanceView view = page(looks[1], ThemeTier::Minimal);
    auto panel = host(view.customizePanel(), {360, 900}, ColorScheme::Dark);
    click(*panel, "Make a copy");
    // The copy is chosen as soon as it is made, so the chosen id is the copy's, and the Delete
    // below acts on the copy rather than on Midnight.
    std::string copy = AppearanceView::themeID();
    ASSERT_EQ(copy.rfind("my-", 0), 0u);
    EXPECT_EQ(OverlayTheme::named(copy).name, "Midnight");

    click(*panel, "Link");
    EXPECT_TRUE(has(labels(*panel), "Copied"));
    click(*panel, "Delete theme");
    EXPECT_EQ(AppearanceView::themeID(), "midnight") << "the only user theme gives way to Midnight";
    ASSERT_TRUE(ThemeTrash::shared()->last.get());

    for (const Look& look : looks) {
        AppearanceView dock = page(look, ThemeTier::Minimal);
        auto h = host(dock.dock(1800), {1800, 340}, look.scheme);
        EXPECT_TRUE(has(labels(*h), "Deleted \u201CMidnight\u201D")) << look.name;
        EXPECT_TRUE(h->writePng(testing::appearanceRender(std::string("dock-undo-") + look.name), 1));
        // look is a reference into looks, so comparing addresses tells which entry this is. Undo
        // ends the pending deletion, so it is clicked in this entry only; a dock drawn afterwards
        // would have no undo line to show.
        if (&look == &looks[1]) {
            click(*h, "Undo");
            EXPECT_EQ(AppearanceView::themeID(), copy) << "the deleted active theme is active again";
            // The dock was opened on the Minimal tier, so Undo has to move the row as well as
            // bring the theme back.
            EXPECT_EQ(dock.state->tier.get(), ThemeTier::Custom) << "the row shows Mine";
            EXPECT_FALSE(has(labels(*h), "Deleted"));
        }
    }
}

// How many pixels of two renders of one size differ clearly.
int differing(const Image& a, const Image& b)
{
    int count = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            Color p = a.pixel(x, y), q = b.pixel(x, y);
            // Adds up the differences of the three channels. A total of 0.06 is about 15 steps of
            // 255, so slight rounding differences don't count. The comparison yields 0 or 1, which
            // is what gets added.
            count += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue) > 0.06;
        }
    return count;
}

// How many pixels stand out fully from the page: near black on a light page, near white on a dark
// one (the selected segment and the prominent buttons, the undo line's Undo among them).
int boldPixels(const Image& image, ColorScheme scheme)
{
    int count = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            Color p = image.pixel(x, y);
            // A plain mean keeps strong colours out of both counts: pure red gives 0.33, which is
            // neither below 0.15 nor above 0.9.
            double light = (p.red + p.green + p.blue) / 3;
            count += scheme == ColorScheme::Dark ? light > 0.9 : light < 0.15;
        }
    return count;
}

// A deletion brings the undo line in over the dock's 0.2 s ease-out: 50 ms in, its Undo button is
// still fading in while the dock grows; by half a second the dock stands as it stays.
TEST_F(ThemeActionsViewsTest, TheUndoLineComesInOverTheDocksEaseOut)
{
    for (const Look& look : looks) {
        std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
        AppearanceView::setThemeID(mine);
        AppearanceView dock = page(look, ThemeTier::Custom);
        auto h = host(dock.dock(1800), {1800, 340}, look.scheme);
        // Read before the removal, so the times below count from no later than the start of the
        // animation.
        double t0 = mediaTime();
        ThemeTrash::shared()->remove(mine);
        // Lets the host take in the removal before the first timed render.
        h->update();
        // An ease-out is quickest at its start, so a quarter of the way through the time the
        // button may already be well on its way. boldPixels counts only nearly full black or
        // white, though, so a half-faded button still adds little.
        Image early = h->renderImage(1, t0 + 0.05);
        Image late = h->renderImage(1, t0 + 0.5);
        // Far beyond the 0.2 s, so this is the dock at rest, which the render at half a second has
        // to match.
        Image settled = h->renderImage(1, t0 + 3);
        EXPECT_TRUE(early.writePng(testing::appearanceRender(std::string("dock-undo-easing-") + look.name)));
        // The Undo pill is some 1,500 pixels.
        EXPECT_LT(boldPixels(early, look.scheme), boldPixels(late, look.scheme) - 600)
            << look.name << ": the undo line is still fading in at 50 ms";
        EXPECT_EQ(differing(late, settled), 0) << look.name << ": the ease-out is over by half a second";
        // Ends this look's deletion, so the next look starts without an undo line and can watch
        // its own come in.
        ThemeTrash::shared()->finish();
    }
}

TEST_F(ThemeActionsViewsTest, AHandleDragWritesOnceOnRelease)
{
    ThemeStyle grid;
    grid.layout = ThemeLayout::Grid;
    int writes = 0;
    auto stored = std::make_shared<ThemeStyle>(grid);
    // Both functions hold the same shared style, so the test sees what the handles write. Counting
    // in the setter catches each write, even one that stores an unchanged value.
    Binding<ThemeStyle> style([stored] { return *stored; },
                              [stored, &writes](ThemeStyle s) {
                                  *stored = std::move(s);
                                  ++writes;
                              });
    for (const Look& look : looks) {
        // The binding is shared by the looks, so the count and the style have to start afresh for
        // each of them.
        writes = 0;
        *stored = grid;
        LayoutHandles handles{.style = style, .theme = OverlayTheme::named(look.pageTheme)};
        auto h = host(handles.body(), {960, 640}, look.scheme);
        // The countdown block's handle stands at (12, 4.5) of the grid: (480, 180).
        h->handle({.type = WindowEvent::Type::PointerDown, .position = {480, 180}, .button = 1});
        // The grid's 24 columns and 16 rows over 960 × 640 make steps of 40 pixels both ways. The
        // second move ends 180 pixels left of the press and 240 below it, which is 4.5 columns
        // back and 6 rows down.
        h->handle({.type = WindowEvent::Type::PointerMove, .position = {500, 200}, .button = 1});
        h->handle({.type = WindowEvent::Type::PointerMove, .position = {300, 420}, .button = 1});
        settle(*h);
        // The host was settled just before, so a write that was merely put off would have been
        // counted by now.
        EXPECT_EQ(writes, 0) << "nothing is written while dragging";
        EXPECT_TRUE(h->writePng(testing::appearanceRender(std::string("handles-mid-drag-") + look.name), 1));
        h->handle({.type = WindowEvent::Type::PointerUp, .position = {300, 420}, .button = 1});
        settle(*h);
        EXPECT_EQ(writes, 1) << look.name;
        // The test left this optional unset, so it is the drag that fills it. The first block is
        // the countdown's, and it goes from (12, 4.5) to (12 − 4.5, 4.5 + 6) = (7.5, 10.5).
        ASSERT_TRUE(stored->grid);
        EXPECT_EQ(stored->grid->blocks[0].col, 7.5);  // 300 / 960 × 24
        EXPECT_EQ(stored->grid->blocks[0].row, 10.5); // 420 / 640 × 16
    }
}

TEST_F(ThemeActionsViewsTest, AnOpenColourPickerWritesWhatItIsClickedTo)
{
    for (const Look& look : looks) {
        auto stored = std::make_shared<std::string>("#FF453A");
        Binding<std::string> hex([stored] { return *stored; }, [stored](std::string v) { *stored = std::move(v); });
        InlineColorPicker picker{.theme = OverlayTheme::named(look.pageTheme), .hex = hex};
        // A body 320 wide with 20 of padding on each side fills the 360 of the window, so its
        // corner is at (20, 20). The click is counted from there: 20 + 10 + 12 = 42 across and 20
        // + 10 + 11 = 41 down.
        auto h = host(picker.body().frame(320, std::nullopt).padding(20), {360, 320}, look.scheme);
        EXPECT_TRUE(h->writePng(testing::appearanceRender(std::string("colour-picker-") + look.name), 2));
        // The first swatch (white) sits at the grid's top leading corner.
        h->handle({.type = WindowEvent::Type::PointerDown, .position = {20 + 10 + 12, 20 + 10 + 11}, .button = 1});
        h->handle({.type = WindowEvent::Type::PointerUp, .position = {20 + 10 + 12, 20 + 10 + 11}, .button = 1});
        settle(*h);
        // The binding began at "#FF453A", so white can have come only from the click.
        EXPECT_EQ(*stored, "#FFFFFF") << look.name;
    }
}

TEST_F(ThemeActionsViewsTest, BothGridPickersWriteWhereTheyAreClicked)
{
    for (const Look& look : looks) {
        // Each starting value differs from the one clicked below (12 and 6, 8 and 4, Center and
        // TopTrailing), so no check can pass without a write.
        auto col = std::make_shared<double>(12), row = std::make_shared<double>(8);
        auto anchor = std::make_shared<GridAnchor>(GridAnchor::Center);
        OverlayTheme theme = OverlayTheme::named(look.pageTheme);
        GridPointPicker point{.theme = theme,
                              .col = Binding<double>([col] { return *col; }, [col](double v) { *col = v; }),
                              .row = Binding<double>([row] { return *row; }, [row](double v) { *row = v; }),
                              .anchor = GridAnchor::Bottom};
        AnchorPicker anchors{.theme = theme,
                             .anchor = Binding<GridAnchor>([anchor] { return *anchor; },
                                                           [anchor](GridAnchor a) { *anchor = a; })};
        // Leading alignment and 20 of padding put the point picker's corner at (20, 20), whatever
        // the width of the anchor picker under it. A click 60 across and 40 down is then a quarter
        // of 240 × 160: 24 / 4 = 6 and 16 / 4 = 4.
        auto h = host(VStack(Spacing(12), HAlign::Leading, {point.body(), anchors.body()}).padding(20), {320, 260},
                      look.scheme);
        EXPECT_TRUE(h->writePng(testing::appearanceRender(std::string("grid-pickers-") + look.name), 2));
        // A plain click at a quarter of the width and the height: column 6, row 4.
        h->handle({.type = WindowEvent::Type::PointerDown, .position = {20 + 60, 20 + 40}, .button = 1});
        h->handle({.type = WindowEvent::Type::PointerUp, .position = {20 + 60, 20 + 40}, .button = 1});
        settle(*h);
        EXPECT_EQ(*col, 6) << look.name;
        EXPECT_EQ(*row, 4) << look.name;
        // The anchors are reached by their spoken label, which says right where the enum says
        // trailing.
        click(*h, "Top right");
        EXPECT_EQ(*anchor, GridAnchor::TopTrailing) << look.name;
    }
}

TEST_F(ThemeActionsViewsTest, AUserTilesMenu)
{
    std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
    AppearanceView view = page(looks[0], ThemeTier::Custom);
    auto rows = AppearanceView::tileMenu(OverlayTheme::named(mine), view.state);
    // The order matters as well as the number, because the actions below are picked by index.
    ASSERT_EQ(rows.size(), 5u);
    std::vector<std::string> titles;
    for (const auto& r : rows)
        titles.push_back(r.row.title);
    EXPECT_EQ(titles[0], "Make a copy");
    EXPECT_EQ(titles[1], "Export…");
    EXPECT_EQ(titles[2], "Copy link");
    EXPECT_EQ(titles[4], "Delete");
    EXPECT_TRUE(rows[4].row.destructive);
    // Gives the link action something to clear. The theme has no picture, so copyLink returns no
    // notice and the error ends up empty.
    view.state->error.set("an earlier message");
    rows[2].row.action();
    EXPECT_FALSE(view.state->error.get()) << "a link without a notice clears the message";
    // The theme being copied is itself stored as "Mine", so that name is taken and the copy
    // becomes "Mine 2". The copy is also chosen at once.
    rows[0].row.action();
    EXPECT_EQ(OverlayTheme::named(AppearanceView::themeID()).name, "Mine 2");
    // The rows belong to the theme they were built for, so Delete takes "Mine" even though its
    // copy is now the chosen one.
    rows[4].row.action();
    EXPECT_TRUE(ThemeTrash::shared()->last.get());
    EXPECT_EQ(ThemeTrash::shared()->last.get()->theme.id, mine);
}

} // namespace
} // namespace ovra
