// The writing board tools and the due-date reader, against a store on a board file of its own.
#include "ConnectorTesting.h"

#include "board/BoardJson.h"

#include <set>

namespace ovra::testing {
namespace {

using BoardTools = ConnectorTest;
using Todo = BoardStore::Todo;
using Note = BoardStore::Note;

// Calls the writing tools by name and checks both the answer text and what the store holds
// afterwards. The tools make up the ids, so idIn() takes them out of an answer for use in the next
// call. Within a test the calls build on each other, so moving or dropping one changes what the
// later lines may expect. The date reader is tested directly, with localText() turning its result
// back into wall time.
std::string idIn(const std::string& text)
{
    auto at = text.find("(id ");
    // The id starts after the four characters of the search text and ends before the bracket: "(id
    // 7)" gives 7. An answer without an id, or with the plural "(ids ", gives an empty string.
    return at == std::string::npos ? "" : text.substr(at + 4, text.find(')', at) - at - 4);
}

std::string localText(std::chrono::system_clock::time_point t)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // Uses the zone of the process, so the expected times below hold only when that is Berlin.
    localtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    return buffer;
}

TEST(ParseDue, Forms)
{
    // A missing date still reports allDay as true. 02:30 on 2026-10-25 happens twice in Berlin;
    // comparing wall times accepts either one.
    struct Case {
        json::Value value;
        std::optional<std::string> local;  // nothing: no date
        bool allDay;
    } cases[] = {
        {nullptr, std::nullopt, true},
        {5, std::nullopt, true},
        {"", std::nullopt, true},
        {"  \n", std::nullopt, true},
        {"2026-11-06", "2026-11-06 00:00:00", true},
        {" 2026-11-06T15:00 ", "2026-11-06 15:00:00", false},
        {"2026-11-06T15:00:42", "2026-11-06 15:00:42", false},
        // Berlin skips 02:00–03:00 on 2026-03-29: the time moves forward by the hour.
        {"2026-03-29T02:30", "2026-03-29 03:30:00", false},
        {"2026-10-25T02:30", "2026-10-25 02:30:00", false},
    };
    for (const Case& c : cases) {
        // JSON null goes in as a null pointer, the form for an argument that wasn't given; the
        // number 5 and blank text also count as no date.
        auto due = OvraConnector::parseDue(c.value.is_null() ? nullptr : &c.value);
        EXPECT_EQ(due.allDay, c.allDay) << c.value;
        // Stops the test on a mismatch, because the check below reads the date.
        ASSERT_EQ(due.date.has_value(), c.local.has_value()) << c.value;
        if (c.local) {
            EXPECT_EQ(localText(*due.date), *c.local) << c.value;
        }
    }
    // 30 February and hour 25 have the right shape but don't exist; a space in place of the T is
    // refused too.
    for (const char* bad : {"next friday", "2026-02-30", "2026-11-06T25:00", "2026-11-06 15:00", "06.11.2026"}) {
        json::Value value = bad;
        EXPECT_THROW(OvraConnector::parseDue(&value), OvraConnector::Failure) << bad;
        // Called a second time to read the message, which EXPECT_THROW doesn't hand over.
        try {
            OvraConnector::parseDue(&value);
        } catch (const OvraConnector::Failure& f) {
            EXPECT_EQ(f.message, "due should look like 2026-11-06 or 2026-11-06T15:00.");
        }
    }
}

TEST_F(BoardTools, AddTask)
{
    // The title is trimmed, and three spellings of one label make a single tag that the task holds
    // once.
    Answer added = call("add_task", {{"title", "  Call the plumber  "}, {"labels", {"Home", "home", " HOME "}}});
    std::string id = idIn(added.text);
    EXPECT_EQ(added.text, "Added “Call the plumber” (id " + id + ").");
    auto tasks = store->todos();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_FALSE(tasks[0].due);
    EXPECT_TRUE(tasks[0].allDay);
    EXPECT_FALSE(tasks[0].notes);
    EXPECT_EQ(tasks[0].labels.size(), 1u);
    EXPECT_EQ(store->tags().size(), 1u);

    call("add_task", {{"title", "Dated"}, {"due", "2026-11-06"}, {"notes", ""}, {"important", true}});
    call("add_task", {{"title", "Timed"}, {"due", "2026-11-06T15:00"}});
    tasks = store->todos();
    EXPECT_TRUE(tasks[1].allDay);
    EXPECT_TRUE(tasks[1].due);
    EXPECT_EQ(tasks[1].notes, "") << "empty details are kept";
    EXPECT_TRUE(tasks[1].important);
    EXPECT_FALSE(tasks[2].allDay);

    // A title of the wrong type gets the same message as a missing one, while a blank one gets its
    // own.
    struct Failing {
        json::Value arguments;
        const char* message;
    } failing[] = {
        {{{"title", "   "}}, "The title is empty."},
        {json::Value::object(), "'title' is required."},
        {{{"title", 4}}, "'title' is required."},
        {{{"title", "x"}, {"due", "someday"}}, "due should look like 2026-11-06 or 2026-11-06T15:00."},
    };
    for (const Failing& f : failing) {
        Answer a = call("add_task", f.arguments);
        EXPECT_TRUE(a.isError);
        EXPECT_EQ(a.text, f.message) << f.arguments;
    }
    // The three tasks from above: a refused call adds nothing.
    EXPECT_EQ(store->todos().size(), 3u);
}

TEST_F(BoardTools, AddTaskAtTheLimit)
{
    BoardStore::Stored full;
    // Committed directly, which fills the board to exactly the limit without 500 tool calls.
    for (int i = 0; i < 500; ++i) {
        Todo t;
        t.id = "t" + std::to_string(i);
        t.title = "task";
        t.updatedAt = 1;
        full.tasks.push_back(t);
    }
    store->commit(full);
    EXPECT_EQ(call("add_task", {{"title", "one more"}}).text, "That's the most tasks Ovra keeps (500).");
    // The title is checked before the limit, so a blank one gets its own message even on a full
    // board.
    EXPECT_EQ(call("add_task", {{"title", " "}}).text, "The title is empty.");
}

TEST_F(BoardTools, UpdateTask)
{
    std::string id = idIn(call("add_task", {{"title", "Draft"}, {"due", "2026-11-06"}, {"notes", "old"}}).text);
    // Reads the store anew on each use, since the calls in between change the task.
    auto task = [&] { return store->todos().at(0); };

    // A blank title is ignored, not refused, and the other changes in the call still apply.
    EXPECT_EQ(call("update_task", {{"id", id}, {"title", "  "}, {"done", true}}).text, "Updated.");
    EXPECT_EQ(task().title, "Draft");
    EXPECT_TRUE(task().done);
    auto doneAt = task().doneAt;
    ASSERT_TRUE(doneAt);
    // Moves the clock on, so that a completion time set again would differ from the one kept
    // above.
    loop.advance(std::chrono::minutes(5));
    call("update_task", {{"id", id}, {"done", true}});
    EXPECT_EQ(task().doneAt, doneAt) << "already done keeps its completion time";
    call("update_task", {{"id", id}, {"done", false}});
    EXPECT_FALSE(task().doneAt);

    // Empty notes remove the details here, whereas add_task stores them as an empty text.
    call("update_task", {{"id", id}, {"title", " Final "}, {"notes", ""}, {"important", true}});
    EXPECT_EQ(task().title, "Final");
    EXPECT_FALSE(task().notes);
    EXPECT_TRUE(task().important);
    EXPECT_TRUE(task().due) << "without due the date stays";
    // Both null and an empty text clear the date. Clearing it also sets allDay back to true, as
    // the timed date before the second one shows.
    call("update_task", {{"id", id}, {"due", nullptr}});
    EXPECT_FALSE(task().due);
    call("update_task", {{"id", id}, {"due", "2026-11-07T09:30"}});
    EXPECT_FALSE(task().allDay);
    call("update_task", {{"id", id}, {"due", ""}});
    EXPECT_FALSE(task().due);
    EXPECT_TRUE(task().allDay);

    // The date is read before any change is made, so the title in the same call isn't applied
    // either.
    Answer bad = call("update_task", {{"id", id}, {"due", "soon"}, {"title", "Changed"}});
    EXPECT_TRUE(bad.isError);
    EXPECT_EQ(task().title, "Final") << "a bad date changes nothing";

    EXPECT_EQ(call("update_task", {{"id", "nope"}}).text, "No task with id nope. Use list_tasks.");
    // Delete wins over the other fields in the call.
    EXPECT_EQ(call("update_task", {{"id", id}, {"delete", true}, {"title", "ignored"}}).text, "Deleted.");
    EXPECT_TRUE(store->todos().empty());
    EXPECT_EQ(call("update_task", {{"id", id}}).text, "No task with id " + id + ". Use list_tasks.");
}

TEST_F(BoardTools, UpdateTaskIntoANote)
{
    std::string id = idIn(call("add_task", {{"title", "Idea"}, {"notes", "details"}, {"labels", {"Work"}}}).text);
    // The new title is applied before the conversion, so the note carries it. The task's notes
    // become the body, the label moves along and the task is gone.
    Answer turned = call("update_task", {{"id", id}, {"title", "Better idea"}, {"convert_to_note", true}});
    std::string noteID = idIn(turned.text);
    EXPECT_EQ(turned.text, "Turned into a note (id " + noteID + ").");
    EXPECT_TRUE(store->todos().empty());
    ASSERT_EQ(store->notes().size(), 1u);
    Note note = store->notes()[0];
    EXPECT_EQ(note.id, noteID);
    EXPECT_EQ(note.title, "Better idea");
    EXPECT_EQ(note.body, "details");
    EXPECT_EQ(note.labels.size(), 1u);
}

TEST_F(BoardTools, AddNote)
{
    std::vector<std::string> many;
    // Five more than a checklist holds: the surplus is cut without an error, just as the unknown
    // colour falls back to default.
    for (int i = 0; i < 45; ++i)
        many.push_back("item " + std::to_string(i));
    std::string id = idIn(call("add_note", {{"items", many}, {"color", "neon"}, {"pinned", true}}).text);
    Note note = store->notes().at(0);
    EXPECT_EQ(note.id, id);
    ASSERT_TRUE(note.items);
    EXPECT_EQ(note.items->size(), 40u);
    EXPECT_EQ(note.color, "default");
    EXPECT_TRUE(note.pinned);

    // An empty list, no arguments and nothing but white space all count as an empty note.
    EXPECT_EQ(call("add_note", {{"items", json::Value::array()}}).text, "The note is empty.");
    EXPECT_EQ(call("add_note").text, "The note is empty.");
    EXPECT_EQ(call("add_note", {{"title", " "}, {"body", "\n"}}).text, "The note is empty.");
    call("add_note", {{"title", "Plan"}, {"body", "**bold**"}, {"color", "sage"}, {"items", {1, 2}}});
    Note plain = store->notes().at(1);
    EXPECT_FALSE(plain.items) << "items that aren't all strings count as absent";
    EXPECT_EQ(plain.color, "sage");
}

TEST_F(BoardTools, UpdateNoteChecklists)
{
    std::string id = idIn(call("add_note", {{"items", {"milk", "eggs"}}}).text);
    // "EGGS" matches no item and is passed over without an error.
    call("update_note", {{"id", id}, {"checked", {"milk", "EGGS"}}});
    auto items = *store->notes().at(0).items;
    EXPECT_TRUE(items[0].done);
    EXPECT_FALSE(items[1].done) << "checked matches exactly";
    std::string milkID = items[0].id;

    // New items are paired with old ones by text. The first milk takes over the old id and its
    // tick; bread has no partner, and the second milk finds the only old one taken, so both start
    // unticked.
    call("update_note", {{"id", id}, {"items", {"milk", "bread", "milk"}}});
    items = *store->notes().at(0).items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, milkID);
    EXPECT_TRUE(items[0].done);
    EXPECT_FALSE(items[1].done);
    EXPECT_NE(items[2].id, milkID) << "a repeated text gets an id of its own";
    EXPECT_FALSE(items[2].done);
    std::set<std::string> ids{items[0].id, items[1].id, items[2].id};
    EXPECT_EQ(ids.size(), 3u);

