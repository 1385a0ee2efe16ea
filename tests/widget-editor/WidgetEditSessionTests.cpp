/*
 * Runs WidgetEditSession against a real MyWidgets store: boards are loaded, edited, undone, fitted
 * to other pages and saved. The fixture encodes a record into the settings, builds the store from
 * it, and gives the session a pointer to that store and a callback that counts access requests.
 * The session works on its own boards and mirrors them into a shared WidgetEditState, so the tests
 * compare session, shared state and store. Positions are fractions of a page, which is why page
 * sizes travel with the boards. A test fills the store and sets the theme before it opens a
 * session.
 */
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/MenuSceneBackdrop.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using Screen = WidgetScreen;

// The default box already fits the grid: 224 + 16 = 240 and 144 + 16 = 160 are multiples of 80,
// the rule the dropped-spot test checks for widths. The alignment says which edge x marks, so a
// "trailing" box at 0.95 ends there instead of starting there.
WidgetSpot boxed(WidgetKind kind, double x, double y, double w = 224, double h = 144, std::string align = "leading")
{
    WidgetSpot s(kind, x, y);
    s.w = w;
    s.h = h;
    s.align = std::move(align);
    return s;
}

// Sets no width or height, unlike boxed(). Home draws this clock itself, so it counts in the
// stored list but neither blocks a slot nor gets a landing rectangle.
WidgetSpot homeClock() { return WidgetSpot(WidgetKind::Time, std::string("clock"), 0.4, 0.4); }

class EditSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // The settings outlast a single test, so a record left by an earlier one has to go before
        // any store reads it.
        settings().removePersistentDomain();
        MyWidgets::setFirstScreenSize({1440, 900});
    }
    void TearDown() override
    {
        // gtest calls TearDown before the members are destroyed, so the loop is unhooked while it
        // still exists and no pointer to a dead loop stays behind.
        settings().removePersistentDomain();
        MainLoop::setMain(nullptr);
    }
    static Settings& settings() { return Settings::standard(); }

    // A store holding the record as given (already on the grid, so loading writes nothing).
    MyWidgets& storeWith(const MyWidgets::Stored& record)
    {
        settings().setData(MyWidgets::key, record.encode());
        // Destroys any earlier store in place. A session holds a pointer to the store, so each
        // session must be gone before this runs again; the loops below manage that by scoping the
        // session to one pass.
        store.emplace(settings());
        writes = 0;
        // Subscribed only once the store is built, so the count covers what happens after loading.
        // The reset above matters for tests that call this once per case.
        watch = store->observe([this] { ++writes; });
        return *store;
    }
    // Builds a new record on every call, so a test can compare against values that no edit has
    // touched. On the 1440 by 900 page the trailing System widget spans 1144 to 1368 across and
    // starts at 720 down.
    MyWidgets::Stored twoBoards()
    {
        MyWidgets::Stored r;
        r.boards["home"] = {boxed(WidgetKind::Weather, 0.05, 0.1), boxed(WidgetKind::System, 0.95, 0.8, 224, 144, "trailing")};
        r.boards["widgets"] = {boxed(WidgetKind::Text, 0.1, 0.1)};
        r.pages = std::map<std::string, Size>{{"home", {1440, 900}}, {"widgets", {1440, 900}}};
        return r;
    }
    // Falls back to twoBoards() only when the test has stored nothing itself. The callback
    // captures the fixture, so the session has to be destroyed before the fixture is.
    std::unique_ptr<WidgetEditSession> open(Screen screen = Screen::Home)
    {
        if (!store)
            storeWith(twoBoards());
        return std::make_unique<WidgetEditSession>(theme, shared, screen,
                                                   WidgetEditSession::Services{&*store, [this] { ++asked; }});
    }
    // Moves the widget at `index` by whole grid steps.
    static void nudge(WidgetEditSession& s, int index, double dx, std::optional<std::string> key = std::nullopt)
    {
        // dx is added directly to x, a fraction of the page width: 0.1 is 144 points on a
        // 1440-point page. Without a key each call is an undo step of its own, provided that it
        // changes something.
        s.change(std::move(key), [&](Scene& scene) { scene.widgets[index].x += dx; });
    }

    // Moves the first Home widget elsewhere and back to the very spot it had.
    static void moveAway(WidgetEditSession& s)
    {
        // Copies the whole spot and later assigns it back, because adding and then subtracting an
        // offset could leave a rounding difference. The result is a history of two steps over a
        // board equal to the stored one, which save() must treat as unchanged.
        WidgetSpot was = s.boards().at(Screen::Home)[0];
        s.change(std::nullopt, [](Scene& scene) { scene.widgets[0].x = 0.5; });
        s.change(std::nullopt, [&](Scene& scene) { scene.widgets[0] = was; });
    }

    VirtualLoop loop;
    OverlayTheme theme = OverlayTheme::named("midnight");
    std::shared_ptr<WidgetEditState> shared = std::make_shared<WidgetEditState>();
    std::optional<MyWidgets> store;
    // Declared after the store, so it is destroyed before it: members go in reverse order.
    Subscription watch;
    int writes = 0;
    int asked = 0;
};

