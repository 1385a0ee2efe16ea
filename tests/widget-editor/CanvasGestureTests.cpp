/*
 * Drives the editor's Canvas by direct calls, without views or a window, and checks the board, the
 * undo history and the edit state it shares with the live page. A gesture comes in either as
 * move() then letGo(), or as presses set on the session, and its delayed effects run only when
 * wait() moves the virtual loop on. Tests with a table of cases call SetUp again for each row, so
 * that a row starts with a new store, session and canvas. The loop is the main loop from before
 * these are built until after they are dropped.
 */
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "widget-editor/GalleryTile.h"
#include "widget-editor/HomeWidgetEditor.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using Screen = WidgetScreen;
using Canvas = HomeWidgetEditor::Canvas;

// Sets w and h outright, so the widget has a chosen size. Both are optional: resetSize leaves them
// unset, which means no chosen size.
WidgetSpot boxed(WidgetKind kind, double x, double y, double w = 224, double h = 144)
{
    WidgetSpot s(kind, x, y);
    s.w = w;
    s.h = h;
    return s;
}

// The canvas of the Widgets page (no home block to keep clear) on a 1440 × 900 page, three
// widgets apart from each other.
class CanvasGestures : public ::testing::Test {
protected:
    // Also called by tests between cases, so it replaces the store, the session and the canvas and
    // clears the settings. The loop, shared, buttons and dones carry over from case to case, so a
    // case has to leave them fit for the next one.
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        Settings::standard().removePersistentDomain();
        MyWidgets::Stored r;
        // Spots are fractions of the page: 0.1, 0.1 is (144, 90) on 1440 × 900. The order matters,
        // as the tests name widgets by index: Weather 0, System 1, Day 2.
        r.boards["widgets"] = {boxed(WidgetKind::Weather, 0.1, 0.1), boxed(WidgetKind::System, 0.5, 0.1),
                               boxed(WidgetKind::Day, 0.1, 0.5)};
        r.pages = std::map<std::string, Size>{{"widgets", page}, {"home", page}};
        Settings::standard().setData(MyWidgets::key, r.encode());
        // The board must be in the settings before the store is built on them, and the store
        // before the session, which keeps a pointer to it.
        store.emplace(Settings::standard());
        session = std::make_shared<WidgetEditSession>(OverlayTheme::named("midnight"), shared, Screen::Widgets,
                                                      WidgetEditSession::Services{&*store, [] {}});
        canvas = std::make_shared<Canvas>(session);
        HomeWidgetEditor editor;
        editor.session = session;
        // The callbacks capture the fixture and not a value, so a test can change buttons or read
        // dones after the canvas is bound.
        editor.pressedButtons = [this] { return buttons; };
        editor.done = [this] { ++dones; };
        canvas->bind(editor);
        canvas->setPage(page);
    }
    void TearDown() override
    {
        canvas.reset();
        session.reset();
        MainLoop::setMain(nullptr);
    }
    // Runs whatever falls due in this span of virtual time; no real time passes.
    void wait(double seconds) { loop.runFor(std::chrono::duration_cast<Duration>(Seconds(seconds))); }
    // t is the whole way from the start of the gesture, not the step since the last call. The
    // layout is taken anew each time, so it fits the board as it is now. The default pointer at y
    // 300 is far above the gallery.
    void move(int i, Size t, std::optional<Point> at = Point{400, 300})
    {
        canvas->moved(i, t, at, page, canvas->layout(page));
    }
    // Takes no pointer position, so whether the widget is over the gallery must be known from the
    // last move.
    void letGo(int i, Size t) { canvas->letGo(i, t, page, canvas->layout(page)); }
    const std::vector<WidgetSpot>& board() const { return session->boards().at(Screen::Widgets); }

    VirtualLoop loop;
    Size page{1440, 900};
    std::optional<MyWidgets> store;
    std::shared_ptr<WidgetEditState> shared = std::make_shared<WidgetEditState>();
    std::shared_ptr<WidgetEditSession> session;
    std::shared_ptr<Canvas> canvas;
    unsigned buttons = 0;
    int dones = 0;
};

