// The two board listings: records, orders, filters and limits.
#include "ConnectorTesting.h"

namespace ovra::testing {
namespace {

using BoardListings = ConnectorTest;
using Todo = BoardStore::Todo;
using Note = BoardStore::Note;
using Tag = BoardStore::Tag;

// Fills a board, mostly by committing a whole Stored at once, and compares the JSON that
// list_tasks and list_notes give back. Committing directly lets a test set ids, times and orders
// that the tools would choose themselves. ids() reduces a listing to its ids, so that order and
// filtering can be checked apart from the records. The overdue marks need the fixture's clock to
// stand on 5 November 2026, after 10:59 and before 15:00 in Berlin.
Todo task(std::string id, std::string title)
{
    Todo t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.updatedAt = 1;
    return t;
}

std::vector<std::string> ids(const json::Value& list)
{
    std::vector<std::string> out;
    for (const auto& item : list)
        out.push_back(item["id"]);
    return out;
}

TEST_F(BoardListings, EmptyBoard)
{
    EXPECT_EQ(data("list_tasks"), json::Value::parse(R"({"labels":[],"tasks":[]})"));
    EXPECT_EQ(data("list_notes"), json::Value::parse(R"({"labels":[],"notes":[]})"));
}

TEST_F(BoardListings, TaskOrderAndRecords)
{
    // Berlin is one hour ahead of UTC in November, so 15:00 becomes 14:00 UTC. Midnight gives hour
    // -1, which stands for 23:00 on the day before.
    auto at = [](int day, int hour, int minute) { return utc(2026, 11, day, hour - 1, minute); };  // Berlin times
    BoardStore::Stored board;
    Todo starredUndated = task("starred-undated", "a");
    starredUndated.important = true;
    Todo overdue = task("overdue-yesterday", "b");
    overdue.due = at(4, 0, 0);
    Todo today = task("today-all-day", "c");
    today.due = at(5, 0, 0);
    Todo timedLater = task("today-15h", "d");
    timedLater.due = at(5, 15, 0);
    timedLater.allDay = false;
    Todo minuteAgo = task("timed-minute-ago", "e");
    minuteAgo.due = at(5, 10, 59);
    minuteAgo.allDay = false;
    Todo sameA = task("same-order-2", "f");
    sameA.due = at(9, 0, 0);
    sameA.order = 2;
    Todo sameB = task("same-order-1", "g");
    sameB.due = at(9, 0, 0);
    sameB.order = 1;
    Todo undated = task("undated", "h");
    // Empty notes aren't the same as none: this record lists "notes":"", while a task without
    // notes has no such field.
    undated.notes = "";
    // One id of a label that is gone and one id twice. The record drops the first and repeats the
    // second, giving Home, Home.
    undated.labels = {"gone", "l1", "l1"};
    Todo done = task("done-overdue", "i");
    done.done = true;
    done.due = at(1, 0, 0);
    // Stored out of order, so the expected order can only come from the listing.
    board.tasks = {undated, sameA, done, timedLater, overdue, today, starredUndated, minuteAgo, sameB};
    Tag l1{"l1", "Home", 1, 1, false};
    Tag gone{"gone", "", 0, 1, true};
    board.labels = {l1, gone};
    store->commit(board);

    json::Value list = data("list_tasks");
    // The starred task leads even without a date. Dated ones follow by time, where an all-day task
    // counts from midnight and so precedes 10:59; equal dates go by order, 1 before 2. Undated
    // ones come last.
    EXPECT_EQ(ids(list["tasks"]), (std::vector<std::string>{"starred-undated", "overdue-yesterday", "today-all-day",
                                                              "timed-minute-ago", "today-15h", "same-order-1",
                                                              "same-order-2", "undated"}));
    std::map<std::string, json::Value> byID;
    for (const auto& record : list["tasks"])
        byID[record["id"]] = record;
    EXPECT_EQ(byID["overdue-yesterday"]["due"], "2026-11-04");
    EXPECT_EQ(byID["overdue-yesterday"]["overdue"], true);
    // Its due time, midnight today, has passed, but an all-day task isn't overdue until its day is
    // over.
    EXPECT_FALSE(byID["today-all-day"].contains("overdue"));
    EXPECT_EQ(byID["timed-minute-ago"]["overdue"], true);
    EXPECT_EQ(byID["timed-minute-ago"]["due"], "2026-11-05T10:59");
    EXPECT_FALSE(byID["today-15h"].contains("overdue"));
    EXPECT_EQ(byID["undated"], json::Value::parse(
                                   R"({"done":false,"id":"undated","important":false,"labels":["Home","Home"],"notes":"","title":"h"})"));
    EXPECT_FALSE(byID["starred-undated"].contains("labels"));
    // The task counts once although it holds the label's id twice, and the label that is gone
    // isn't listed.
    EXPECT_EQ(list["labels"], json::Value::parse(R"([{"name":"Home","notes":0,"tasks":1}])"));

    json::Value withDone = data("list_tasks", {{"include_done", true}});
    EXPECT_EQ(withDone["tasks"].back()["id"], "done-overdue");
    // Due on 1 November, but a done task isn't marked overdue.
    EXPECT_FALSE(withDone["tasks"].back().contains("overdue"));
}

TEST_F(BoardListings, OnlyTheTwentyLatestDoneTasks)
{
    BoardStore::Stored board;
    for (int i = 0; i < 25; ++i) {
        Todo t = task("done-" + std::to_string(i), "x");
        t.done = true;
        // Tasks 0 to 23 are done a minute apart; 24 has no completion time and so ranks behind
        // them.
        if (i != 24)
            t.doneAt = utc(2026, 11, 1, 0, i);
        board.tasks.push_back(t);
    }
    board.tasks.push_back(task("open", "y"));
    store->commit(board);
    EXPECT_EQ(ids(data("list_tasks")["tasks"]), std::vector<std::string>{"open"});
    auto listed = ids(data("list_tasks", {{"include_done", true}})["tasks"]);
    // The open task plus 20 done ones, from done-23 down to done-4. Tasks 0 to 3 and the undated
    // 24 fall out.
    ASSERT_EQ(listed.size(), 21u);
    EXPECT_EQ(listed[0], "open");
    EXPECT_EQ(listed[1], "done-23");
    EXPECT_EQ(listed[20], "done-4");
}

TEST_F(BoardListings, LabelFilter)
{
    call("add_task", {{"title", "a"}, {"labels", {"Home"}}});
    call("add_task", {{"title", "b"}});
    call("add_note", {{"title", "n"}, {"labels", {"Home"}}});
    // Names match without regard to case or outer spaces. A blank, a number or null means no
    // filter, so both tasks come back.
    struct Case {
        json::Value label;
        size_t tasks;
    } cases[] = {{"home", 1}, {"  HOME ", 1}, {"", 2}, {"  ", 2}, {5, 2}, {nullptr, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(data("list_tasks", {{"label", c.label}})["tasks"].size(), c.tasks) << c.label;
    // An unknown label is an error that names the existing ones, not an empty list.
    Answer missing = call("list_notes", {{"label", "nope"}});
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.text, "No label called that. Labels: Home.");
    EXPECT_EQ(data("list_notes", {{"label", "Home"}})["notes"].size(), 1u);
    // Each label counts both tasks and notes, whichever listing was asked for.
    EXPECT_EQ(data("list_notes")["labels"], json::Value::parse(R"([{"name":"Home","notes":1,"tasks":1}])"));
}

TEST_F(BoardListings, NoteRecordsQueriesAndOrder)
{
    BoardStore::Stored board;
    auto note = [](std::string id, double updated) {
        Note n;
        n.id = std::move(id);
        n.updatedAt = updated;
        return n;
    };
    Note bold = note("bold", 5);
    bold.title = "Plan";
    bold.body = "buy **paint** today";
    Note list = note("list", 3);
    list.items = std::vector<BoardStore::ChecklistItem>{BoardStore::ChecklistItem("id1", "call mum", true)};
    Note empty = note("empty-list", 9);
    // An empty checklist is still a checklist: the record shows "items":[], where a text note has
    // no items field.
    empty.items = std::vector<BoardStore::ChecklistItem>{};
    empty.title = " ";
    Note pinned = note("pinned-old", 1);
    pinned.pinned = true;
    pinned.body = "x";
    Note archived = note("archived", 10);
    archived.archived = true;
    archived.body = "paint the shed";
    board.notes = {bold, list, empty, pinned, archived};
    store->commit(board);

    json::Value all = data("list_notes");
    // The pinned note leads although it is the oldest; the rest go by update time, 9, 5, 3. The
    // archived one, with 10, is left out.
    EXPECT_EQ(ids(all["notes"]), (std::vector<std::string>{"pinned-old", "empty-list", "bold", "list"}));
    EXPECT_EQ(all["notes"][1], json::Value::parse(R"({"color":"default","id":"empty-list","items":[],"pinned":false,"title":" "})"));
    // Fields without a value, here the title and the labels, are left out of the record.
    EXPECT_EQ(all["notes"][0], json::Value::parse(R"({"body":"x","color":"default","id":"pinned-old","pinned":true})"));
    EXPECT_EQ(all["notes"][3]["items"], json::Value::parse(R"([{"done":true,"text":"call mum"}])"));

    // The archived note also contains the word, but is searched only when include_archived is set.
    EXPECT_EQ(ids(data("list_notes", {{"query", "paint"}})["notes"]), std::vector<std::string>{"bold"});
    // The query is trimmed, ignores case and also looks into checklist items.
    EXPECT_EQ(ids(data("list_notes", {{"query", "  CALL "}})["notes"]), std::vector<std::string>{"list"});
    json::Value withArchived = data("list_notes", {{"query", "paint"}, {"include_archived", true}});
    EXPECT_EQ(ids(withArchived["notes"]), (std::vector<std::string>{"archived", "bold"}));
    EXPECT_EQ(withArchived["notes"][0]["archived"], true);
}

TEST_F(BoardListings, AtMostAHundredNotes)
{
    BoardStore::Stored board;
    for (int i = 0; i < 150; ++i) {
        Note n;
        n.id = "n" + std::to_string(i);
        n.body = "match";
        n.updatedAt = i;
        // One of the oldest notes is pinned: it would be lost if the list were cut to 100 before
        // the pinned notes are moved to the front.
        n.pinned = i == 3;
        board.notes.push_back(n);
    }
    store->commit(board);
    auto listed = ids(data("list_notes", {{"query", "match"}})["notes"]);
    ASSERT_EQ(listed.size(), 100u);
    EXPECT_EQ(listed[0], "n3");
    // After n3 come the 99 newest, n149 down to n51.
    EXPECT_EQ(listed[1], "n149");
}

} // namespace
} // namespace ovra::testing