TEST_F(EditSession, OpeningMirrorsTheStoredBoardsWithCountingIdentities)
{
    auto s = open();
    EXPECT_EQ(s->boards().at(Screen::Home), twoBoards().boards.at("home"));
    // Identities count from 0 separately on each board, so the same number can occur on both.
    EXPECT_EQ(s->allIDs().at(Screen::Home), (std::vector<int>{0, 1}));
    EXPECT_EQ(s->allIDs().at(Screen::Widgets), (std::vector<int>{0}));
    ASSERT_TRUE(shared->boards.get());
    EXPECT_EQ(*shared->boards.get(), s->boards());
    EXPECT_EQ(*shared->ids.get(), s->allIDs());
    EXPECT_EQ(shared->pages.get().at(Screen::Widgets), (Size{1440, 900}));
    EXPECT_FALSE(s->canUndo());
    EXPECT_FALSE(s->dirty());
}

TEST_F(EditSession, AddedWidgetsTakeGrowingIdentitiesThatUndoDoesNotHandBack)
{
    auto s = open();
    s->add(WidgetKind::Day);
    s->add(WidgetKind::Breathe);
    // Added widgets count from 10000, well apart from the small numbers given at opening. Undo
    // drops 10001 but does not rewind the counter, so the next add gets 10002 and an identity
    // never comes to mean a different widget.
    EXPECT_EQ(s->ids(), (std::vector<int>{0, 1, 10000, 10001}));
    s->undo();
    EXPECT_EQ(s->ids(), (std::vector<int>{0, 1, 10000}));
    s->add(WidgetKind::Text);
    EXPECT_EQ(s->ids(), (std::vector<int>{0, 1, 10000, 10002}));
    s->remove(0);
    EXPECT_EQ(s->ids(), (std::vector<int>{1, 10000, 10002}));
    EXPECT_EQ(s->boards().at(Screen::Home).size(), 3u);
    EXPECT_EQ(*shared->ids.get(), s->allIDs());
    EXPECT_EQ(asked, 0);
    s->add(WidgetKind::Reminders);
    EXPECT_EQ(asked, 1) << "adding a reminders widget asks for access";
}