TEST_F(CanvasGestures, AMoveLiftsTheWidgetAndALetGoCommitsItUnlessItBarelyMoved)
{
    struct Case {
        const char* what;
        Size translation;
        bool commits;
    };
    std::vector<Case> cases{
        {"two steps right", {160, 0}, true},
        {"away and back to (1, 1)", {1, 1}, true},
        {"half a point each way", {0.5, 0.5}, false},
    };
    for (const Case& c : cases) {
        // A fresh session empties the history, so the count below belongs to this case alone.
        SetUp();
        session->selected.set(1);
        // A copy, since board() returns a reference to the live board and would otherwise be
        // compared with itself.
        auto before = board();
        move(0, {40, 40});
        EXPECT_EQ(canvas->dragging, 0) << c.what;
        EXPECT_FALSE(session->selected.get()) << c.what << ": a move clears the selection";
        EXPECT_EQ(shared->lifted.get(), (WidgetEditState::Lifted{Screen::Widgets, 0})) << c.what;
        EXPECT_TRUE(canvas->target) << c.what << ": the landing mark shows";
        wait(0.01);
        EXPECT_TRUE(canvas->up) << c.what;
        letGo(0, c.translation);
        // The mark goes at once, while dragging and lifted last until the move has settled, which
        // the wait of 0.35 s covers.
        EXPECT_FALSE(canvas->target) << c.what;
        EXPECT_EQ(board() != before, c.commits) << c.what;
        EXPECT_EQ(session->history().size(), c.commits ? 1u : 0u) << c.what;
        wait(0.35);
        EXPECT_FALSE(canvas->dragging) << c.what << ": the settled move ends";
        EXPECT_FALSE(shared->lifted.get()) << c.what;
    }
}

TEST_F(CanvasGestures, LettingGoOverTheGalleryRemovesTheWidgetUnlessANewMoveStarts)
{
    // 900 − 250 + 122.1 − 12: the line lies at 760.1.
    EXPECT_NEAR(HomeWidgetEditor::galleryLine(page), 760.1, 1e-9);
    // The pointer is 0.1 above the line here and 0.1 below it in the next move, so the pair pins
    // down the side on which the gallery begins.
    move(0, {10, 600}, Point{300, 760.0});
    EXPECT_FALSE(canvas->overGallery);
    move(0, {10, 610}, Point{300, 760.2});
    EXPECT_TRUE(canvas->overGallery);
    EXPECT_FALSE(canvas->target) << "no landing mark over the gallery";
    letGo(0, {10, 610});
    EXPECT_TRUE(canvas->trashing);
    // Removal is delayed. It is done 0.2 s after the release, yet the second half of the test can
    // still cancel it after 0.1 s.
    wait(0.2);
    EXPECT_EQ(board().size(), 2u);
    EXPECT_EQ(session->history().size(), 1u);
    EXPECT_FALSE(canvas->dragging);

    // The first removal shifted the board to System, Day, so index 0 is System here and index 1 is
    // Day.
    move(0, {10, 610}, Point{300, 800});
    letGo(0, {10, 610});
    wait(0.1);
    move(1, {20, 0});
    wait(0.2);
    EXPECT_EQ(board().size(), 2u) << "the new move cancels the pending removal";
    EXPECT_EQ(canvas->dragging, 1);
}

TEST_F(CanvasGestures, AnUndoDuringAMoveNeverMovesOrRemovesAnotherWidget)
{
    session->remove(0);  // the board is now System, Day
    WidgetSpot day = board()[1];
    move(1, {160, 0});  // Day
    session->undo();  // Weather, System, Day: index 1 is System now
    WidgetSpot system = board()[1];
    // The index is still valid but names System now. The canvas has to notice that it is not the
    // widget it lifted, and change neither System nor Day, though Day is still on the board at
    // index 2.
    letGo(1, {160, 0});
    EXPECT_EQ(board()[1], system);
    EXPECT_EQ(board()[2], day);
    EXPECT_FALSE(canvas->dragging) << "the move ends uncommitted";

    move(1, {10, 610}, Point{300, 800});  // System over the gallery
    letGo(1, {10, 610});
    // None of these four calls runs the loop, so the removal is still pending while the indices
    // shift and come back.
    session->remove(0);  // System moves to index 0
    session->undo();
    session->remove(2);
    session->undo();
    // Index 1 holds System again, but the remove and undo came between: still the same identity.
    wait(0.2);
    EXPECT_EQ(board().size(), 2u) << "the widget let go over the gallery is removed";
    EXPECT_EQ(board()[0].kind, WidgetKind::Weather);
    EXPECT_EQ(board()[1].kind, WidgetKind::Day);

    // The board is Weather, Day here. The undo puts System back between them, so Day moves to
    // index 2, and the pending removal of index 1 must take neither.
    move(1, {10, 610}, Point{300, 800});  // Day over the gallery
    letGo(1, {10, 610});
    session->undo();  // System back at index 1
    wait(0.2);
    EXPECT_EQ(board().size(), 3u) << "the shifted widget is not removed";
}

