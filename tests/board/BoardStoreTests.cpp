/*
 * Checks how a BoardStore and its file keep in step: loading, the delayed save, merging with what
 * others wrote, pruning, unreadable files, the disk watch and the save at exit. A test usually
 * opens a store through the fixture, changes it, moves virtual time on with settle(), then decodes
 * the file and compares it with memory. Files written directly, or through a second store, play
 * the other process. Cases that mark a tool run or use the shared store run in a death-test child,
 * because they change state that belongs to the whole process.
 */
#include "BoardTesting.h"

#include "board/BoardJson.h"

#include "platform/Folders.h"
#include "platform/ToolRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Stored = BoardRecords::Stored;

// Reads and writes the board file without going through the store, so a test sees what was really
// saved and can put content there behind the store's back.
class BoardPersistence : public testing::BoardFixture {
protected:
    // Empty both when the file is missing and when it doesn't decode; tests that care about the
    // difference look at the raw bytes or at files::exists.
    std::optional<Stored> onDisk() const
    {
        auto bytes = files::read(path);
        if (!bytes)
            return std::nullopt;
        return BoardJson::decode(*bytes);
    }
    // Replaces the whole file without merging. The board must be encodable, as the result is
    // dereferenced unchecked.
    void writeDisk(const Stored& board) { files::writeAtomically(path, *BoardJson::encode(board)); }
    // Finds the files by the ".unreadable-" in their names, and only directly in the test's
    // folder, not in folders below it.
    std::vector<std::string> asideFiles() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().find(".unreadable-") != std::string::npos)
                out.push_back(entry.path().string());
        return out;
    }
};

TEST_F(BoardPersistence, StartsEmptyWithoutAFileAndWritesNothingUntilAChange)
{
    auto& store = open();
    EXPECT_TRUE(store.stored().isEmpty());
    settle();
    EXPECT_FALSE(files::exists(path));
    store.addTodo("first");
    settle();
    auto disk = onDisk();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->tasks.size(), 1u);
}

// Two ways to change nothing: committing the board the store already holds, and an update that
// sets the title it already has. Neither may move updatedAt, or the untouched task would look
// newer than another writer's real edit and win the merge.
TEST_F(BoardPersistence, AChangeThatChangesNothingIsNotPublished)
{
    auto& store = open();
    auto task = store.addTodo("keep");
    settle();
    int published = 0, changes = 0;
    Subscription observing = store.observe([&] { ++published; });
    store.onChange = [&] { ++changes; };
    store.commit(store.stored());
    store.updateTodo(task->id, [](BoardRecords::Todo& t) { t.title = "keep"; });
    EXPECT_EQ(published, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(store.savePending());
    EXPECT_EQ(store.stored().tasks[0].updatedAt, task->updatedAt);
}

// The delay counts from the last change, not the first. The changes fall at 0, 200, 400 and 500
// ms; at 999 ms there is still no file, and at 1000 ms, 500 ms after the toggle, it is there.
TEST_F(BoardPersistence, ABurstOfChangesWritesOnceAfterTheLast)
{
    auto& store = open();
    int changes = 0;
    store.onChange = [&] { ++changes; };
    store.addTodo("one");
    loop.advance(200ms);
    auto two = store.addTodo("two");
    loop.advance(200ms);
    store.addTodo("three");
    loop.advance(100ms);
    store.toggle(two->id); // changed in place: the save writes the board as it is when it starts
    loop.advance(499ms);
    EXPECT_FALSE(files::exists(path));
    EXPECT_TRUE(store.savePending());
    loop.advance(1ms);
    auto disk = onDisk();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->tasks.size(), 3u);
    EXPECT_EQ(*disk, store.stored());
    EXPECT_TRUE(disk->tasks[1].done);
    // One notification for each of the four changes, though they share one write.
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(store.savePending());
}