TEST_F(EditSession, EditsWithOneKeyInARowMakeOneUndoStep)
{
    struct Case {
        const char* what;
        std::function<void(WidgetEditSession&)> run;
        std::size_t steps;
    };
    // Two edits merge only if they carry the same key and nothing came between them. In the undo
    // case the two nudges make two steps, undo leaves one, and the repeated "k" must open a second
    // instead of joining the first. Switching pages adds no step itself but ends the run too.
    std::vector<Case> cases{
        {"same key twice", [](auto& s) { nudge(s, 0, 0.1, "resize:0"); nudge(s, 0, 0.1, "resize:0"); }, 1},
        {"two keys", [](auto& s) { nudge(s, 0, 0.1, "resize:0"); nudge(s, 0, 0.1, "resize:1"); }, 2},
        {"no key twice", [](auto& s) { nudge(s, 0, 0.1); nudge(s, 0, 0.1); }, 2},
        {"an add between", [](auto& s) { nudge(s, 0, 0.1, "k"); s.add(WidgetKind::Day); nudge(s, 0, 0.1, "k"); }, 3},
        {"an undo between", [](auto& s) { nudge(s, 0, 0.1, "k"); nudge(s, 1, 0.1); s.undo(); nudge(s, 0, 0.1, "k"); }, 2},
        {"a page switch between",
         [](auto& s) { nudge(s, 0, 0.1, "k"); s.setScreen(Screen::Widgets); s.setScreen(Screen::Home); nudge(s, 0, 0.1, "k"); }, 2},
        {"the key cleared", [](auto& s) { nudge(s, 0, 0.1, "k"); s.clearCoalescing(); nudge(s, 0, 0.1, "k"); }, 2},
    };
    for (const Case& c : cases) {
        // No case saves, so the store filled on the first pass gives every case the same starting
        // boards.
        auto s = open();
        c.run(*s);
        EXPECT_EQ(s->history().size(), c.steps) << c.what;
    }
}

TEST_F(EditSession, AnEditThatChangesNothingRecordsNothing)
{
    auto s = open();
    // Leaves one step to redo. A real edit would discard it, so its survival shows that the two
    // empty changes below were not recorded, with or without a key.
    nudge(*s, 0, 0.1);
    s->undo();
    ASSERT_TRUE(s->canRedo());
    s->change("k", [](Scene& scene) { scene.widgets[0].x += 0; });
    s->change(std::nullopt, [](Scene&) {});
    EXPECT_TRUE(s->canRedo());
    EXPECT_EQ(s->history().size(), 0u);
    EXPECT_EQ(s->future().size(), 1u);
}

TEST_F(EditSession, HistoryKeepsTheNewestSixtySteps)
{
    auto s = open();
    // History holds the state before each edit. 61 edits would make 61 entries, starting with the
    // opened board; the cap of 60 drops that one, leaving x = 0.001 at the front. Every step uses
    // a new value and no key, so none is merged or skipped.
    for (int i = 1; i <= 61; ++i)
        s->change(std::nullopt, [i](Scene& scene) { scene.widgets[0].x = 0.001 * i; });
    EXPECT_EQ(s->history().size(), 60u);
    EXPECT_TRUE(s->canUndo());
    // The oldest kept step is the state after the first edit.
    EXPECT_DOUBLE_EQ(s->history().front().boards.at(Screen::Home)[0].x, 0.001);
    while (s->canUndo())
        s->undo();
    EXPECT_DOUBLE_EQ(s->boards().at(Screen::Home)[0].x, 0.001);
    EXPECT_EQ(s->future().size(), 60u);
}

TEST_F(EditSession, UndoClearsASelectionItLeavesOutsideTheBoard)
{
    auto s = open();
    s->add(WidgetKind::Day);
    // Selection is an index. Home opens with two widgets, so 2 is the added one and points past
    // the end after the undo, while 1 further down stays valid and is kept.
    s->selected.set(2);
    s->undo();
    EXPECT_FALSE(s->selected.get());
    s->redo();
    s->selected.set(1);
    s->undo();
    EXPECT_EQ(s->selected.get(), 1);
}