    // Two old items with one text: each new one takes a different old one.
    call("update_note", {{"id", id}, {"items", {"milk", "milk"}}});
    auto again = *store->notes().at(0).items;
    // Both old milks are used up in order, the first and the third of the previous list.
    EXPECT_EQ(again[0].id, items[0].id);
    EXPECT_EQ(again[1].id, items[2].id);
}

TEST_F(BoardTools, UpdateNoteFields)
{
    std::string id = idIn(call("add_note", {{"title", "T"}, {"body", "B"}}).text);
    auto note = [&] { return store->notes().at(0); };
    // Archived wins over pinned when one call sets both.
    call("update_note", {{"id", id}, {"archived", true}, {"pinned", true}, {"color", "rose"}, {"labels", {"A", "B"}}});
    EXPECT_TRUE(note().archived);
    EXPECT_FALSE(note().pinned);
    EXPECT_EQ(note().color, "rose");
    EXPECT_EQ(note().labels.size(), 2u);
    // Unlike a task's title, a note's can be emptied, and an empty list removes its labels.
    call("update_note", {{"id", id}, {"title", ""}, {"labels", json::Value::array()}, {"checked", {"B"}}});
    EXPECT_EQ(note().title, "");
    EXPECT_TRUE(note().labels.empty());
    EXPECT_FALSE(note().items) << "checked does nothing on a text note";
    // Giving items turns the text note into a checklist.
    call("update_note", {{"id", id}, {"items", {"x"}}});
    EXPECT_TRUE(note().items);
    EXPECT_EQ(note().body, "B") << "the text stays stored";

    EXPECT_EQ(call("update_note", {{"id", "nope"}}).text, "No note with id nope. Use list_notes.");
    EXPECT_EQ(call("update_note", {{"id", id}, {"delete", true}}).text, "Deleted.");
    EXPECT_TRUE(store->notes().empty());
}

