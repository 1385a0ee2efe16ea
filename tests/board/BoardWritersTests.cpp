// Two writers of one board file: notes merged field by field against the copy each last saved, and
// the task cap held against the board merged at save.
#include "BoardTesting.h"

#include "board/BoardJson.h"

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;
using Note = BoardRecords::Note;

// The id is fixed, so notes built here are versions of one and the same note, as a merge expects.
Note note(std::string title, std::string body, double updatedAt)
{
    Note n;
    n.id = "n";
    n.title = std::move(title);
    n.body = std::move(body);
    n.updatedAt = updatedAt;
    return n;
}

// A merged note comes back only when both sides differ from the base and from each other. When one
// side is unchanged, both made the same change, or one is deleted, the result is empty and the
// choice is left to the merge by whole records.
TEST(NoteFieldMerge, FieldsChangedOnOneSideComeFromThatSide)
{
    const Note base = note("Plan", "one", 10);
    struct Case {
        const char* what;
        Note local, remote;
        std::optional<Note> merged;
    };
    // Title from one side, body from the other. The time is the later one plus 1, so 20 and 30
    // give 31, and the result is newer than either version it came from.
    Note bothSides = note("Plan B", "one two", 31);  // a millisecond after both
    Note deleted = note("", "", 30);
    deleted.deleted = true;
    Note recoloured = note("Plan", "one", 25);
    recoloured.color = "sky";
    Note recolouredAndRetitled = note("Plan B", "one", 26);
    recolouredAndRetitled.color = "sky";
    // Both sides changed the title, and 25 is later than 20, so "Plan C" wins. Only the remote
    // side changed the body, so "one two" comes from there; the time is 25 + 1.
    Note retitledOver = note("Plan C", "one two", 26);
    const Case cases[] = {
        {"title here, body there", note("Plan B", "one", 20), note("Plan", "one two", 30), bothSides},
        {"the same, the other way round", note("Plan", "one two", 30), note("Plan B", "one", 20), bothSides},
        {"colour there, title here", note("Plan B", "one", 20), recoloured, recolouredAndRetitled},
        {"the title on both sides: the later one, the body from its side", note("Plan B", "one", 20),
         note("Plan C", "one two", 25), retitledOver},
        {"only this side changed: the record merge", note("Plan B", "one", 20), note("Plan", "one", 10), std::nullopt},
        {"only the other side changed", note("Plan", "one", 10), note("Plan", "one two", 30), std::nullopt},
        {"the same change on both", note("Plan B", "one", 20), note("Plan B", "one", 30), std::nullopt},
        {"deleted there", note("Plan B", "one", 20), deleted, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardRecords::merged(base, c.local, c.remote), c.merged) << c.what;
}

// Two stores on one file stand for the app and the connector.
class TwoWriters : public BoardFixture {
protected:
    // A file that doesn't decode gives an empty board, which onlyNote then reports as a failure.
    BoardStore::Stored fileBoard() { return BoardJson::decode(files::read(path).value_or("")).value_or(BoardStore::Stored{}); }
    // Returns the first note that isn't deleted and doesn't check for others. With none it records
    // a failure and returns an empty note, so the test goes on.
    Note onlyNote(const BoardStore::Stored& board)
    {
        for (const auto& n : board.notes)
            if (!n.deleted)
                return n;
        ADD_FAILURE() << "no note";
        return {};
    }
};

// The app's memory can learn of the connector's edit before its own save, through a reload, or
// only during that save. Both orders must end with both edits.
TEST_F(TwoWriters, BothEditsOfOneNoteInTheSameSecondAreKept)
{
    for (bool appReloadsFirst : {true, false}) {
        // The second round must start without the first one's note.
        files::remove(path);
        BoardStore app(path);
        auto plan = app.addNote("Plan", "one");
        ASSERT_TRUE(plan);
        app.flush();
        // Opened after the flush, so both stores start from the same saved copy, "Plan" with
        // "one". The merge by field compares each side's edit with that copy.
        BoardStore connector(path);

        // The editor's commit, saved half a second later; the connector's write lands in between.
        app.updateNote(plan->id, [](Note& n) { n.body = "one two"; });
        loop.runUntilIdle();
        // 200 ms is less than the save delay, so the app's edit is still unsaved when the
        // connector writes.
        loop.jumpTo(loop.now() + 200ms);
        connector.updateNote(plan->id, [](Note& n) { n.title = "Plan B"; });
        connector.flush();
        if (appReloadsFirst) {
            app.reloadFromDisk();  // what the app's watch does
            EXPECT_EQ(onlyNote(app.stored()).title, "Plan B");
            EXPECT_EQ(onlyNote(app.stored()).body, "one two");
        }
        app.flush();
        Note stored = onlyNote(fileBoard());
        EXPECT_EQ(stored.title, "Plan B") << appReloadsFirst;
        EXPECT_EQ(stored.body, "one two") << appReloadsFirst;
        connector.reloadFromDisk();
        // Compares whole notes, times included: after a reload the stores and the file must agree
        // completely.
        EXPECT_EQ(onlyNote(connector.stored()), stored);
        app.reloadFromDisk();
        EXPECT_EQ(onlyNote(app.stored()), stored);
    }
}

// The app edits first but writes last. The connector's title still wins, because the time of the
// edit decides, not the order of the writes.
TEST_F(TwoWriters, AFieldBothChangedKeepsTheLaterAndADeletionStaysWhole)
{
    BoardStore app(path);
    auto plan = app.addNote("Plan", "one");
    ASSERT_TRUE(plan);
    app.flush();
    BoardStore connector(path);
    app.updateNote(plan->id, [](Note& n) { n.title = "Plan A"; });
    loop.jumpTo(loop.now() + 100ms);
    connector.updateNote(plan->id, [](Note& n) {
        n.title = "Plan B";
        n.color = "sky";
    });
    connector.flush();
    app.flush();
    Note stored = onlyNote(fileBoard());
    EXPECT_EQ(stored.title, "Plan B");
    EXPECT_EQ(stored.color, "sky");

    // A deletion isn't merged into: the later of the edit and the deletion wins.
    app.reloadFromDisk();
    connector.reloadFromDisk();
    app.updateNote(plan->id, [](Note& n) { n.body = "one two"; });
    loop.jumpTo(loop.now() + 100ms);
    // Made 100 ms after the app's edit and so the later of the two. The app's flush comes
    // afterwards and must not bring the note back.
    connector.deleteNote(plan->id);
    connector.flush();
    app.flush();
    EXPECT_TRUE(fileBoard().notes.front().deleted);
}

// A board of `count` live tasks in the file.
void fill(const std::string& path, std::size_t count)
{
    // The tasks carry the time 1, so whatever a test adds later is newer. That matters where the
    // cap picks the newest tasks to refuse.
    BoardStore::Stored board;
    for (std::size_t i = 0; i < count; ++i) {
        auto t = task("t" + std::to_string(i), 1, "Task " + std::to_string(i));
        t.createdAt = 1;
        board.tasks.push_back(t);
    }
    files::writeAtomically(path, BoardJson::encode(board).value());
}

// Leaves out tombstones, which stay in the file but take no place under the cap.
std::size_t liveTasks(const BoardStore::Stored& board)
{
    std::size_t live = 0;
    for (const auto& t : board.tasks)
        live += t.deleted ? 0 : 1;
    return live;
}

// The file starts at the cap minus 2. The first save brings it to the cap minus 1; the second
// would add two and end one over, so one task is refused.
TEST_F(TwoWriters, TheTaskCapHoldsForTheMergedBoard)
{
    fill(path, BoardStore::maxTaskCount - 2);
    BoardStore first(path);
    BoardStore second(path);
    // Each sees room for two more; together they add three.
    ASSERT_TRUE(first.addTodo("First's one"));
    auto kept = second.addTodo("Second's one");
    ASSERT_TRUE(kept);
    // Gives the second store's two tasks different times, so it is settled which one is the
    // newest.
    loop.jumpTo(loop.now() + 10ms);
    auto refused = second.addTodo("Second's two");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(first.saveNow().refusedTasks.empty());
    auto outcome = second.saveNow();
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.refusedTasks, std::vector<std::string>{refused->id}) << "the newest, as many as are over";
    EXPECT_EQ(liveTasks(fileBoard()), BoardStore::maxTaskCount);
    // The store's memory doesn't have the first store's task yet: the cap minus 2, plus the one it
    // kept. The reload adds the missing one and reaches the cap.
    EXPECT_EQ(second.todos().size(), BoardStore::maxTaskCount - 1) << "the refused task left the store";
    second.reloadFromDisk();
    EXPECT_EQ(second.todos().size(), BoardStore::maxTaskCount);
    for (const auto& t : second.todos())
        EXPECT_NE(t.id, refused->id);
}

