/*
 * Runs the whole editor view in a ViewHost and feeds it pointer and key events, so hit testing,
 * hover and gestures take part, then checks the board, the undo history and the shared edit state.
 * Each event is followed by an update of the host, so the next one meets the views as they then
 * stand. Time moves only through the virtual loop, in settle() and drag(). Some tests also write a
 * picture of the page in mid gesture, which has to succeed but is not compared with anything.
 */
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/WindowBackend.h"
#include "ui/views/KeyPress.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widget-editor/HomeWidgetEditor.h"
#include "widget-editor/WidgetEditSession.h"
#include "widget-editor/WidgetGallery.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Type = WindowEvent::Type;

// The directory comes from the environment variable if it is set, or else lies in the system's
// temporary directory. It is made on demand, and one that exists already is fine.
std::string out(const std::string& name)
{
    const char* chosen = std::getenv("OVRA_EDITOR_RENDERS");
    std::string dir = chosen ? chosen : (std::filesystem::temp_directory_path() / "ovra-editor-renders").string();
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
}

WidgetSpot boxed(WidgetKind kind, std::optional<std::string> look, double x, double y, double w, double h)
{
    WidgetSpot s(kind, std::move(look), x, y);
    s.w = w;
    s.h = h;
    return s;
}

// The canvas alone over a plain page of the Widgets board, driven by pointer events as a window
// would hand them over.
class CanvasPointer : public ::testing::Test {
protected:
    // The settings are filled before the store reads them, and the host comes last because its
    // views need the session.
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // The clock is pinned to the loop's first moment and settle() does not move it, so the
        // time widget has a fixed time to show however long a test runs.
        OvraClock::override = loop.now();
        Settings::standard().removePersistentDomain();
        MyWidgets::Stored r;
        // Boxes on whole tiles, placed on the grid: 304 × 144 at (88, 98).
        r.boards["widgets"] = {boxed(WidgetKind::Time, std::string("date"), 88.0 / 1440, 98.0 / 900, 304, 144),
                               boxed(WidgetKind::System, std::nullopt, 808.0 / 1440, 98.0 / 900, 304, 224)};
        r.pages = std::map<std::string, Size>{{"widgets", page}, {"home", page}};
        Settings::standard().setData(MyWidgets::key, r.encode());
        store.emplace(Settings::standard());
        session = std::make_shared<WidgetEditSession>(theme, shared, WidgetScreen::Widgets,
                                                      WidgetEditSession::Services{&*store, [] {}});
        HomeWidgetEditor editor{session, shared->homeSizes, shared->pageSizes, false, {}, [this] { ++dones; },
                                [this] { return buttons; }};
        // Dark text gets a light ground and light text a dark one, so the widgets can be read in
        // the pictures.
        Color ground = luminance(theme.text) < 0.5 ? Color::hex(0xECEFF4) : Color::hex(0x1B2033);
        host.emplace([editor, ground] { return ZStack({Rectangle(ground), editor.body()}); }, page);
        settle(1);
    }
    // The host goes before the session its views use, and the main loop is unset last.
    void TearDown() override
    {
        host.reset();
        session.reset();
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    // Goes in steps of 50 ms with an update after each, so that timers and animations pass through
    // their stages instead of jumping to the end. A time between two steps is rounded up.
    void settle(double seconds)
    {
        for (double t = 0; t < seconds; t += 0.05) {
            loop.advance(50ms);
            host->update();
        }
    }
    // No time passes here. A test that needs some between two events has to advance the loop
    // itself.
    void send(Type type, Point p, unsigned modifiers = 0, int key = 0)
    {
        WindowEvent e{type, p, {}, 1, key, {}, modifiers};
        host->handle(e);
        host->update();
    }
    // Down, moves in steps of 10 ms, and up.
    void drag(Point from, Point to, int steps = 12, bool release = true)
    {
        // The pointer arrives before it is pressed, as with a real mouse, so hover is up to date
        // at the press.
        send(Type::PointerMove, from);
        send(Type::PointerDown, from);
        for (int i = 1; i <= steps; ++i) {
            loop.advance(10ms);
            // The fraction ends at exactly 1, so the last move is at the target. From x 240 to 400
            // in 12 steps, a step is about 13.3 points.
            double f = double(i) / steps;
            send(Type::PointerMove, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        // Without a release the button stays down, and the caller can look at the drag before
        // sending the PointerUp.
        if (release)
            send(Type::PointerUp, to);
    }
    const std::vector<WidgetSpot>& board() const { return session->boards().at(WidgetScreen::Widgets); }

    VirtualLoop loop;
    Size page{1440, 900};
    OverlayTheme theme = OverlayTheme::named("midnight");
    std::optional<MyWidgets> store;
    std::shared_ptr<WidgetEditState> shared = std::make_shared<WidgetEditState>();
    std::shared_ptr<WidgetEditSession> session;
    std::optional<ViewHost> host;
    unsigned buttons = 0;
    int dones = 0;
};

TEST_F(CanvasPointer, DraggingAnOutlineMovesTheWidgetByWholeGridSteps)
{
    // The middle of the first box: 88 + 304 / 2 = 240 and 98 + 144 / 2 = 170.
    send(Type::PointerMove, {240, 170});
    ASSERT_TRUE(host->writePng(out("hover"), 1));
    drag({240, 170}, {242, 170});
    EXPECT_TRUE(session->history().empty()) << "2 points start no move";
    EXPECT_EQ(session->selected.get(), 0) << "they make a click, which selects";

    drag({240, 170}, {400, 330}, 12, false);
    EXPECT_EQ(shared->lifted.get(), (WidgetEditState::Lifted{WidgetScreen::Widgets, 0}));
    settle(0.2);
    ASSERT_TRUE(host->writePng(out("drag"), 1));
    send(Type::PointerUp, {400, 330});
    settle(0.5);
    ASSERT_EQ(session->history().size(), 1u);
    // The way of 160 is two grid steps of 80 on both axes. The spot is stored as a fraction of the
    // page, hence the tolerance after scaling it back.
    EXPECT_NEAR(board()[0].x * page.width, 88 + 160, 0.5);
    EXPECT_NEAR(board()[0].y * page.height, 98 + 160, 0.5);
    EXPECT_FALSE(shared->lifted.get());

    send(Type::KeyDown, {}, keys::Control, 'Z');
    EXPECT_TRUE(session->history().empty()) << "Ctrl+Z undoes";
    send(Type::KeyDown, {}, keys::Control | keys::Shift, 'Z');
    EXPECT_EQ(session->history().size(), 1u) << "Ctrl+Shift+Z redoes";
}

TEST_F(CanvasPointer, AMoveRebuildsOnlyWhatMovesWithThePointer)
{
    drag({240, 170}, {400, 330}, 12, false);
    // Lets the lift finish first, so that its own rebuilding is not counted below.
    settle(0.6);
    // Small moves within one grid step: the guides, the page switch, the lifted
    // copy's contents and the landing mark stay as they were built.
    std::uint64_t before = host->counters().nodesBuilt;
    // The way grows from 160 to at most 190. The landing place would change only from 200, halfway
    // to the next step, so it stays the same throughout.
    for (int i = 1; i <= 10; ++i) {
        loop.advance(16ms);
        send(Type::PointerMove, {400.0 + 3 * i, 330});
    }
    std::uint64_t within = host->counters().nodesBuilt - before;
    // nodesBuilt is a running total, so the limit is for the ten moves together: 1200 nodes.
    EXPECT_LE(within, 10u * 120) << "about 90 a move: the handles and the lifted copy's frame";
    send(Type::PointerUp, {430, 330});
    settle(0.5);
}

TEST_F(CanvasPointer, TheResizeDotSizesTheWidgetInWholeTiles)
{
    // The dot sits 2 points out from the box's bottom-right corner (392, 242).
    send(Type::PointerMove, {300, 200});
    send(Type::PointerMove, {394, 244});
    EXPECT_EQ(host->cursor(), CursorShape::Crosshair);
    drag({394, 244}, {480, 290}, 12, false);
    settle(1);
    ASSERT_TRUE(host->writePng(out("resizing"), 1));
    send(Type::PointerUp, {480, 290});
    // The dot moved by (86, 46). The width 304 + 86 = 390 is nearest to 384, five tiles, and the
    // height 144 + 46 = 190 is nearest to 224, three tiles.
    EXPECT_EQ(board()[0].w, 384);
    EXPECT_EQ(board()[0].h, 224);
    EXPECT_EQ(session->history().size(), 1u);
}

TEST_F(CanvasPointer, DroppingOnTheGalleryRemovesAndTilesAddByClickAndByDrag)
{
    // A placed widget let go over the gallery goes.
    drag({240, 170}, {700, page.height - 60}, 12, false);
    settle(0.1);
    ASSERT_TRUE(host->writePng(out("over-gallery"), 1));
    send(Type::PointerUp, {700, page.height - 60});
    // The removal comes a little after the release, so the board is read only once this has
    // passed.
    settle(0.4);
    ASSERT_EQ(board().size(), 1u);
    EXPECT_EQ(board()[0].kind, WidgetKind::System);

    double top = WidgetGallery::top(page);
    // The second tile of the first group: the time.
    Point tile{540, top + 130};
    send(Type::PointerMove, tile);
    send(Type::PointerDown, tile);
    loop.advance(50ms);
    send(Type::PointerUp, tile);
    ASSERT_EQ(board().size(), 2u);
    EXPECT_EQ(board().back().kind, WidgetKind::Time);

    // The same tile again, now dragged out to y 480, well above the panel.
    drag(tile, {700, 480}, 12, false);
    settle(0.1);
    ASSERT_TRUE(host->writePng(out("ghost"), 1));
    send(Type::PointerUp, {700, 480});
    ASSERT_EQ(board().size(), 3u);
    EXPECT_EQ(board().back().kind, WidgetKind::Time);
    // The removal, the added click and the added drag are one step each.
    EXPECT_EQ(session->history().size(), 3u);
}

TEST_F(CanvasPointer, ABackgroundClickEndsEditingAndTheGalleryTakesItsOwnClicks)
{
    send(Type::PointerMove, {700, WidgetGallery::top(page) + 200});
    send(Type::PointerDown, {700, WidgetGallery::top(page) + 200});
    send(Type::PointerUp, {700, WidgetGallery::top(page) + 200});
    EXPECT_EQ(dones, 0) << "a click on the panel does not reach the page";
    // This point is clear of both boxes, which end at y 242 and 322. Nothing is selected, so there
    // is no deselection first and one click is enough.
    send(Type::PointerDown, {700, 500});
    send(Type::PointerUp, {700, 500});
    EXPECT_EQ(dones, 1);
}

} // namespace
} // namespace ovra