TEST_F(BoardTools, UpdateNoteIntoTasks)
{
    std::string id = idIn(call("add_note", {{"title", "Trip"}, {"items", {"pack", "book", "go"}}}).text);
    // The tick is applied before the conversion, so "go" counts as done and only the other two
    // become tasks.
    Answer turned = call("update_note", {{"id", id}, {"checked", {"go"}}, {"convert_to_tasks", true}});
    auto tasks = store->todos();
    ASSERT_EQ(tasks.size(), 2u);
    // Compared as a set, so the order in which the store returns the tasks doesn't matter.
    std::set<std::string> titles{tasks[0].title, tasks[1].title};
    EXPECT_EQ(titles, (std::set<std::string>{"pack", "book"}));
    // The answer names the ids in the order of the items, so the id of "pack" has to come first.
    std::string first = tasks[0].title == "pack" ? tasks[0].id : tasks[1].id;
    std::string second = tasks[0].title == "pack" ? tasks[1].id : tasks[0].id;
    EXPECT_EQ(turned.text, "Turned into 2 tasks (ids " + first + ", " + second + ").");
    EXPECT_TRUE(store->notes().empty());

    // A note without items becomes a single task, and the answer changes to the singular.
    std::string one = idIn(call("add_note", {{"title", "Single"}}).text);
    Answer single = call("update_note", {{"id", one}, {"convert_to_tasks", true}});
    EXPECT_EQ(single.text, "Turned into a task (id " + store->todos().back().id + ").");

    std::string ticked = idIn(call("add_note", {{"items", {"a"}}}).text);
    // Ticking the only item leaves nothing to convert. The note stays, along with the tick made in
    // the same call.
    Answer none = call("update_note", {{"id", ticked}, {"checked", {"a"}}, {"convert_to_tasks", true}});
    EXPECT_EQ(none.text, "Nothing to turn into a task: the note is empty, every item is ticked, or the task list is full.");
    EXPECT_TRUE(store->notes().at(0).items->at(0).done) << "the other changes stay";
}

