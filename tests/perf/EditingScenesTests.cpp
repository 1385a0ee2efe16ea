/*
 * Plays the widget-editing scene and the board scene on a virtual loop and checks what they do to
 * the shared widget and board stores. Each test first gives the store a known state of its own,
 * then plays the scene and gathers what happened through observers, signal connections or a
 * callback at the refreshes. The checks compare neighbouring captured states, so that a change is
 * tied to the step that made it, and end by asking for the first state back. Stores and settings
 * outlive a single test, so each test sets the ones it relies on before building its scene.
 */
#include "perf/EditingScenes.h"
#include "perf/PerfCatalogue.h"

#include "ScenePlay.h"

#include "board-views/BoardSnapshotHook.h"
#include "board/BoardStore.h"
#include "kit/PopupCenter.h"
#include "platform/Settings.h"
#include "platform/ToolRun.h"
#include "platform/VirtualLoop.h"
#include "themes/Scene.h"
#include "ui/FakeWindowBackend.h"
#include "widgets/MyWidgets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ovra {
namespace {

// Keeps order and duplicates but drops position, alignment and look, so two boards compare equal
// here even after a widget was moved.
std::vector<WidgetKind> kinds(const std::vector<WidgetSpot>& spots)
{
    std::vector<WidgetKind> out;
    for (const auto& s : spots)
        out.push_back(s.kind);
    return out;
}

// The two editing scenes on the virtual loop against the real widget editor and board store.
class EditingScenePlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        markToolRun();  // the board store takes a tool run's board only
        // Comes before the test body, whose first use of a shared store may be what makes that
        // store.
        MainLoop::setMain(&loop());
    }
    void TearDown() override
    {
        PopupCenter::shared().releaseIdle();
        MainLoop::setMain(nullptr);
    }
    // The shared board store keeps the loop it was made on, so every test here uses that one.
    static VirtualLoop& loop()
    {
        // Made at the first call and not deleted, so the loop outlives the tests and whatever
        // shared object still points to it.
        static VirtualLoop* one = new VirtualLoop;
        return *one;
    }
    FakeWindowBackend backend;
};

TEST_F(EditingScenePlay, TheEditorAddsMovesRemovesAndSwitchesBoardsThenTheOldWidgetsComeBack)
{
    ThemeStyle style = PerfSuite::editingStyle();
    ASSERT_TRUE(style.scene);
    EXPECT_TRUE(style.scene->widgets.empty());
    ASSERT_TRUE(style.scene->widgetStyle);
    EXPECT_EQ(style.scene->widgetStyle->card, WidgetCard::Glass);

    MyWidgets::Stored before;
    // One widget against the sample's six on the home page, so the last comparison can't pass with
    // a sample board left in place.
    before.boards["home"] = {WidgetSpot(WidgetKind::Music, 0.5, 0.5)};
    MyWidgets::shared().save(before);

    std::vector<MyWidgets::Stored> saves;
    // Connected after the test's own save, so the three saves counted below all come from the
    // scene.
    Subscription watch = MyWidgets::shared().observe([&] { saves.push_back(MyWidgets::shared().stored()); });
    PerfScene scene = PerfSuite::editWidgetsScene(PerfSuite::sampleScheduler());
    EXPECT_EQ(scene.name, "menu edit widgets");
    EXPECT_EQ(scene.seconds, 4.8);
    testing::playScene(scene, backend);

    // The view's sample boards, the session's save as the tear-down ends it, the user's again.
    ASSERT_EQ(saves.size(), 3u);
    // These references point into saves. A further save to MyWidgets would make the observer push
    // again, which may move the vector's elements and leave them dangling.
    const auto& sample = saves[0].boards;
    ASSERT_EQ(sample.at("home").size(), 6u);
    ASSERT_EQ(sample.at("widgets").size(), 4u);
    EXPECT_EQ(sample.at("widgets")[1].align, "center");
    EXPECT_EQ(sample.at("home")[5].look(), "world");

    const auto& edited = saves[1].boards;
    const auto& home = edited.at("home");
    // Six kinds at the start, seven after the add and six after the removal; equal lists also show
    // that the order survived, so front() on the next line is still the same widget.
    EXPECT_EQ(kinds(home), kinds(sample.at("home"))) << "the meetings widget added at 1.8 s went at 3 s";
    EXPECT_EQ(home.front().y, 0.4) << "the first home widget moved";
    // The expected list is the sample's four kinds with Weather last, so a new widget has to be
    // appended, not inserted.
    std::vector<WidgetKind> widgets = kinds(sample.at("widgets"));
    widgets.push_back(WidgetKind::Weather);
    EXPECT_EQ(kinds(edited.at("widgets")), widgets) << "the weather widget added on the widgets page";

    EXPECT_EQ(saves[2], before);
    EXPECT_EQ(MyWidgets::shared().stored(), before);
}