TEST_F(EditSession, TheUsersStyleKeepsOnlyWhatDiffersFromTheTheme)
{
    WidgetStyle themed;
    themed.radius = 20;
    themed.card = WidgetCard::Glass;
    // The theme's style must be in place before open(), since the session compares the user's
    // style with it.
    theme.scene = Scene{};
    theme.scene->widgetStyle = themed;
    auto s = open();
    // The edit sees the theme's style already filled in, so widgetStyle can be dereferenced.
    // Afterwards radius 8 differs from 20 and accent is new, so both are kept; the Glass card
    // matches the theme and is left out.
    s->change("style", [](Scene& scene) { scene.widgetStyle->radius = 8; scene.widgetStyle->accent = "mint"; });
    ASSERT_TRUE(s->mine());
    EXPECT_EQ(s->mine()->radius, 8);
    EXPECT_EQ(s->mine()->accent, "mint");
    EXPECT_FALSE(s->mine()->card) << "the theme's own card is not copied";
    EXPECT_EQ(shared->style.get(), s->mine());
    s->change("style", [](Scene& scene) { scene.widgetStyle->radius = 20; scene.widgetStyle->accent.reset(); });
    EXPECT_FALSE(s->mine());
    // Returning to the theme's values empties the user's style but not the history: both edits
    // share the key "style" and form one step.
    EXPECT_EQ(s->history().size(), 1u);
    s->change(std::nullopt, [](Scene& scene) { scene.widgetStyle->font = FontChoice::Serif; });
    s->change(std::nullopt, [](Scene& scene) { scene.widgetStyle.reset(); });
    EXPECT_FALSE(s->mine()) << "an unset style clears the user's";
}

TEST_F(EditSession, AFullBoardRefusesAddsCountingWhatHomeHides)
{
    MyWidgets::Stored r;
    for (int i = 0; i < 8; ++i)
        r.boards["home"].push_back(boxed(WidgetKind::Weather, 0.05, 0.1 * i));
    // Eight widgets and the clock make nine stored spots, one short of the limit. The next add
    // brings ten, so the clock takes up room although Home hides it.
    r.boards["home"].push_back(homeClock());
    storeWith(r);
    auto s = open();
    EXPECT_FALSE(s->isFull());
    s->add(WidgetKind::Day);
    EXPECT_TRUE(s->isFull());
    auto before = s->boards();
    s->add(WidgetKind::Day);
    // Giving an explicit spot must not get round the limit, and a refused add leaves neither a
    // board change nor an undo step.
    s->add(WidgetKind::Day, boxed(WidgetKind::Day, 0.5, 0.5));
    EXPECT_EQ(s->boards(), before);
    EXPECT_EQ(s->history().size(), 1u);
}

TEST_F(EditSession, ADroppedSpotKeepsItsPlaceAndSnapsWithoutABox)
{
    auto s = open(Screen::Widgets);
    // The spot's kind differs from the one passed to add() to show that the argument wins. Its
    // width cannot come through unchanged either: 300 + 16 = 316 is no multiple of 80.
    WidgetSpot drop(WidgetKind::Time, 0.3, 0.4);
    drop.w = 300;
    s->add(WidgetKind::Weather, drop);
    const WidgetSpot& added = s->boards().at(Screen::Widgets).back();
    EXPECT_EQ(added.kind, WidgetKind::Weather);
    EXPECT_DOUBLE_EQ(added.x, 0.3);
    ASSERT_TRUE(added.w && added.h) << "a spot without a height goes on the grid";
    EXPECT_EQ(std::fmod(*added.w + 16, 80), 0);
}

TEST_F(EditSession, SavingWritesOnlyWhatChangedAndKeepsOtherBoards)
{
    MyWidgets::Stored stored = twoBoards();
    // A board under a name that these sessions never open. Saving has to carry it and its page
    // along untouched.
    stored.boards["attic"] = {boxed(WidgetKind::Text, 0.2, 0.2)};
    (*stored.pages)["attic"] = {1280, 800};

    struct Case {
        const char* what;
        std::function<void(WidgetEditSession&)> run;
        int writes;
    };
    // Saving depends on whether a board's content differs, not on whether history exists. A re-fit
    // recalculates positions without being an edit, so alone it must not cause a write.
    std::vector<Case> cases{
        {"nothing changed", [](auto&) {}, 0},
        {"a re-fit to another page", [](auto& s) { s.fit({1728, 1117}); }, 0},
        {"a move and a move back", [](auto& s) { moveAway(s); }, 0},
        {"a re-fit, a move and a move back", [](auto& s) { s.fit({1728, 1117}); moveAway(s); }, 0},
        {"an undone add", [](auto& s) { s.add(WidgetKind::Day); s.undo(); }, 0},
        {"a move", [](auto& s) { nudge(s, 0, 0.1); }, 1},
    };
    for (const Case& c : cases) {
        storeWith(stored);
        auto s = open();
        c.run(*s);
        s->save();
        // The second save finds nothing new, so an edited board still counts one write and not
        // two.
        s->save();
        EXPECT_EQ(writes, c.writes) << c.what;
        EXPECT_EQ(store->stored().boards.at("attic"), stored.boards.at("attic")) << c.what;
        EXPECT_EQ(store->stored().pages->at("attic"), (Size{1280, 800})) << c.what;
        EXPECT_EQ(store->stored().boards.at("widgets"), stored.boards.at("widgets")) << c.what;
    }
}

