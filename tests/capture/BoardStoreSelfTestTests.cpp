// The live store's section of the self-test outside a tool run: nothing reported, nothing changed.
#include "board/BoardStore.h"
#include "capture/BoardStoreSelfTest.h"
#include "capture/SelfTestReport.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/ToolRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace ovra {
namespace {

TEST(BoardStoreSelfTest, OutsideAToolRunReportsNothingAndLeavesTheStoreAlone)
{
    // The silence checked below is only expected outside a tool run, so the test stops here if the
    // process counts as one.
    ASSERT_FALSE(isToolRun());
    const std::string path = folders::temporary() + "/store-section-board.json";
    files::remove(path);
    {
        // The inner block ends the store's life before its file and lock file are removed.
        BoardStore store(path);
        store.addTag("Home");
        store.addNote({.title = "Keep me", .pinned = true});
        store.addTodo(BoardStore::NewTodo{.title = "Keep me too", .important = true});
        // Writes the edits out now, so the file is complete when it is read for comparison and no
        // save is left pending that could be mistaken for a change.
        store.flush();
        const BoardRecords::Stored before = store.stored();
        const std::uint64_t version = store.version();
        const auto undoBefore = store.lastUndo();
        const auto fileBefore = files::read(path);

        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        SelfTestReport report(out);
        BoardStoreSelfTest::run(report, store);
        // The stream's buffer and size are only settled once it is flushed or closed, so closing
        // comes before the copy; freeing the buffer is the caller's job.
        std::fclose(out);
        std::string printed(buffer, size);
        std::free(buffer);

        EXPECT_EQ(printed, "");
        EXPECT_EQ(report.failures(), 0);
        EXPECT_EQ(store.stored(), before);
        EXPECT_EQ(store.version(), version);
        EXPECT_EQ(store.lastUndo(), undoBefore);
        EXPECT_FALSE(store.savePending());
        EXPECT_EQ(files::read(path), fileBefore);
    }
    files::remove(path);
    files::remove(path + ".lock");
}

} // namespace
} // namespace ovra