TEST_F(EditingScenePlay, TheBoardGoesThroughItsTwelveStepsAndIsPutBack)
{
    BoardStore& store = BoardStore::shared();
    // One key has a value and the other is absent, so the tear-down has to restore both cases:
    // write "due" back and remove the note sort again.
    Settings::standard().set("board.taskSort", "due");
    Settings::standard().remove("board.noteSort");
    store.replaceForToolRun(BoardStore::Stored{});
    store.addTodo("Mine");
    // A copy taken before the scene is built, with the single task "Mine", against which the
    // restored board is compared at the end.
    BoardStore::Stored mine = store.stored();

    std::vector<std::optional<std::string>> requests;
    std::vector<std::string> typed;
    Subscription asked = BoardSnapshotHook::requests().connect([&](const std::optional<std::string>& id) { requests.push_back(id); });
    Subscription typing = BoardSnapshotHook::typing().connect([&](const std::string& t) { typed.push_back(t); });

    // The board as each step left it, read at the first refresh past each step's time.
    const double steps[] = {1, 1.5, 2, 2.6, 3.2, 3.7, 4.2, 4.75, 5, 5.4, 5.7, 6};
    std::vector<BoardStore::Stored> after;
    std::vector<std::string> sorts;
    BoardStore::Stored start;
    PerfScene scene = PerfSuite::boardScene(PerfSuite::sampleScheduler());
    EXPECT_EQ(scene.name, "menu board");
    EXPECT_EQ(scene.seconds, 6.6);
    // The start is taken while it has no tasks yet, so the 200-task sample fills it once. At most
    // one board is captured per refresh, and only strictly after its step's time; the closest
    // steps, 4.75 and 5 s, are 0.25 s apart, far more than a refresh. The sorts are overwritten
    // each time and so end as the last refresh saw them, before the tear-down.
    testing::playScene(scene, backend, [&](double t, OverlayWindow&) {
        if (start.tasks.empty())
            start = store.stored();
        if (after.size() < std::size(steps) && t > steps[after.size()])
            after.push_back(store.stored());
        sorts = {Settings::standard().string("board.taskSort"), Settings::standard().string("board.noteSort")};
    });
    // The checks below index this list directly, up to after[8], so a missing capture has to stop
    // the test here.
    ASSERT_EQ(after.size(), std::size(steps));
    ASSERT_EQ(start.tasks.size(), 200u);
    ASSERT_EQ(start.notes.size(), 120u);

    // Returns a copy and doesn't check for the end, so the id must be in that board.
    auto task = [](const BoardStore::Stored& b, const std::string& id) {
        return *std::find_if(b.tasks.begin(), b.tasks.end(), [&](const auto& x) { return x.id == id; });
    };
    // Unlike the task lookup, a missing note gives null, since a step may take a note away. The
    // pointer leads into the board passed in.
    auto note = [](const BoardStore::Stored& b, const std::string& id) -> const BoardRecords::Note* {
        auto it = std::find_if(b.notes.begin(), b.notes.end(), [&](const auto& x) { return x.id == id; });
        return it == b.notes.end() ? nullptr : &*it;
    };
    EXPECT_EQ(after[0].tasks.size(), 201u);
    EXPECT_TRUE(std::any_of(after[0].tasks.begin(), after[0].tasks.end(), [](const auto& x) { return x.title == "Check the frame rate"; }));
    // The store's order isn't the record's; whichever was first open is done now, with its time.
    int newlyDone = 0;
    // Compares with the capture before, so tasks the sample already had done aren't counted.
    for (const auto& t : after[1].tasks)
        if (t.done && !task(after[0], t.id).done) {
            ++newlyDone;
            EXPECT_TRUE(t.doneAt);
        }
    EXPECT_EQ(newlyDone, 1);

    // The captures at indexes 3 and 4 belong to 2.6 s and 3.2 s; the note archived between them is
    // followed by its id through the next two steps.
    std::string archived;
    for (const auto& n : after[4].notes)
        if (n.archived && !note(after[3], n.id)->archived)
            archived = n.id;
    ASSERT_FALSE(archived.empty()) << "a note archived at 3.2 s";
    ASSERT_TRUE(note(after[5], archived));
    EXPECT_FALSE(note(after[5], archived)->archived) << "the undo at 3.7 s brings it back";
    EXPECT_TRUE(!note(after[6], archived) || note(after[6], archived)->deleted) << "and it is the note turned into tasks at 4.2 s";
    EXPECT_GT(after[6].tasks.size(), after[5].tasks.size());

    // The first pinned checklist gets one more item ticked; the sample's only one was the note just
    // turned into tasks, so nothing is.
    bool checklist = false;
    for (const auto& n : after[6].notes)
        if (!n.deleted && n.pinned && !n.archived && n.items) {
            checklist = std::any_of(n.items->begin(), n.items->end(), [](const auto& i) { return !i.done; });
            break;
        }
    // Counts items that went from open to done at the same index, over the shorter of the two
    // lists; notes that are missing or have no items on either side are passed over.
    int ticked = 0;
    for (const auto& n : after[7].notes)
        if (const auto* was = note(after[6], n.id); was && n.items && was->items)
            for (std::size_t i = 0; i < n.items->size() && i < was->items->size(); ++i)
                ticked += (*n.items)[i].done && !(*was->items)[i].done;
    EXPECT_EQ(ticked, checklist ? 1 : 0);

    ASSERT_EQ(requests.size(), 2u);
    ASSERT_TRUE(requests[0]);
    // Index 8 is the capture for 5 s, when the requested note is looked up by the id sent.
    const BoardRecords::Note* opened = note(after[8], *requests[0]);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->pinned && !opened->archived && !opened->items) << "a pinned text note";
    EXPECT_EQ(requests[1], std::nullopt) << "closed at 6 s";
    EXPECT_EQ(typed, (std::vector<std::string>{"\nTyped\n- one", "\ntwo\n\nand on"}));
    ASSERT_TRUE(BoardSnapshotHook::typed()) << "the note sheet opened and took the typing";
    EXPECT_NE(BoardSnapshotHook::typed()->find("Typed"), std::string::npos) << *BoardSnapshotHook::typed();

    EXPECT_EQ(sorts, (std::vector<std::string>{"alpha", "color"})) << "at the scene's end";
    EXPECT_EQ(Settings::standard().string("board.taskSort"), "due") << "after its tear-down";
    EXPECT_FALSE(Settings::standard().contains("board.noteSort"));
    EXPECT_EQ(store.stored().tasks, mine.tasks) << "the board found is put back";
    EXPECT_EQ(store.stored().notes, mine.notes);
}

} // namespace
} // namespace ovra
