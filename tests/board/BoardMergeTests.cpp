/*
 * Checks how two copies of a board become one, first on plain record lists and then through an
 * open store. A merge yields two results: the combined list, and the local records that the other
 * side lacks or holds in an older form. The newer updatedAt wins and tombstones compete like live
 * records. The store tests add the effects around that: when observers are told, when a save is
 * scheduled and what reaches the file.
 */
#include "BoardTesting.h"

#include "board/BoardJson.h"
#include "board/BoardRecords.h"

namespace ovra {
namespace {

using Todo = BoardRecords::Todo;

// "id:<side><updatedAt>", with "x" after a tombstone; the side is the title ("L" local, "R" remote).
Todo rec(const std::string& spec)
{
    Todo t;
    auto colon = spec.find(':');
    t.id = spec.substr(0, colon);
    t.title = spec.substr(colon + 1, 1);
    std::string rest = spec.substr(colon + 2);
    // A trailing "x" has to come off before the number is parsed: "a:R5x" leaves "5x", then 5. The
    // tombstone's title is cleared as well, so its side is no longer known.
    t.deleted = !rest.empty() && rest.back() == 'x';
    if (t.deleted) {
        rest.pop_back();
        t.title.clear();
    }
    t.updatedAt = std::stod(rest);
    return t;
}

std::vector<Todo> list(const std::vector<std::string>& specs)
{
    std::vector<Todo> out;
    for (const auto& s : specs)
        out.push_back(rec(s));
    return out;
}

// Turns records back into the notation of rec, in list order, so a table row checks order along
// with content. Tombstones print without a side: "a:R3x" comes back as "a:3x".
std::string describe(const std::vector<Todo>& records)
{
    std::string out;
    for (const auto& t : records) {
        if (!out.empty())
            out += ' ';
        char number[32];
        std::snprintf(number, sizeof number, "%g", t.updatedAt);
        out += t.id + ":" + (t.deleted ? "" : t.title) + number + (t.deleted ? "x" : "");
    }
    return out;
}

TEST(BoardMerge, ListMergeTable)
{
    struct Case {
        const char* name;
        std::vector<std::string> local, remote;
        const char* merged;
        const char* up;
    };
    // A missing copy counts as time -1 and only a strictly newer one wins, so records at -1 are
    // neither uploaded nor taken over. The two results are ordered differently: with x:3, y:4, x:7
    // the merged list keeps x in its first place, while the upload goes by time and gives y:4
    // before x:7.
    const Case cases[] = {
        {"equal times keep the local copy, even against a tombstone",
         {"a:L5", "b:L7"}, {"a:R5x", "b:R7"}, "a:L5 b:L7", ""},
        {"a newer live copy brings a deleted item back", {"a:L5x"}, {"a:R6"}, "a:R6", ""},
        {"a newer local live copy is uploaded over a remote tombstone", {"a:L6"}, {"a:R5x"}, "a:L6", "a:L6"},
        {"a remote-only tombstone comes back", {}, {"a:R3x"}, "a:3x", ""},
        {"repeated local ids keep the newest at the first position",
         {"x:L3", "y:L4", "x:L7"}, {}, "x:L7 y:L4", "y:L4 x:L7"},
        {"repeated remote ids keep the newest, the earliest on a tie",
         {}, {"x:R3", "x:R8", "x:S8"}, "x:R8", ""},
        {"records at or below -1", {"l:L-1"}, {"r:R-1", "s:R-2"}, "l:L-1", ""},
        {"both empty", {}, {}, "", ""},
        {"local empty: remote survivors oldest first", {}, {"b:R5", "a:R2", "c:R9"}, "a:R2 b:R5 c:R9", ""},
        {"remote empty: everything above -1 is uploaded, oldest first",
         {"b:L5", "a:L2", "n:L-1"}, {}, "b:L5 a:L2 n:L-1", "a:L2 b:L5"},
        {"the local order holds, remote-only records follow",
         {"b:L1", "a:L1"}, {"c:R2", "a:R4"}, "b:L1 a:R4 c:R2", "b:L1"},
        {"remote-only records sharing a time come in id order", {}, {"z:R1", "m:R1", "a:R1"}, "a:R1 m:R1 z:R1", ""},
    };
    for (const auto& c : cases) {
        auto result = BoardRecords::merged(list(c.local), list(c.remote));
        EXPECT_EQ(describe(result.all), c.merged) << c.name;
        EXPECT_EQ(describe(result.up), c.up) << c.name;
    }
}

TEST(BoardMerge, BoardsMergeListByList)
{
    BoardRecords::Stored local, remote;
    local.tasks = list({"a:L2"});
    remote.tasks = list({"a:R1", "b:R1"});
    local.notes.push_back(BoardRecords::Note{});
    local.notes[0].id = "n";
    local.notes[0].updatedAt = 1;
    // Exists only on the remote side, so it joins the merged board and is not sent back.
    remote.labels.push_back(BoardRecords::Tag{"l", "x", 1, 3, false});
    auto result = local.merged(remote);
    EXPECT_EQ(describe(result.all.tasks), "a:L2 b:R1");
    EXPECT_EQ(describe(result.up.tasks), "a:L2");
    EXPECT_EQ(result.up.notes.size(), 1u);
    EXPECT_EQ(result.all.labels.size(), 1u);
    EXPECT_TRUE(result.up.labels.empty());
}

// Runs the merge through a store opened on the fixture's file.
class StoreMerge : public testing::BoardFixture {};

TEST_F(StoreMerge, RemoteBoardEqualOrOlderChangesNothing)
{
    auto& store = open();
    store.addTodo("one");
    store.addTodo("two");
    // Lets the saves of the two additions finish; otherwise savePending would be true before the
    // merge begins.
    settle();
    int published = 0;
    Subscription observing = store.observe([&] { ++published; });
    auto before = files::read(path);

    auto up = store.merge(store.stored());
    EXPECT_TRUE(up.isEmpty());
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(store.savePending());

    BoardRecords::Stored older = store.stored();
    // Ten less makes the local task the newer one. It is returned for upload, yet the local board
    // does not change, so nothing is published or saved.
    older.tasks[0].updatedAt -= 10;
    older.tasks[0].title = "older";
    up = store.merge(older);
    ASSERT_EQ(up.tasks.size(), 1u);
    EXPECT_EQ(up.tasks[0].id, store.stored().tasks[0].id);
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(store.savePending());
    EXPECT_EQ(files::read(path), before);
}

TEST_F(StoreMerge, NewerRemoteCopiesArePublishedAndSavedButNeverCallOnChange)
{
    auto& store = open();
    int changes = 0;
    store.onChange = [&] { ++changes; };
    BoardRecords::Stored remote;
    remote.tasks = list({"r:R5"});
    auto up = store.merge(remote);
    EXPECT_TRUE(up.isEmpty());
    EXPECT_EQ(store.stored().tasks.size(), 1u);
    // Taking over remote records does not count as a local edit, so onChange stays silent although
    // a save is scheduled.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(store.savePending());
    settle();
    auto file = BoardJson::decode(*files::read(path));
    ASSERT_TRUE(file);
    EXPECT_EQ(describe(file->tasks), "r:R5");
}

TEST_F(StoreMerge, RepeatedIdsInMemoryArePublishedOnce)
{
    BoardRecords::Stored onDisk;
    onDisk.tasks = list({"x:L3", "y:L4", "x:L7"});
    // Must be written before open, which loads it. Reading keeps the repeated ids, as the count of
    // three shows.
    files::writeAtomically(path, *BoardJson::encode(onDisk));
    auto& store = open();
    ASSERT_EQ(store.stored().tasks.size(), 3u);
    // Even an empty remote board makes the merge fold the repeats together, and that change alone
    // schedules a save.
    store.merge(BoardRecords::Stored{});
    EXPECT_EQ(describe(store.stored().tasks), "x:L7 y:L4");
    EXPECT_TRUE(store.savePending());
}

} // namespace
} // namespace ovra
