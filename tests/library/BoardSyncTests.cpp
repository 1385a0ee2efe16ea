/*
 * Syncs a real board store, kept in a temporary file, with a scripted board service. A round gets
 * the service's board, merges it item by item by the time of change, and puts back the items that
 * are newer here. The tests look at the uploads, the merged store and the library's error and last
 * sync, which a failed board step must affect without undoing the library's own write. The board
 * has to exist before the client is made, and the replies have to be set before the round that
 * needs them.
 */
#include "LibraryTesting.h"

#include "board/BoardJson.h"
#include "board/BoardStore.h"

#include <filesystem>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

class BoardSyncTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The process id keeps test processes running side by side from sharing a file; a leftover
        // from an earlier process with the same id is removed next.
        path = std::filesystem::temp_directory_path() / ("library-board-" + std::to_string(getpid()) + ".json");
        std::filesystem::remove(path);
        boardStore = std::make_unique<BoardStore>(path.string());
        // Changes are written without the usual wait, so the tests needn't advance the loop for
        // saving.
        boardStore->setSaveDelay(Duration::zero());
        board = boardStore.get();
        service.document = {{"rev", 1}};
    }
    void TearDown() override
    {
        // The base fixture goes first because its board pointer refers to the store destroyed
        // next.
        LibraryTest::TearDown();
        boardStore.reset();
        std::filesystem::remove(path);
    }
    std::string encoded(const BoardRecords::Stored& stored) { return BoardJson::encode(stored).value(); }
    // The board GET answers this; PUTs of the board are kept.
    void serveBoard(int status, std::string body)
    {
        // Status and body are copied for good, but boardPutStatus is read when a PUT arrives, so a
        // test can change it afterwards. Requests other than the board's get the standard replies.
        service.override = [this, status, body](const HttpRequest& r) {
            if (r.url.find("/api/board") == std::string::npos)
                return service.standard(r);
            if (r.method == "PUT") {
                boardPuts.push_back(BoardJson::decode(r.body).value());
                return HttpResponse{boardPutStatus, {}, ""};
            }
            return HttpResponse{status, {}, body};
        };
    }
    std::filesystem::path path;
    std::unique_ptr<BoardStore> boardStore;
    std::vector<BoardRecords::Stored> boardPuts;
    int boardPutStatus = 200;
};

TEST_F(BoardSyncTest, TheServicesBoardIsMergedItemByItemAndOnlyNewerItemsGoUp)
{
    boardStore->addTodo("Write the report");
    boardStore->addNote("Groceries", "milk");
    BoardRecords::Stored mine = boardStore->stored();

    // The same board: nothing to send.
    serveBoard(200, encoded(mine));
    make();
    syncNow();
    EXPECT_TRUE(boardPuts.empty());
    EXPECT_FALSE(library->error().has_value());

    // The service holds a newer copy of the note and an older one of the task.
    BoardRecords::Stored theirs = mine;
    // Both copies differ from ours in opposite directions: the note is newer by 1000 and must win
    // here, the task is older by 1000 and must lose.
    theirs.notes[0].title = "Groceries (shared)";
    theirs.notes[0].updatedAt += 1000;
    theirs.tasks[0].title = "Old title";
    theirs.tasks[0].updatedAt -= 1000;
    loop.advance(1s);
    serveBoard(200, encoded(theirs));
    syncNow();
    EXPECT_EQ(boardStore->stored().notes[0].title, "Groceries (shared)");
    // The upload holds just the task. Sending the note back would be pointless, as the service's
    // copy is the one that won.
    ASSERT_EQ(boardPuts.size(), 1u);
    ASSERT_EQ(boardPuts[0].tasks.size(), 1u);
    EXPECT_EQ(boardPuts[0].tasks[0].title, "Write the report");
    EXPECT_TRUE(boardPuts[0].notes.empty());
    EXPECT_TRUE(library->lastSync().has_value());
}

TEST_F(BoardSyncTest, AFailedBoardStepIsSaidAndTheRoundDoesntCountAsComplete)
{
    struct Case {
        const char* what;
        int status;
        std::string body;
        int putStatus;
        std::string error;  // empty: none; "*": any sentence
    };
    boardStore->addTodo("Mine");
    // When the GET fails or can't be decoded, nothing is uploaded. The last case answers with an
    // empty board, which lacks "Mine", so an upload follows and is refused.
    const Case cases[] = {
        // The service has none until a computer sends its own.
        {"no board yet", 404, "", 200, ""},
        {"refused with words", 500, R"({"error":"Board down."})", 200, "Board down."},
        {"refused", 500, "", 200, "Couldn't sync your tasks and notes."},
        {"not a board", 200, "<html>", 200, "*"},
        {"the upload refused", 200, R"({"tasks":[],"notes":[],"labels":[]})", 500, "Couldn't save your tasks and notes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boardPuts.clear();
        boardPutStatus = c.putStatus;
        serveBoard(c.status, c.body);
        make();
        syncNow();
        if (c.error.empty()) {
            EXPECT_FALSE(library->error().has_value());
            EXPECT_TRUE(library->lastSync().has_value());
        } else {
            ASSERT_TRUE(library->error().has_value());
            if (c.error != "*") {
                EXPECT_EQ(*library->error(), c.error);
            }
            EXPECT_FALSE(library->lastSync().has_value());
        }
        // The condition covers the whole "or": one PUT for the 404 and for the refused upload,
        // none for the other three.
        EXPECT_EQ(boardPuts.size(), c.putStatus != 200 || c.status == 404 ? 1u : 0u);
        EXPECT_EQ(library->rev(), 1);  // the library's own write went through
        // Ends this case's client and lets its work run out before the next case changes the
        // replies.
        library.reset();
        loop.runUntilSettled();
    }
}

TEST_F(BoardSyncTest, WhatAnotherProcessWritesToTheBoardFileStartsARound)
{
    serveBoard(404, "");
    make();
    library->start();
    loop.runUntilSettled();
    // Starting already did a round, so the comparison below is with the count after it.
    size_t before = count("GET", "api/library");
    // The connector's write, as the folder watch would see it.
    BoardRecords::Stored written = boardStore->stored();
    // A second store on the same path plays the other process; the flush puts its task in the file
    // before ours rereads it.
    BoardStore other(path.string());
    other.setSaveDelay(Duration::zero());
    other.addTodo("From the assistant");
    other.flush();
    boardStore->reloadFromDisk();
    // Just over three seconds, enough for the round that the reread board sets off.
    loop.advance(3100ms);
    loop.runUntilSettled();
    EXPECT_EQ(count("GET", "api/library"), before + 1);
}

} // namespace
} // namespace ovra::testing