TEST_F(CanvasGestures, TheReleaseWatchEndsAMoveWhoseReleaseWasLost)
{
    struct Case {
        const char* what;
        double heldFor;  // the button stays down this long after the last move
    };
    // The second case checks that the watch is still running after the pointer has rested for 1.7
    // s without a further move.
    std::vector<Case> cases{{"released at once", 0}, {"released after the pointer rested", 1.7}};
    for (const Case& c : cases) {
        SetUp();
        canvas->show();
        buttons = 1;
        // A press holds the index, the way moved, the pointer and whether it has ended. It starts
        // with no way and no pointer; the next one has moved 80 points, one grid step.
        session->press.set(WidgetEditSession::Press{0, {}, std::nullopt, false});
        session->press.set(WidgetEditSession::Press{0, {80, 0}, Point{300, 200}, false});
        ASSERT_EQ(canvas->dragging, 0) << c.what;
        wait(c.heldFor);
        EXPECT_EQ(canvas->dragging, 0) << c.what << ": held down, the move goes on";
        buttons = 0;  // the release never reaches the menu
        // The watch has this long to see that no button is down. It then has to clear the press
        // and commit the move by itself, as no ended press ever comes.
        wait(0.6);
        EXPECT_FALSE(session->press.get()) << c.what;
        EXPECT_EQ(session->history().size(), 1u) << c.what << ": the move is committed";
        wait(0.35);
        EXPECT_FALSE(canvas->dragging) << c.what;
        EXPECT_FALSE(shared->lifted.get()) << c.what << ": the live page draws the widget again";
    }
}

TEST_F(CanvasGestures, AShortPressFromTheLivePageSelectsALongerOneMoves)
{
    canvas->show();
    session->press.set(WidgetEditSession::Press{2, {}, std::nullopt, false});
    // (3, 2) is about 3.6 points long, under the limit of 4. The 6 points further down are over
    // it.
    session->press.set(WidgetEditSession::Press{2, {3, 2}, Point{200, 500}, false});
    EXPECT_FALSE(canvas->dragging) << "4 points or less start no move";
    session->press.set(WidgetEditSession::Press{2, {3, 2}, Point{200, 500}, true});
    EXPECT_EQ(session->selected.get(), 2);
    EXPECT_FALSE(session->press.get());
    EXPECT_TRUE(canvas->handlesShown);

    session->press.set(WidgetEditSession::Press{1, {}, std::nullopt, false});
    session->press.set(WidgetEditSession::Press{1, {6, 0}, Point{700, 120}, false});
    EXPECT_EQ(canvas->dragging, 1);
    session->press.set(WidgetEditSession::Press{1, {6, 0}, Point{700, 120}, true});
    EXPECT_EQ(session->history().size(), 1u);
}

// Widths that fit whole tiles are 80n − 16: 64, 144, 224, 304, 384 and so on up to 544 at seven
// tiles. A width of 64 + 300 = 364 gives 4.75 tiles, so 5, or 384. A height of 64 + 10 = 74 rounds
// to one tile and is raised to two, 144.
TEST_F(CanvasGestures, ResizingCountsWholeTilesWithinLimitsAndThePage)
{
    struct Case {
        const char* what;
        Rect start;
        Size translation;
        Size expected;
    };
    std::vector<Case> cases{
        {"rounded to tiles, at least the least count", {400, 300, 64, 64}, {300, 10}, {384, 144}},
        {"shrunk to the least count", {400, 300, 304, 224}, {-400, -400}, {144, 144}},
        {"at most the limit", {100, 100, 64, 64}, {2000, 2000}, {544, 544}},
        {"stopped by the page's right margin", {1200, 100, 144, 144}, {900, 0}, {224, 144}},
    };
    for (const Case& c : cases) {
        SetUp();
        session->change(std::nullopt, [](Scene& scene) {
            scene.widgets[0] = WidgetSpot(WidgetKind::Time, std::string("date"), 0.3, 0.3);
        });
        // Both calls count from the same start box, so the second replaces the first. They share
        // one undo step; the other of the two comes from the change() above.
        canvas->resized(0, {c.translation.width / 2, 0}, c.start, page);
        canvas->resized(0, c.translation, c.start, page);
        canvas->endResize();
        const WidgetSpot& s = board()[0];
        EXPECT_EQ(s.w, c.expected.width) << c.what;
        EXPECT_EQ(s.h, c.expected.height) << c.what;
        EXPECT_EQ(s.size, 1) << c.what;
        EXPECT_EQ(session->history().size(), 2u) << c.what << ": one gesture is one undo step";
    }
    canvas->resetSize(0);
    EXPECT_FALSE(board()[0].w);
    EXPECT_FALSE(board()[0].h);
}

