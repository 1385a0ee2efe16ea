/*
 * Checks the menu's widget editing from opening to saving, driven through the navigation object
 * that holds the session. Changes go to the session's board first and reach the shared widget
 * store when editing ends; an animated end puts that off until the fade is over. The tests read
 * the outcome back from the store, which is filled before each test with two home widgets and one
 * on the widgets board. Virtual time drives the delayed finish and the compass's animations.
 */
#include "menu/MenuCompass.h"
#include "menu/MenuNavigation.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Image.h"
#include "ui/Window.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using Phase = WidgetsLayer::Press::Phase;

WidgetSpot boxed(WidgetKind kind, double x, double y)
{
    WidgetSpot s(kind, x, y);
    s.w = 224;
    s.h = 144;
    return s;
}

class WidgetEditing : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        MyWidgets::Stored record;
        record.boards["home"] = {boxed(WidgetKind::Weather, 0.05, 0.1), boxed(WidgetKind::System, 0.05, 0.5)};
        record.boards["widgets"] = {boxed(WidgetKind::Music, 0.1, 0.1)};
        record.pages = std::map<std::string, Size>{{"home", {1440, 900}}, {"widgets", {1440, 900}}};
        MyWidgets::shared().save(record);
        nav = std::make_shared<MenuNavigation>(false, false, false);
    }
    void TearDown() override
    {
        nav.reset();
        MainLoop::setMain(nullptr);
    }

    // A board without an entry counts as zero, the same as an empty one.
    static std::size_t stored(const char* board)
    {
        const auto& boards = MyWidgets::shared().stored().boards;
        auto it = boards.find(board);
        return it == boards.end() ? 0 : it->second.size();
    }
    void wait(double seconds) { loop.runFor(std::chrono::duration_cast<Duration>(Seconds(seconds))); }

    VirtualLoop loop;
    OverlayTheme theme = OverlayTheme::named("midnight");
    std::shared_ptr<MenuNavigation> nav;
};

TEST_F(WidgetEditing, EditingOpensOnePageAndClosesTheOthers)
{
    nav->setShowingAppearance(true);
    nav->setShowingCalendar(true);
    nav->editWidgets(theme);
    ASSERT_TRUE(nav->widgetEdit());
    EXPECT_EQ(nav->widgetEdit()->screen(), WidgetScreen::Home);
    EXPECT_FALSE(nav->showingAppearance());
    EXPECT_FALSE(nav->showingCalendar());
    EXPECT_TRUE(nav->pager().editing());
    auto first = nav->widgetEdit();
    nav->editWidgets(theme, WidgetScreen::Widgets);
    EXPECT_EQ(nav->widgetEdit(), first) << "a second request leaves the open session";

    nav->setShowingWidgets(true);
    EXPECT_EQ(first->screen(), WidgetScreen::Widgets) << "the page switch follows the menu";
    // From the widgets page step 0 leads home, and from there step -1 leads back to the widgets
    // without opening the calendar.
    nav->step(0);
    EXPECT_FALSE(nav->showingWidgets()) << "forward goes back home while editing";
    EXPECT_EQ(first->screen(), WidgetScreen::Home);
    nav->step(-1);
    EXPECT_TRUE(nav->showingWidgets());
    EXPECT_FALSE(nav->showingCalendar());
}

TEST_F(WidgetEditing, EscapeClearsTheSelectionThenEndsEditing)
{
    nav->editWidgets(theme, WidgetScreen::Home);
    auto session = nav->widgetEdit();
    // The session's board drops to one widget here while the store still holds two, so the later
    // counts show when the save takes place.
    session->remove(0);
    session->selected.set(0);
    EXPECT_TRUE(nav->escape());
    EXPECT_FALSE(session->selected.get());
    EXPECT_TRUE(nav->widgetEdit());
    EXPECT_TRUE(nav->escape());
    EXPECT_TRUE(session->closing.get());
    EXPECT_EQ(stored("home"), 2u) << "nothing is stored while the editor fades";
    wait(0.3);
    EXPECT_FALSE(nav->widgetEdit());
    EXPECT_EQ(stored("home"), 1u);
    EXPECT_FALSE(nav->widgetEditState()->boards.get()) << "the shared state ends with the session";
    EXPECT_FALSE(nav->pager().editing());
}

TEST_F(WidgetEditing, ASecondAnimatedEndFinishesAtOnceAndANewSessionIsLeftAlone)
{
    nav->editWidgets(theme);
    nav->endWidgetEditing(true);
    // No time runs between the two ends, so the second call itself must finish the session, not
    // the timer.
    nav->endWidgetEditing(true);
    EXPECT_FALSE(nav->widgetEdit());

    nav->editWidgets(theme);
    nav->endWidgetEditing(true);
    wait(0.1);
    nav->endWidgetEditing(false);
    nav->editWidgets(theme);
    auto fresh = nav->widgetEdit();
    // That makes 0.4 s since the animated end, longer than the 0.3 s in which the escape test sees
    // a close finish. A finish aimed at whatever session is open would have ended the fresh one by
    // now.
    wait(0.3);
    EXPECT_EQ(nav->widgetEdit(), fresh) << "the old close's delayed finish leaves the new session";
}