TEST_F(BoardPersistence, TheFileAndFolderArePrivate)
{
    // Neither of these two folders exists yet, so the save has to create them. The path is changed
    // before open(), which hands it to the store.
    std::string nested = folder + "/deeper/ovra";
    path = nested + "/board.json";
    auto& store = open();
    store.addTodo("secret");
    settle();
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits. Only the owner may read and write the file, and only
    // the owner may enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The limit is inclusive: a tombstone of exactly 30 days goes, one a millisecond younger stays.
// Virtual time stands still between nowMs() and open(), so the boundary is exact.
TEST_F(BoardPersistence, PruneAtStartDropsTombstonesThirtyDaysOld)
{
    const double day = 86'400'000;
    double now = nowMs();
    Stored board;
    auto tomb = [](std::string id, double at) {
        auto t = testing::task(std::move(id), at, "");
        t.deleted = true;
        return t;
    };
    // The live task is a year old and stays: age counts only for deleted records.
    board.tasks = {tomb("older", now - 30 * day - 1), tomb("exactly", now - 30 * day), tomb("younger", now - 30 * day + 1),
                   testing::task("live", now - 365 * day)};
    board.labels = {BoardRecords::Tag{"gone", "", 0, now - 40 * day, true}};
    writeDisk(board);

    auto& store = open();
    std::vector<std::string> ids;
    for (const auto& t : store.stored().tasks)
        ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"younger", "live"}));
    EXPECT_TRUE(store.stored().labels.empty());
    // Pruning is itself a change to save; without this the file would keep the old tombstones
    // until the next edit.
    EXPECT_TRUE(store.savePending());
    settle();
    // The save doesn't take the pruned tombstones back from the file.
    auto disk = onDisk();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->tasks.size(), 2u);
    EXPECT_TRUE(disk->labels.empty());
}

TEST_F(BoardPersistence, NoSaveWhenNothingIsPruned)
{
    Stored board;
    // 1e12 ms is more than 31 years, so a live task's age alone must not cause a write.
    board.tasks = {testing::task("live", nowMs() - 1e12)};
    writeDisk(board);
    // Compares bytes rather than decoded boards, so a rewrite with the same records in another
    // form would show too.
    auto before = files::read(path);
    auto& store = open();
    EXPECT_FALSE(store.savePending());
    settle();
    EXPECT_EQ(files::read(path), before);
}

// An old tombstone can return by three routes, taken in turn: an explicit merge, a reload, and the
// merge inside a save, where the file still holds it.
TEST_F(BoardPersistence, PrunedTombstonesDontComeBackThroughMerges)
{
    double old = nowMs() - 31 * 86'400'000.0;
    auto tombstone = testing::task("old", old, "");
    tombstone.deleted = true;
    auto& store = open();
    Stored outside;
    outside.tasks = {tombstone, testing::task("fresh", nowMs())};
    store.merge(outside);
    writeDisk(outside);
    store.reloadFromDisk();
    ASSERT_EQ(store.stored().tasks.size(), 1u);
    EXPECT_EQ(store.stored().tasks[0].id, "fresh");
    // Gives the store something to save. The file still contains the tombstone at this point, so
    // the save must leave it out of the merged result.
    store.addTodo("more");
    settle();
    auto disk = onDisk();
    ASSERT_TRUE(disk);
    for (const auto& t : disk->tasks)
        EXPECT_NE(t.id, "old");
}

// The three outcomes of a merge by record: the copy with the later updatedAt wins, a tie keeps the
// store's own copy, and a record only the file has is added.
TEST_F(BoardPersistence, TheSaveMergesWhatTheFileHolds)
{
    auto& store = open();
    auto mine = store.addTodo("mine");
    auto tied = store.addTodo("tied");
    settle();
    // Another process writes a newer copy of one task, a copy of equal time of another, and a new task.
    Stored other = *onDisk();
    other.tasks[0].title = "theirs";
    other.tasks[0].updatedAt += 5;
    other.tasks[1].title = "their tie";
    other.tasks.push_back(testing::task("connector", nowMs(), "from the connector"));
    writeDisk(other);

    store.addTodo("later");
    settle();
    auto disk = onDisk();
    ASSERT_TRUE(disk);
    // Mine, tied and later in the store's order, then the connector's task, which comes last
    // although the file had it before "later" was added.
    ASSERT_EQ(disk->tasks.size(), 4u);
    EXPECT_EQ(disk->tasks[0].title, "theirs");
    EXPECT_EQ(disk->tasks[1].title, "tied");
    EXPECT_EQ(disk->tasks[3].id, "connector");
    // Memory takes the newer copy only at a reload.
    EXPECT_EQ(store.stored().tasks[0].title, "mine");
    store.reloadFromDisk();
    EXPECT_EQ(store.stored().tasks[0].title, "theirs");
    EXPECT_EQ(store.stored().tasks[1].title, "tied");
    EXPECT_EQ(store.stored().tasks.size(), 4u);
    (void)mine;
    (void)tied;
}