TEST_F(EditSession, AMovedBoardIsStoredWithThePageItWasEditedIn)
{
    storeWith(twoBoards());
    auto s = open();
    // The fit gives both boards the new page, but only Home is edited afterwards. Fractions mean
    // nothing without their page, so Home is stored with 1920 by 1080 while the other board keeps
    // its old pair.
    s->fit({1920, 1080});
    nudge(*s, 0, 0.1);
    s->save();
    const MyWidgets::Stored& now = store->stored();
    EXPECT_EQ(now.pages->at("home"), (Size{1920, 1080}));
    EXPECT_EQ(now.boards.at("home"), s->boards().at(Screen::Home));
    EXPECT_EQ(now.pages->at("widgets"), (Size{1440, 900})) << "the untouched board keeps its stored form";
    EXPECT_EQ(now.boards.at("widgets"), twoBoards().boards.at("widgets"));
}

TEST_F(EditSession, RemovingEveryWidgetDropsTheBoardAndItsPage)
{
    storeWith(twoBoards());
    auto s = open(Screen::Widgets);
    s->remove(0);
    // The board is already empty here, so this removal has nothing to act on and must do no harm.
    s->remove(5);
    s->save();
    EXPECT_FALSE(store->stored().boards.count("widgets"));
    EXPECT_FALSE(store->stored().pages->count("widgets"));
    EXPECT_TRUE(store->stored().boards.count("home"));
}

TEST_F(EditSession, FittingCarriesEdgesAndZonesToTheNewPage)
{
    auto s = open();
    nudge(*s, 0, 0.0625);  // one recorded step, carried with the boards
    // Off by 0.5 and 0.4 points, so the fractions stay as they are while the recorded page size is
    // still updated.
    s->fit({1440.5, 900.4});
    EXPECT_DOUBLE_EQ(s->boards().at(Screen::Home)[1].x, 0.95) << "within a point counts as the same page";
    EXPECT_EQ(s->pages().at(Screen::Home), (Size{1440.5, 900.4}));

    s->fit({1728, 1117});
    const WidgetSpot& right = s->boards().at(Screen::Home)[1];
    // The trailing edge sits at 0.95 * 1440 = 1368, which leaves 72 points to the right; the top
    // at 720 is 180 above the bottom. Both distances should survive the fit to within 40 points,
    // half a grid step.
    Rect before{0.95 * 1440 - 224, 0.8 * 900, 224, 144};
    // The fit may choose another alignment, so x is turned back into a left edge first: a trailing
    // box lies its full width before x, a centred one half of it.
    double left = right.x * 1728 - (right.align == "trailing" ? 224 : right.align == "center" ? 112 : 0);
    EXPECT_NEAR(1728 - (left + 224), 1440 - before.maxX(), 40) << "keeps its distance from the right edge";
    EXPECT_NEAR(1117 - right.y * 1117, 900 - before.minY(), 40) << "keeps its distance from the bottom";
    EXPECT_EQ(s->history().front().boards.at(Screen::Home)[1], right) << "the history is carried too";
    EXPECT_FALSE(s->canRedo());
    EXPECT_EQ(s->history().size(), 1u);
    EXPECT_EQ(shared->pages.get().at(Screen::Widgets), (Size{1728, 1117}));

    auto kept = s->boards();
    // A page without width can't carry fractions and is ignored; repeating the current page
    // changes nothing either.
    s->fit({0, 900});
    s->fit({1728, 1117});
    EXPECT_EQ(s->boards(), kept);
}