TEST_F(WidgetEditing, ResetEndsEditingAtOnceAndSaves)
{
    nav->editWidgets(theme, WidgetScreen::Widgets);
    nav->widgetEdit()->add(WidgetKind::Day);
    // The widgets board started with one, so a count of two with no wait in between means reset
    // saved the added widget itself.
    nav->reset();
    EXPECT_FALSE(nav->widgetEdit());
    EXPECT_EQ(stored("widgets"), 2u);
}

TEST_F(WidgetEditing, PressesFromTheLivePageOpenTheEditorAndFollowOnePress)
{
    struct Report {
        Phase phase;
        int index;
        double dx;
    };
    struct Case {
        const char* what;
        std::vector<Report> reports;
        std::optional<WidgetEditSession::Press> press;
    };
    // A Began report carries the point 5,5 too, but the expected press has none until a move or an
    // end comes. The end at 40 gives offset 40,0, the point and true; the later move to 50 leaves
    // all of that as it was.
    std::vector<Case> cases{
        {"a start", {{Phase::Began, 1, 0}}, WidgetEditSession::Press{1, {}, std::nullopt, false}},
        {"a move", {{Phase::Began, 1, 0}, {Phase::Moved, 1, 30}}, WidgetEditSession::Press{1, {30, 0}, Point{5, 5}, false}},
        {"another widget's move", {{Phase::Began, 1, 0}, {Phase::Moved, 0, 30}}, WidgetEditSession::Press{1, {}, std::nullopt, false}},
        {"an end", {{Phase::Began, 1, 0}, {Phase::Ended, 1, 40}}, WidgetEditSession::Press{1, {40, 0}, Point{5, 5}, true}},
        {"a move after the end", {{Phase::Began, 1, 0}, {Phase::Ended, 1, 40}, {Phase::Moved, 1, 50}},
         WidgetEditSession::Press{1, {40, 0}, Point{5, 5}, true}},
        {"a second start", {{Phase::Began, 1, 0}, {Phase::Began, 0, 0}}, WidgetEditSession::Press{1, {}, std::nullopt, false}},
    };
    for (const Case& c : cases) {
        // Ends the previous case's session, since a press still held there would turn the next
        // Began into a second start.
        nav->reset();
        for (const Report& r : c.reports)
            nav->widgetPress({r.phase, r.index, {r.dx, 0}, {5, 5}}, WidgetScreen::Home, theme);
        ASSERT_TRUE(nav->widgetEdit()) << c.what;
        EXPECT_EQ(nav->widgetEdit()->press.get(), c.press) << c.what;
        EXPECT_EQ(nav->widgetEdit()->screen(), WidgetScreen::Home) << c.what;
    }
}

TEST_F(WidgetEditing, RemovingAWidgetGoesThroughASessionAndIsStored)
{
    nav->removeWidget(0, WidgetScreen::Home, theme);
    EXPECT_FALSE(nav->widgetEdit());
    EXPECT_EQ(stored("home"), 1u) << "without the editor the removal is stored at once";

    nav->editWidgets(theme, WidgetScreen::Widgets);
    nav->removeWidget(0, WidgetScreen::Home, theme);
    EXPECT_EQ(stored("home"), 0u) << "the other page's board is stored at once";
    nav->removeWidget(0, WidgetScreen::Widgets, theme);
    EXPECT_TRUE(nav->widgetEdit()->boards().at(WidgetScreen::Widgets).empty());
    EXPECT_EQ(stored("widgets"), 1u) << "the edited page saves when editing ends";
    nav->endWidgetEditing(false);
    EXPECT_EQ(stored("widgets"), 0u);
    // An empty list left in the store would also have counted as zero above, so this shows that
    // the entry itself is gone.
    EXPECT_FALSE(MyWidgets::shared().stored().boards.count("widgets"));
}

TEST_F(WidgetEditing, TheCompassHidesWhileEditingAndComesBackAfter)
{
    FakeWindowBackend backend;
    WindowOptions o;
    o.frame = {0, 0, 400, 160};
    Window window(backend, o, FrameClock::Mode::Manual);
    ViewHost host([this] { return MenuCompass{theme, nav}.body(); }, Size{400, 160});
    host.attach(window);
    // The most opaque pixel of the compass once its animations have run.
    auto strongest = [&] {
        // Ten steps of 0.05 s give the animations half a second, with an update after each so the
        // views keep up with the loop.
        for (int i = 0; i < 10; ++i) {
            wait(0.05);
            host.update();
        }
        Image image = host.renderImage();
        double alpha = 0;
        // Samples every second pixel both ways, a quarter of the image. The hidden case expects
        // exactly 0, so even a faint trace in a sampled pixel fails it.
        for (int y = 0; y < image.pixelHeight(); y += 2)
            for (int x = 0; x < image.pixelWidth(); x += 2)
                alpha = std::max(alpha, image.pixel(x, y).alpha);
        return alpha;
    };
    EXPECT_GT(strongest(), 0.2);
    nav->editWidgets(theme);
    EXPECT_EQ(strongest(), 0) << "hidden while the editor is open";
    nav->endWidgetEditing(false);
    EXPECT_GT(strongest(), 0.2) << "back once editing ended";
}

} // namespace
} // namespace ovra