TEST_F(CanvasGestures, GalleryDragsLandAboveThePanelOnly)
{
    // A placed widget may go down to 760.1, but a tile dragged out of the gallery is already
    // refused at 645.
    canvas->setGhost(GalleryGhost{WidgetKind::Text, {400, 645}});
    EXPECT_FALSE(canvas->target) << "y 645 lies within 8 points of the gallery";
    canvas->drop(WidgetKind::Text, {400, 645}, page);
    EXPECT_EQ(board().size(), 3u);
    canvas->setGhost(GalleryGhost{WidgetKind::Text, {700, 620}});
    EXPECT_TRUE(canvas->target);
    canvas->setGhost(std::nullopt);
    EXPECT_FALSE(canvas->target);
    // The ghost is gone by now, so drop() goes by the point it is given and makes its own check
    // against the gallery.
    canvas->drop(WidgetKind::Text, {700, 620}, page);
    ASSERT_EQ(board().size(), 4u);
    EXPECT_EQ(board().back().kind, WidgetKind::Text);
}

TEST_F(CanvasGestures, ABackgroundTapDeselectsFirstAndEndsEditingAfterAPause)
{
    session->selected.set(1);
    canvas->tappedBackground();
    EXPECT_FALSE(session->selected.get());
    EXPECT_EQ(dones, 0);
    wait(0.2);
    canvas->tappedBackground();
    EXPECT_EQ(dones, 0) << "within 0.4 s of the deselection";
    // This tap comes 0.5 s after the deselection but only 0.3 s after the tap before it, so a tap
    // that is ignored does not start the pause again.
    wait(0.3);
    canvas->tappedBackground();
    EXPECT_EQ(dones, 1);
}

TEST_F(CanvasGestures, SwitchingPagesEndsAMoveWithoutCommitting)
{
    move(0, {160, 0});
    // Nothing waits here: the move is dropped at once, without the settling that follows a
    // release.
    session->setScreen(Screen::Home);
    EXPECT_FALSE(canvas->dragging);
    EXPECT_FALSE(canvas->target);
    EXPECT_TRUE(session->history().empty());
}

TEST_F(CanvasGestures, TheGridAndTheTileScale)
{
    auto ys = HomeWidgetEditor::gridLines(900);
    ASSERT_GE(ys.size(), 3u);
    // 900 is 11 steps of 80 with 20 left over, and half of that is the first line at 10. 1440 is
    // exactly 18 steps, so its lines start at 0.
    EXPECT_EQ(ys[0], 10);
    EXPECT_EQ(ys[1], 90);
    auto xs = HomeWidgetEditor::gridLines(1440);
    EXPECT_EQ(xs.front(), 0);
    EXPECT_EQ(xs.back(), 1440) << "a line at the page's width is still drawn";

    struct Case {
        Size natural;
        double scale;
    };
    // The scale is the least of 160 / width, 104 / height and 0.55. For 220 × 110 the first two
    // are about 0.73 and 0.95, so 0.55 holds.
    for (Case c : {Case{{300, 80}, 160.0 / 300}, Case{{220, 110}, 0.55}, Case{{260, 250}, 104.0 / 250}})
        EXPECT_DOUBLE_EQ(GalleryTile::scale(c.natural), c.scale) << c.natural.width << " × " << c.natural.height;

    WidgetStyle glass;
    glass.card = WidgetCard::Glass;
    // A card that is not solid is shown as a solid one at opacity 0.1, while a style that is
    // already solid keeps its own opacity.
    EXPECT_EQ(GalleryTile::tileStyle(glass).card, WidgetCard::Solid);
    EXPECT_EQ(GalleryTile::tileStyle(glass).opacity, 0.1);
    EXPECT_EQ(GalleryTile::tileStyle({}).card, WidgetCard::Solid);
    WidgetStyle solid;
    solid.card = WidgetCard::Solid;
    solid.opacity = 0.4;
    EXPECT_EQ(GalleryTile::tileStyle(solid), solid);
    EXPECT_EQ(GalleryTile::tooltip(WidgetKind::Time, true), "That's the most widgets a page can have");
}

} // namespace
} // namespace ovra