TEST_F(TwoWriters, TheCapRefusesOnlyNewTasksAndAlsoOnTheDelayedSave)
{
    // A board already over the cap (an older version let it grow) keeps every stored task.
    fill(path, BoardStore::maxTaskCount + 20);
    BoardStore app(path);
    auto first = app.todos().front();
    // Changes a task without adding one, so the save has nothing to refuse even though the board
    // is 20 over.
    app.updateTodo(first.id, [](BoardStore::Todo& t) { t.title = "Renamed"; });
    settle();
    loop.runUntilIdle();
    EXPECT_EQ(liveTasks(fileBoard()), BoardStore::maxTaskCount + 20);

    // The delayed save on the queue refuses a new task, and the store drops it.
    fill(path, BoardStore::maxTaskCount - 1);
    BoardStore other(path);
    // Opened before the other store saves, so it still sees a free place and accepts the task.
    // Only the merge at its save finds the place taken.
    BoardStore late(path);
    ASSERT_TRUE(other.addTodo("Took the last place"));
    other.flush();
    ASSERT_TRUE(late.addTodo("Too late"));
    settle();
    // The refusal reaches the store's memory only after the save has run, so the test waits for
    // the count to fall back instead of checking at once.
    loop.runUntil([&] { return late.todos().size() == BoardStore::maxTaskCount - 1; }, 10s, 5s);
    EXPECT_EQ(late.todos().size(), BoardStore::maxTaskCount - 1);
    EXPECT_EQ(liveTasks(fileBoard()), BoardStore::maxTaskCount);
}