// Opening, waiting and reloading leave the broken file where it is, byte for byte. Only the first
// save moves it, so its content survives under another name when the new board takes its place.
TEST_F(BoardPersistence, AnUnreadableFileIsMovedAsideBeforeTheFirstWrite)
{
    const std::string garbage = "{\"tasks\": [ this is not json";
    files::writeAtomically(path, garbage);
    auto& store = open();
    EXPECT_TRUE(store.stored().isEmpty());
    settle();
    EXPECT_EQ(files::read(path), garbage);
    store.reloadFromDisk();
    EXPECT_TRUE(store.stored().isEmpty());

    store.addTodo("new");
    settle();
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(files::read(aside[0]), garbage);
    auto disk = onDisk();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->tasks.size(), 1u);
}

// The notes list is well formed here, but the file isn't loaded in part: the store starts empty
// and the save sets the whole document aside, the note included.
TEST_F(BoardPersistence, ADocumentWithAWrongListTypeCountsAsUnreadable)
{
    files::writeAtomically(path, R"({"tasks":5,"notes":[{"id":"n","title":"precious"}]})");
    auto& store = open();
    EXPECT_TRUE(store.stored().isEmpty());
    store.addTodo("new");
    settle();
    EXPECT_EQ(asideFiles().size(), 1u);
}

TEST_F(BoardPersistence, FlushWritesAWaitingSaveAtOnce)
{
    auto& store = open();
    store.addTodo("last second");
    EXPECT_TRUE(store.savePending());
    store.flush();
    EXPECT_FALSE(store.savePending());
    ASSERT_TRUE(onDisk());
    EXPECT_EQ(onDisk()->tasks.size(), 1u);

    store.addTodo("at quit");
    // Destroying the store writes the waiting save without any time passing. The member is named
    // through this because the local reference hides it; that reference dangles from here on, so
    // only the file is examined.
    this->store.reset();  // the owner's end
    EXPECT_EQ(onDisk()->tasks.size(), 2u);
}

// Watching twice must work like watching once: one write from outside leads to one notification.
TEST_F(BoardPersistence, TheWatchReloadsWhatAnotherProcessWrites)
{
    auto& store = open();
    store.watchDisk();
    store.watchDisk();
    int published = 0;
    Subscription observing = store.observe([&] { ++published; });
    Stored other;
    other.tasks = {testing::task("c", nowMs(), "from the connector")};
    writeDisk(other);
    ASSERT_TRUE(loop.runUntil([&] { return !store.stored().tasks.empty(); }, 10s, 5s));
    EXPECT_EQ(store.stored().tasks[0].title, "from the connector");
    EXPECT_EQ(published, 1);
    // What came from the file is already there, so a reload must not ask for a save; two processes
    // watching each other would otherwise keep writing in turn.
    EXPECT_FALSE(store.savePending());
}