TEST_F(EditSession, NewWidgetsTakeTheFirstFreeSlot)
{
    struct Case {
        const char* what;
        Screen screen;
        std::vector<WidgetSpot> board;
        double x, y;
        std::string align;
    };
    // These nine share the default alignment, so they fill the slots by x and y alone.
    std::vector<WidgetSpot> nine;
    for (double y : {0.1, 0.36, 0.62})
        for (double x : {0.06, 0.5, 0.94})
            nine.push_back(boxed(WidgetKind::Weather, x, y));
    WidgetSpot clockOnSlot = homeClock();
    clockOnSlot.x = 0.04;
    clockOnSlot.y = 0.07;
    // Slots are tried left to right along the top row first. A widget 0.04 across and 0.05 down
    // from a slot takes it, one 0.1 across does not. With all nine taken the first slot is used
    // again, so an add always finds a place.
    std::vector<Case> cases{
        {"an empty Widgets page", Screen::Widgets, {}, 0.06, 0.1, "leading"},
        {"the first slot taken", Screen::Widgets, {boxed(WidgetKind::Day, 0.1, 0.15)}, 0.5, 0.1, "center"},
        {"just out of reach", Screen::Widgets, {boxed(WidgetKind::Day, 0.16, 0.1)}, 0.06, 0.1, "leading"},
        {"all nine taken", Screen::Widgets, nine, 0.06, 0.1, "leading"},
        {"Home ignores a hidden clock", Screen::Home, {clockOnSlot}, 0.04, 0.07, "leading"},
        {"Home's second slot", Screen::Home, {boxed(WidgetKind::Day, 0.04, 0.07)}, 0.96, 0.07, "trailing"},
    };
    for (const Case& c : cases) {
        MyWidgets::Stored r;
        r.boards[std::string(rawValue(c.screen))] = c.board;
        storeWith(r);
        auto s = open(c.screen);
        WidgetSpot spot = s->placed(WidgetKind::Time);
        EXPECT_DOUBLE_EQ(spot.x, c.x) << c.what;
        EXPECT_DOUBLE_EQ(spot.y, c.y) << c.what;
        EXPECT_EQ(spot.align, c.align) << c.what;
        EXPECT_TRUE(spot.w && spot.h) << c.what;
    }
}

TEST_F(EditSession, LandingFollowsThePagesArrangement)
{
    auto s = open(Screen::Widgets);
    Size page{1440, 900};
    // Away from everything a spot lands where it is.
    auto at = s->landing(boxed(WidgetKind::Day, 0.5, 0.5), std::nullopt, {224, 144}, page);
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->x, 0.5 * 1440, 40);
    EXPECT_NEAR(at->y, 0.5 * 900, 40);
    // Dropped on the other widget it moves off it.
    WidgetSpot onTop = s->boards().at(Screen::Widgets)[0];
    Rect first{0.1 * 1440, 0.1 * 900, 224, 144};
    auto moved = s->landing(onTop, std::nullopt, {224, 144}, page);
    ASSERT_TRUE(moved);
    // The inset lets the rectangles touch or overlap by up to two points without failing.
    EXPECT_TRUE(moved->intersected(first.insetBy(2, 2)).isEmpty()) << "lands off the widget it covers";
    // In its own place it replaces itself.
    auto same = s->landing(onTop, 0, {224, 144}, page);
    ASSERT_TRUE(same);
    EXPECT_NEAR(same->x, first.x, 40);
    EXPECT_NEAR(same->y, first.y, 40);

    auto home = open(Screen::Home);
    EXPECT_FALSE(home->landing(homeClock(), std::nullopt, {200, 100}, page)) << "Home draws its clock itself";
    // This box would cover 648 to 872 across and 360 to 504 down, over the page's centre, so it
    // has to be moved aside.
    auto kept = home->landing(boxed(WidgetKind::Day, 0.45, 0.4), std::nullopt, {224, 144}, page);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->intersected(MenuSceneBackdrop::middle(page)).isEmpty()) << "Home keeps its block clear";
}

} // namespace
} // namespace ovra