// A conversion is kept or refused as a whole. In the app's memory two tasks fit exactly, but with
// the other store's task the merged board would be one over. Dropping just one task would lose a
// checklist item, so both go and the note returns.
TEST_F(TwoWriters, AConversionTheCapRefusesIsUndone)
{
    fill(path, BoardStore::maxTaskCount - 2);
    BoardStore other(path);
    BoardStore app(path);
    auto list = app.addNote({.items = std::vector{BoardStore::ChecklistItem("Milk"), BoardStore::ChecklistItem("Eggs")}});
    ASSERT_TRUE(list);
    app.flush();
    ASSERT_TRUE(other.addTodo("Took a place"));
    other.flush();
    EXPECT_EQ(app.convertNoteToTasks(list->id).size(), 2u);
    EXPECT_FALSE(app.saveNow().refusedTasks.empty());
    // Saves the board once more after the refusal, so that the file too holds the note as live
    // again.
    app.flush();
    auto board = fileBoard();
    // The original tasks plus the other store's one: neither converted task is left, though there
    // was room for one.
    EXPECT_EQ(liveTasks(board), BoardStore::maxTaskCount - 1);
    ASSERT_EQ(app.notes().size(), 1u) << "the note is back";
    bool noteStored = false;
    for (const auto& n : board.notes)
        noteStored |= n.id == list->id && !n.deleted;
    EXPECT_TRUE(noteStored);
}

} // namespace
} // namespace ovra::testing