TEST_F(BoardTools, UpdateLabel)
{
    // The board has no labels yet, so the list in the message is empty.
    EXPECT_EQ(call("update_label", {{"name", "any"}}).text, "No label called that. Labels: .");
    call("add_task", {{"title", "t"}, {"labels", {"Home", "Work"}}});
    EXPECT_EQ(call("update_label", {{"name", "nope"}}).text, "No label called that. Labels: Home, Work.");
    // A label may change the case of its own name; only a clash with another label is refused, and
    // that comparison ignores case as well.
    EXPECT_EQ(call("update_label", {{"name", " home "}, {"rename", "HOME"}}).text, "Updated.");
    EXPECT_EQ(store->tags()[0].name, "HOME");
    EXPECT_EQ(call("update_label", {{"name", "home"}, {"rename", "work"}}).text, "Another label already has that name.");
    EXPECT_EQ(call("update_label", {{"name", "home"}, {"rename", "  "}}).text, "The new name is empty.");
    // Without a new name the call changes nothing and still answers "Updated."
    EXPECT_EQ(call("update_label", {{"name", "work"}}).text, "Updated.");
    // Delete wins over rename, and the name is found whatever its case.
    EXPECT_EQ(call("update_label", {{"name", "WORK"}, {"delete", true}, {"rename", "x"}}).text, "Deleted the label.");
    ASSERT_EQ(store->tags().size(), 1u);
    // Deleting a label doesn't touch the tasks, so this one still holds two ids though one tag is
    // left.
    EXPECT_EQ(store->todos()[0].labels.size(), 2u) << "tasks keep the id";
}

TEST_F(BoardTools, EveryCallReloadsTheFileFirst)
{
    // Another process writes a task to the board file.
    BoardStore::Stored other;
    Todo t;
    t.id = "from-the-app";
    t.title = "Written elsewhere";
    t.updatedAt = BoardStore::nowMilliseconds();
    other.tasks.push_back(t);
    // Written past the store, straight to its path. The update below can find the task only if the
    // call reads the file again first.
    files::writeAtomically(store->path(), BoardJson::encode(other).value());
    EXPECT_EQ(call("update_task", {{"id", "from-the-app"}, {"done", true}}).text, "Updated.");
    // A name that isn't a board tool gives no answer at all, which differs from an error answer.
    EXPECT_EQ(OvraConnector::boardCall("not_a_board_tool", json::Value::object()), std::nullopt);
}

} // namespace
} // namespace ovra::testing