TEST_F(BoardPersistence, ReplaceForToolRunActsOnlyInToolRuns)
{
    auto& store = open();
    Stored board;
    board.tasks = {testing::task("x", 1)};
    store.replaceForToolRun(board);
    EXPECT_TRUE(store.stored().isEmpty());

    // Runs in a child process so that the tool-run mark doesn't reach the tests that follow. The
    // child reports through its exit status, 0 only if every condition held, because a failed
    // expectation inside it wouldn't count in the parent. The undo is checked first to show that
    // there was one for the replacement to clear, and _Exit leaves without running destructors or
    // exit handlers.
    EXPECT_EXIT(
        {
            markToolRun();
            auto task = store.addTodo("doomed");
            store.deleteTodos({task->id}, "Task deleted");
            bool offered = store.lastUndo().has_value();
            store.replaceForToolRun(board);
            store.replaceForToolRun(board);
            bool replaced = store.stored() == board && !store.lastUndo();
            std::string file = BoardStore::file();
            store.watchDisk();
            Stored outside;
            outside.tasks = {testing::task("outside", nowMs())};
            writeDisk(outside);
            loop.runUntil([] { return false; }, 1s, 200ms);
            bool unwatched = store.stored() == board;
            bool privateFile = file.find("/ovra-toolrun-board-" + std::to_string(::getpid()) + ".json") !=
                                   std::string::npos &&
                               file.rfind(folders::temporary(), 0) == 0;
            std::_Exit(offered && replaced && privateFile && unwatched ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Nothing flushes and no time is advanced, so the write can only come from the exit itself. That
// needs std::exit, which runs static destructors and exit handlers. The home folder is redirected
// before the first call of shared(), which keeps the store inside the test's folder.
TEST_F(BoardPersistence, TheSharedStoreSavesItsLastChangeWhenTheProcessExits)
{
    EXPECT_EXIT(
        {
            ::setenv("CFFIXED_USER_HOME", folder.c_str(), 1);
            BoardStore::shared().addTodo("typed just before quitting");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::setenv("CFFIXED_USER_HOME", folder.c_str(), 1);
    // The child's environment doesn't carry over to this process, so the variable is set again,
    // just long enough to work out the same path.
    std::string file = BoardStore::file();
    ::unsetenv("CFFIXED_USER_HOME");
    // True only if the path begins with the test's folder.
    EXPECT_EQ(file.rfind(folder, 0), 0u);
    auto bytes = files::read(file);
    ASSERT_TRUE(bytes);
    auto board = BoardJson::decode(*bytes);
    ASSERT_TRUE(board);
    ASSERT_EQ(board->tasks.size(), 1u);
    EXPECT_EQ(board->tasks[0].title, "typed just before quitting");
}

} // namespace
} // namespace ovra

namespace ovra::testing {
namespace {

// A quiet stamp marks a file version that holds just what the store's memory held, so seeing that
// version again brings no news. A save that merged in foreign records must give none, or the added
// task could be overlooked.
TEST_F(BoardFixture, AQuietSaveIsKnownByItsStampAndAMergingOneIsNot)
{
    BoardStore& board = open();
    board.addTodo("mine");
    settle();
    auto stamp = JsonDocument(path).stamp();
    ASSERT_TRUE(stamp);
    EXPECT_EQ(board.quietSaveStamp(), stamp) << "the file holds just what memory held";

    // Another process adds a task; the next save merges it in, so its version isn't quiet.
    {
        BoardStore other(path);
        other.addTodo("theirs");
        other.flush();
    }
    board.addTodo("mine too");
    settle();
    // The file now holds three tasks and memory two, which is why no stamp is offered.
    EXPECT_FALSE(board.quietSaveStamp());
    EXPECT_EQ(board.todos().size(), 2u) << "the merge doesn't reach memory until a reload";
    board.reloadFromDisk();
    EXPECT_EQ(board.todos().size(), 3u);
}

// With no delay, running the work that is already due is enough, without moving the clock. The
// titles are searched for with their quotes, so they match only as whole JSON strings.
TEST_F(BoardFixture, ASaveDelayOfZeroSavesAtOnceAndFlushWaitsForIt)
{
    BoardStore& board = open();
    board.setSaveDelay(Duration::zero());
    board.addTodo("now");
    loop.runUntilIdle();  // no time passes
    ASSERT_TRUE(files::read(path));
    EXPECT_NE(files::read(path)->find("\"now\""), std::string::npos);
    board.addTodo("later");
    board.flush();
    EXPECT_NE(files::read(path)->find("\"later\""), std::string::npos);
}

} // namespace
} // namespace ovra::testing
