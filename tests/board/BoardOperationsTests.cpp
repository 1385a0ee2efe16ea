#include "BoardTesting.h"

#include "board/TaskSearch.h"

#include <algorithm>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Todo = BoardRecords::Todo;
using Note = BoardRecords::Note;
using Item = BoardRecords::ChecklistItem;

// Opens a store for each test and offers shortcuts for tasks.
class TaskOperations : public testing::BoardFixture {
protected:
    TaskOperations() { open(); }
    // Puts tasks on the board as they are (no limits applied).
    void seed(std::vector<Todo> tasks)
    {
        // Starts from an empty board, so seeding also removes notes, labels and tasks left by an
        // earlier table row.
        BoardRecords::Stored board;
        board.tasks = std::move(tasks);
        store->commit(board);
    }
    // Looks through the stored records, so tombstones are found too. The reference points into the
    // store's board; look the task up again after a change.
    const Todo& find(const std::string& id)
    {
        for (const auto& t : store->stored().tasks)
            if (t.id == id)
                return t;
        throw std::runtime_error("no task " + id);
    }
    // This overload would hide the fixture's open, which the constructor calls without arguments;
    // the using declaration below keeps both usable.
    static Todo open(std::string id, double order, bool done = false)
    {
        auto t = testing::task(std::move(id), 1);
        t.order = order;
        t.done = done;
        return t;
    }
    using testing::BoardFixture::open;
};

TEST_F(TaskOperations, AddTrimsCutsAndRefusesEmptyTitles)
{
    int published = 0;
    Subscription observing = store->observe([&] { ++published; });
    // Nothing remains after trimming, so no task is made and observers hear nothing.
    EXPECT_FALSE(store->addTodo(" \n\t "));
    EXPECT_EQ(published, 0);

    std::string longTitle(250, 'x');
    std::vector<std::string> labels;
    for (int i = 0; i < 12; ++i)
        labels.push_back("l" + std::to_string(i));
    // Trimming comes before cutting: the two leading spaces do not use up any of the 200
    // characters. Notes are cut from 9000 to 8000 and labels from 12 to 10.
    auto t = store->addTodo({.title = "  " + longTitle + "\n", .notes = std::string(9000, 'n'), .important = true, .labels = labels});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->title, std::string(200, 'x'));
    EXPECT_EQ(t->notes->size(), 8000u);
    EXPECT_EQ(t->labels.size(), 10u);
    EXPECT_EQ(t->id.size(), 36u);
    EXPECT_EQ(t->createdAt, nowMs());
    // New tasks are appended to the stored list; their place on screen comes from order instead.
    EXPECT_EQ(store->stored().tasks.back(), *t);

    // Characters, not bytes: 201 "é" (two bytes each) cut to 200.
    std::string accents;
    for (int i = 0; i < 201; ++i)
        accents += "\xc3\xa9";
    auto a = store->addTodo(accents);
    EXPECT_EQ(a->title.size(), 400u);
}

TEST_F(TaskOperations, TheLiveTaskLimitIgnoresTombstones)
{
    std::vector<Todo> tasks;
    for (int i = 0; i < 499; ++i)
        tasks.push_back(open("t" + std::to_string(i), i));
    // With the tombstone the board holds 500 records but 499 live tasks, so exactly one more fits.
    auto tombstone = testing::task("dead", 1, "");
    tombstone.deleted = true;
    tasks.push_back(tombstone);
    seed(tasks);
    EXPECT_TRUE(store->addTodo("five hundredth"));
    EXPECT_FALSE(store->addTodo("one too many"));
}

TEST_F(TaskOperations, NewTasksGoAboveTheUnfinishedOnes)
{
    // A new task gets the smallest order of the unfinished tasks minus one, counted from 0 on an
    // empty board.
    EXPECT_EQ(store->addTodo("first")->order, -1);
    EXPECT_EQ(store->addTodo("second")->order, -2);
    // The finished task at -10 is passed over: the smallest unfinished order is 3, so the new task
    // gets 2.
    seed({open("a", 3), open("d", -10, true)});
    EXPECT_EQ(store->addTodo("new")->order, 2);
}

TEST_F(TaskOperations, UpdateCutsWithoutTrimmingAndSkipsNoChange)
{
    auto t = store->addTodo("task");
    int changes = 0;
    store->onChange = [&] { ++changes; };
    // Moves the clock so that a needless write would show up as a new time.
    loop.advance(1s);
    // The callback runs on the task, but an unchanged result is not stored and does not reach
    // onChange.
    store->updateTodo(t->id, [](Todo& x) { x.title = "task"; });
    EXPECT_EQ(changes, 0);
    // Unlike addTodo, an update keeps a title made of spaces, so text can pass through that state
    // while it is being edited. The label limit still holds.
    store->updateTodo(t->id, [](Todo& x) {
        x.title = "  ";
        x.labels = std::vector<std::string>(12, "l");
    });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(find(t->id).title, "  ");
    EXPECT_EQ(find(t->id).labels.size(), 10u);
    EXPECT_EQ(find(t->id).updatedAt, nowMs());
    // An unknown id is ignored without a change being reported.
    store->updateTodo("nobody", [](Todo& x) { x.title = "x"; });
    EXPECT_EQ(changes, 1);
}

TEST_F(TaskOperations, ToggleSetsAndClearsDone)
{
    auto t = store->addTodo("task");
    loop.advance(1s);
    store->toggle(t->id);
    EXPECT_TRUE(find(t->id).done);
    EXPECT_EQ(find(t->id).doneAt, loop.now());
    double first = find(t->id).updatedAt;
    loop.advance(1s);
    store->toggle(t->id);
    EXPECT_FALSE(find(t->id).done);
    // Unticking removes the completion time as well, and still counts as a newer edit.
    EXPECT_FALSE(find(t->id).doneAt);
    EXPECT_GT(find(t->id).updatedAt, first);
}

// The store tells which tasks changed in place since a version, and only while every change since
// then was one; a search that copies in just those tasks answers as a fresh one does.
TEST_F(TaskOperations, InPlaceChangesAreNamedAndASearchFollowsThem)
{
    for (const char* title : {"apples", "bread", "cheese", "dates"})
        store->addTodo(title);
    auto id = [&](std::size_t i) { return store->stored().tasks[i].id; };
    // Both searches live through the whole table, so each answer builds on what earlier steps left
    // behind. The first keeps its own copies and the second reads the list shared by the store.
    TaskSearch search, sharing;
    auto changedSince = [&](std::uint64_t v) { return store->tasksChangedSince(v); };
    auto sharedLive = [&] { return store->liveTodos(); };
    BoardFilter all;
    search.matching(store->stored(), store->version(), all, changedSince);
    sharing.matching(store->stored(), store->version(), all, changedSince, sharedLive);

    using Named = std::optional<std::vector<std::size_t>>;
    // An empty list in named means that nothing changed; no list at all means the store cannot
    // tell, and a search has to start over.
    struct Step {
        const char* what;
        std::function<void()> change;
        Named named; // since the version before the step
        bool inPlace; // the store's shared list follows the change
    };
    // The steps build on each other: undo needs the deletion right before it. Seventy toggles
    // exceed the changes the store remembers, so it can no longer name them, yet its shared list
    // still follows in place. The single toggle afterwards can be named again, because it is
    // measured from a later version.
    const Step steps[] = {
        {"tick", [&] { store->toggle(id(1)); }, std::vector<std::size_t>{1}, true},
        {"rename", [&] { store->updateTodo(id(2), [](Todo& t) { t.title = "cheddar"; }); }, std::vector<std::size_t>{2}, true},
        {"no change", [&] { store->updateTodo(id(2), [](Todo& t) { t.title = "cheddar"; }); }, std::vector<std::size_t>{}, true},
        {"delete", [&] { store->deleteTodos({id(0)}, "Task deleted"); }, std::nullopt, false}, // the undo's offer
        {"undo", [&] { store->undo(); }, std::nullopt, false},
        {"add", [&] { store->addTodo("eggs"); }, std::nullopt, false},
        {"ticks past what is kept",
         [&] {
             for (int i = 0; i < 70; ++i)
                 store->toggle(id(3));
         },
         std::nullopt, true},
        {"untick", [&] { store->toggle(id(3)); }, std::vector<std::size_t>{3}, true},
    };
    for (const Step& step : steps) {
        std::uint64_t before = store->version();
        auto listed = store->liveTodos();
        // Copies the values, since an in-place change shows through the list that is already held.
        const std::vector<Todo> listedBefore = *listed;
        step.change();
        // One list while tasks change in place; any other change leaves it whole for its readers.
        bool inPlace = store->liveTodos() == listed;
        EXPECT_EQ(inPlace, step.inPlace) << step.what;
        if (!inPlace)
            EXPECT_EQ(*listed, listedBefore) << step.what << ": a list handed out stays as it was";
        EXPECT_EQ(*store->liveTodos(), store->todos()) << step.what;
        EXPECT_EQ(store->tasksChangedSince(before), step.named) << step.what;
        EXPECT_EQ(store->tasksChangedSince(store->version()), Named(std::vector<std::size_t>{})) << step.what;
        // The empty query takes in the whole list, while "ch" occurs in cheese and cheddar but in
        // none of the other titles, so the rename must update a task that matches before and
        // after.
        for (const char* query : {"", "ch"}) {
            BoardFilter f;
            f.query = query;
            std::vector<Todo> kept, fresh;
            // The results are pointers into storage that differs between searches, so the tasks
            // are copied out and compared by value.
            for (const Todo* t : search.matching(store->stored(), store->version(), f, changedSince))
                kept.push_back(*t);
            // A new search without a change callback has no earlier state to reuse, which makes it
            // the reference for the other two.
            TaskSearch afresh;
            for (const Todo* t : afresh.matching(store->stored(), 0, f))
                fresh.push_back(*t);
            EXPECT_EQ(kept, fresh) << step.what << ", query \"" << query << "\"";
            kept.clear();
            for (const Todo* t : sharing.matching(store->stored(), store->version(), f, changedSince, sharedLive))
                kept.push_back(*t);
            EXPECT_EQ(kept, fresh) << step.what << ", query \"" << query << "\" on the store's list";
        }
    }
}

TEST_F(TaskOperations, MoveTakesMidpointsBetweenNeighbours)
{
    struct Case {
        const char* name;
        std::vector<Todo> tasks;
        std::optional<std::string> before;
        double order;
    };
    // The moved task and finished tasks do not count as neighbours. In front of the first the
    // order is 4 - 1 = 3, at the end 6 + 1 = 7, and between 2 and 3 it is 2.5. Two equal
    // neighbours leave no room, so the task takes the same 5 and nothing is renumbered.
    const Case cases[] = {
        {"onto the first", {open("m", 9), open("a", 4), open("b", 6)}, "a", 3},
        {"to the end", {open("m", 0), open("a", 4), open("b", 6)}, std::nullopt, 7},
        {"no candidates", {open("m", 5)}, std::nullopt, 1},
        {"between 2 and 3", {open("m", 9), open("a", 2), open("b", 3)}, "b", 2.5},
        {"between equal orders", {open("m", 9), open("a", 5), open("b", 5)}, "b", 5},
        {"before a done task goes to the end", {open("m", 0), open("a", 1), open("d", 0.5, true)}, "d", 2},
        {"before itself goes to the end", {open("m", 0), open("a", 1)}, "m", 2},
    };
    for (const auto& c : cases) {
        seed(c.tasks);
        store->move("m", c.before);
        EXPECT_EQ(find("m").order, c.order) << c.name;
    }
}

TEST_F(TaskOperations, DeletingBuriesAndOffersOneUndo)
{
    auto a = store->addTodo({.title = "a", .notes = "notes", .due = loop.now(), .allDay = false, .important = true, .labels = {"l"}});
    auto b = store->addTodo("b");
    loop.advance(1s);
    store->deleteTodos({a->id, b->id}, "Task deleted");
    const Todo& buried = find(a->id);
    // Only the id, the mark and the time survive in a tombstone; title, notes, due date and labels
    // are gone from the board.
    Todo expected;
    expected.id = a->id;
    expected.deleted = true;
    expected.updatedAt = nowMs();
    EXPECT_EQ(buried, expected);
    ASSERT_TRUE(store->lastUndo());
    EXPECT_EQ(store->lastUndo()->message, "Task deleted");
    // The offer holds full copies from before the deletion, the only place an undo can get the
    // content from.
    EXPECT_EQ(store->lastUndo()->tasks, (std::vector<Todo>{*a, *b}));
    EXPECT_TRUE(store->todos().empty());

    store->dismissUndo();
    // The task is already a tombstone, so there is nothing to delete and no new offer.
    store->deleteTodos({a->id}, "Task deleted");
    EXPECT_FALSE(store->lastUndo());
}

TEST_F(TaskOperations, ClearCompletedMessages)
{
    struct Case {
        int done;
        std::optional<std::string> message;
    };
    const Case cases[] = {{0, std::nullopt}, {1, "Cleared 1 completed task"}, {3, "Cleared 3 completed tasks"}};
    for (const auto& c : cases) {
        std::vector<Todo> tasks{open("open", 0)};
        for (int i = 0; i < c.done; ++i)
            tasks.push_back(open("d" + std::to_string(i), i, true));
        seed(tasks);
        // Removes an offer left by the row before, so the message read below belongs to this call.
        store->dismissUndo();
        store->clearCompleted();
        EXPECT_EQ(store->lastUndo() ? std::optional(store->lastUndo()->message) : std::nullopt, c.message);
        if (c.message) {
            EXPECT_EQ(store->lastUndo()->tasks.size(), size_t(c.done));
        }
        EXPECT_EQ(store->todos().size(), 1u);
    }
}

// The counterpart of TaskOperations for notes and labels; the undo tests build on it as well.
class NoteOperations : public testing::BoardFixture {
protected:
    NoteOperations() { open(); }
    const Note& find(const std::string& id)
    {
        for (const auto& n : store->stored().notes)
            if (n.id == id)
                return n;
        throw std::runtime_error("no note " + id);
    }
    // The title keeps the note from being empty, and updatedAt decides between notes of equal
    // order in the move table.
    static Note note(std::string id, double order, bool pinned = false, double updatedAt = 1)
    {
        Note n;
        n.id = std::move(id);
        n.title = "n";
        n.order = order;
        n.pinned = pinned;
        n.updatedAt = updatedAt;
        return n;
    }
    void seed(std::vector<Note> notes)
    {
        // Starts from the current board, unlike the seed for tasks, so tasks and labels stay while
        // the notes are replaced.
        BoardRecords::Stored board = store->stored();
        board.notes = std::move(notes);
        store->commit(board);
    }
};

TEST_F(NoteOperations, AddClampsAndRefusesEmptyNotes)
{
    // A title, body and checklist holding only white space add up to an empty note, which is
    // refused.
    EXPECT_FALSE(store->addNote({.title = " ", .body = "\n", .items = std::vector<Item>{Item(" ")}}));
    EXPECT_TRUE(store->stored().notes.empty());
    std::vector<Item> items;
    for (int i = 0; i < 45; ++i)
        items.emplace_back(i == 0 ? std::string(250, 'x') : "item");
    // Of 45 items 40 remain and the first text is cut from 250 to 200. A color the board does not
    // know becomes "default".
    auto n = store->addNote({.items = items, .color = "purple"});
    ASSERT_TRUE(n);
    EXPECT_EQ(n->items->size(), 40u);
    EXPECT_EQ(n->items->at(0).text.size(), 200u);
    EXPECT_EQ(n->color, "default");
    EXPECT_EQ(n->order, -1);
    EXPECT_EQ(store->addNote("second", "")->order, -2);
}

TEST_F(NoteOperations, TheLiveNoteLimitCountsArchivedNotes)
{
    std::vector<Note> notes;
    for (int i = 0; i < 299; ++i) {
        notes.push_back(note("n" + std::to_string(i), i));
        // Archives every second note, 150 of the 299. If those were not counted, the last addition
        // would still fit.
        notes.back().archived = i % 2 == 0;
    }
    seed(notes);
    EXPECT_TRUE(store->addNote("three hundredth", ""));
    EXPECT_FALSE(store->addNote("one too many", ""));
}

TEST_F(NoteOperations, ArchivingUnpinsAndOffersAnUndo)
{
    seed({note("a", 0, true)});
    store->archiveNote("a");
    EXPECT_TRUE(find("a").archived);
    EXPECT_FALSE(find("a").pinned);
    EXPECT_EQ(store->lastUndo()->message, "Note archived");
    store->dismissUndo();
    // The note is archived already, so nothing changes and no undo is offered.
    store->archiveNote("a");
    EXPECT_FALSE(store->lastUndo());
    store->unarchiveNote("a");
    EXPECT_EQ(store->lastUndo()->message, "Note unarchived");
    // Unarchiving does not bring back the pin that archiving removed.
    EXPECT_FALSE(find("a").pinned);
}

TEST_F(NoteOperations, MoveNoteTable)
{
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::optional<std::string> before;
        std::vector<std::pair<std::string, double>> orders;  // after the move
        bool pinned;
    };
    // The note dropped on decides the group: in front of q at 6 and behind p at 4, the note gets 5
    // and becomes pinned. Without a target it stays in its own group. Where neighbours share an
    // order there is no midpoint, so the group is renumbered from 0, with equal orders sorted
    // newest first: a, m, b, c become 0 to 3.
    const Case cases[] = {
        {"before the first of its group", {note("m", 5), note("a", 2), note("b", 3)}, "a", {{"m", 1}}, false},
        {"between 0 and 1", {note("m", 5), note("a", 0), note("b", 1)}, "b", {{"m", 0.5}}, false},
        {"onto itself goes to the end", {note("m", 0), note("a", 1)}, "m", {{"m", 2}}, false},
        {"onto a pinned note pins it", {note("m", 0), note("p", 4, true), note("q", 6, true)}, "q",
         {{"m", 5}}, true},
        {"into an empty group", {note("m", 3, true)}, std::nullopt, {{"m", 0}}, true},
        {"between equal orders renumbers the group",
         {note("m", 9), note("a", 1, false, 3), note("b", 1, false, 2), note("c", 1, false, 1)}, "b",
         {{"a", 0}, {"m", 1}, {"b", 2}, {"c", 3}}, false},
    };
    for (const auto& c : cases) {
        seed(c.notes);
        store->moveNote("m", c.before);
        for (const auto& [id, order] : c.orders)
            EXPECT_EQ(find(id).order, order) << c.name << " " << id;
        EXPECT_EQ(find("m").pinned, c.pinned) << c.name;
    }
}

TEST_F(NoteOperations, LabelsMatchWithoutRegardToCase)
{
    auto work = store->addTag("Work");
    // Trimmed and compared without case this is the same label, so the existing one comes back
    // with its first spelling.
    auto again = store->addTag(" work ");
    ASSERT_TRUE(work && again);
    EXPECT_EQ(work->id, again->id);
    EXPECT_EQ(store->tags().size(), 1u);
    EXPECT_EQ(store->tags()[0].name, "Work");
    EXPECT_EQ(work->order, 1);

    auto home = store->addTag("Home");
    EXPECT_EQ(home->order, 2);
    // A label may change the case of its own name; only the names of other labels block a rename.
    EXPECT_TRUE(store->renameTag(work->id, "work"));
    EXPECT_EQ(store->tags()[0].name, "work");
    EXPECT_FALSE(store->renameTag(home->id, "WORK"));
    EXPECT_FALSE(store->renameTag(home->id, "  "));
    // An unknown id also answers true, so the result does not prove that a label was renamed.
    EXPECT_TRUE(store->renameTag("nobody", "Fresh"));

    // Non-ASCII names fold too.
    auto apples = store->addTag("\xc3\x84pfel");
    EXPECT_EQ(store->addTag("\xc3\xa4pfel")->id, apples->id);

    store->deleteTag(home->id);
    for (const auto& t : store->tags())
        EXPECT_NE(t.id, home->id);
}

TEST_F(NoteOperations, TheLabelLimitStillFindsExistingLabels)
{
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i)
        names.push_back("label " + std::to_string(i));
    for (const auto& n : names)
        ASSERT_TRUE(store->addTag(n));
    EXPECT_FALSE(store->addTag("fifty-first"));
    // Existing names are looked up before the limit applies, so a full board still finds this one.
    EXPECT_TRUE(store->addTag("LABEL 7"));
}

TEST_F(NoteOperations, TagIDsCreatesEveryNameAndReturnsTen)
{
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("n" + std::to_string(i));
    // Matches "n0" without regard to case, so 13 names make 12 labels. The limit of ten applies to
    // the returned ids and not to the labels created.
    names.push_back("N0");
    auto ids = store->tagIDs(names);
    EXPECT_EQ(ids.size(), 10u);
    EXPECT_EQ(store->tags().size(), 12u);
}

TEST(BoardLabels, Toggled)
{
    using V = std::vector<std::string>;
    // Removing takes out each copy of the id, while adding appends it and leaves existing repeats
    // alone.
    EXPECT_EQ(BoardStore::toggled({"a", "b", "a"}, "a"), V{"b"});
    EXPECT_EQ(BoardStore::toggled({"a", "b", "a"}, "c"), (V{"a", "b", "a", "c"}));
}

TEST(BoardLabels, TagsSortByOrderThenLowerCasedName)
{
    BoardRecords::Stored board;
    // Compared with their capitals, "Beta" would come before "alpha"; lower-casing puts alpha
    // first among the labels of order 1. The deleted label is left out although its order is
    // lowest.
    board.labels = {{"z", "zeta", 2, 0, false}, {"b", "Beta", 1, 0, false}, {"a", "alpha", 1, 0, false},
                    {"d", "", 0, 0, true}};
    auto tags = BoardStore::tags(board);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].id, "a");
    EXPECT_EQ(tags[1].id, "b");
    EXPECT_EQ(tags[2].id, "z");
}

TEST(BoardConversions, TasksFromNotes)
{
    using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;
    Note shop;
    shop.title = "Shop";
    shop.items = std::vector<Item>{Item("Milk", true), Item("Eggs"), Item(" "), Item("Tea")};
    // Ticked and blank items make no task, and the others carry the note's title as their notes.
    EXPECT_EQ(BoardStore::tasks(shop), (Pairs{{"Eggs", "Shop"}, {"Tea", "Shop"}}));

    Note printer;
    printer.body = "Call the printer\nbefore 4";
    // Without a title the first line of the body becomes the task and the rest its notes.
    EXPECT_EQ(BoardStore::tasks(printer), (Pairs{{"Call the printer", "before 4"}}));

    Note titled;
    titled.title = " Plan ";
    titled.body = "**Buy** milk";
    // The title is trimmed and the bold marks are taken out of the body.
    EXPECT_EQ(BoardStore::tasks(titled), (Pairs{{"Plan", "Buy milk"}}));

    EXPECT_TRUE(BoardStore::tasks(Note{}).empty());
}

TEST_F(NoteOperations, ChecklistTurnsIntoTasksInItsOrder)
{
    auto label = store->addTag("Errands");
    // Gives the new tasks something to be placed above.
    store->addTodo("existing");
    auto n = store->addNote({.title = "Shop", .items = std::vector<Item>{Item("Milk", true), Item("Eggs"), Item("Tea")},
                             .labels = {label->id}});
    auto made = store->convertNoteToTasks(n->id);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].title, "Eggs");
    auto manual = store->todos();
    std::stable_sort(manual.begin(), manual.end(), [](const Todo& a, const Todo& b) { return a.order < b.order; });
    EXPECT_EQ(manual[0].title, "Eggs");
    EXPECT_EQ(manual[1].title, "Tea");
    EXPECT_EQ(manual[0].labels, std::vector<std::string>{label->id});
    EXPECT_TRUE(find(n->id).deleted);
    EXPECT_EQ(store->lastUndo()->message, "Turned into 2 tasks");
    // The ids of the new tasks are kept so that undo can remove them along with restoring the
    // note.
    EXPECT_EQ(store->lastUndo()->madeTasks, (std::vector<std::string>{made[0].id, made[1].id}));
}

TEST_F(NoteOperations, ConvertingIsAllOrNothingAtTheTaskLimit)
{
    BoardRecords::Stored board;
    for (int i = 0; i < 499; ++i)
        board.tasks.push_back(testing::task("t" + std::to_string(i), 1));
    store->commit(board);
    // Two tasks on top of 499 would exceed 500. One would fit, but the note is left whole and no
    // undo is offered.
    auto n = store->addNote({.title = "Two", .items = std::vector<Item>{Item("a"), Item("b")}});
    EXPECT_TRUE(store->convertNoteToTasks(n->id).empty());
    EXPECT_FALSE(find(n->id).deleted);
    EXPECT_FALSE(store->lastUndo());
}

TEST_F(NoteOperations, TaskTurnsIntoANote)
{
    auto label = store->addTag("Admin");
    auto t = store->addTodo({.title = "Renew the domain", .notes = "before March", .due = loop.now(), .important = true, .labels = {label->id}});
    auto n = store->convertTaskToNote(t->id);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "Renew the domain");
    EXPECT_EQ(n->body, "before March");
    EXPECT_EQ(n->color, "default");
    // An important task does not become a pinned note; title, notes and labels are carried over.
    EXPECT_FALSE(n->pinned);
    EXPECT_EQ(n->labels, std::vector<std::string>{label->id});
    EXPECT_TRUE(store->todos().empty());
    EXPECT_EQ(store->lastUndo()->message, "Turned into a note");
}

// Uses the note fixture, which can open a board with tasks and notes together.
class BoardUndo : public NoteOperations {};

TEST_F(BoardUndo, TheOfferLastsSixSecondsAfterTheLatest)
{
    auto a = store->addTodo("a");
    auto b = store->addTodo("b");
    store->deleteTodos({a->id}, "Task deleted");
    loop.advance(2s);
    store->deleteTodos({b->id}, "Task deleted");
    // Seven seconds after the first deletion but five after the second: the second offer replaced
    // the first and started its own six seconds. Undo therefore brings back b, and a stays
    // deleted.
    loop.advance(5s);
    ASSERT_TRUE(store->lastUndo());
    EXPECT_EQ(store->lastUndo()->tasks[0].id, b->id);
    store->undo();
    EXPECT_EQ(store->todos().size(), 1u);
    EXPECT_EQ(store->todos()[0].id, b->id);

    store->deleteTodos({b->id}, "Task deleted");
    loop.advance(6s);
    EXPECT_FALSE(store->lastUndo());
    // With the offer expired, undo does nothing.
    store->undo();
    EXPECT_TRUE(store->todos().empty());
}

TEST_F(BoardUndo, RestoredItemsAreNewerThanTheirTombstones)
{
    auto n = store->addNote("Keep", "body");
    store->deleteNote(n->id);
    double tombstoneTime = find(n->id).updatedAt;
    loop.jumpTo(loop.now() - 1h);  // the clock stands behind the tombstone
    int changes = 0;
    store->onChange = [&] { ++changes; };
    store->undo();
    const Note& back = find(n->id);
    EXPECT_FALSE(back.deleted);
    EXPECT_EQ(back.body, "body");
    // In a merge the newer copy wins, so a restored note stamped with the earlier clock would lose
    // to its own tombstone. One more than the tombstone's time is enough.
    EXPECT_EQ(back.updatedAt, tombstoneTime + 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(BoardUndo, ArchiveEditUndoRestoresTheNoteAsItWas)
{
    auto n = store->addNote("Draft", "v1");
    store->archiveNote(n->id);
    // The edit does not withdraw the offer. Undo puts back the copy taken before archiving, so
    // "v2" is lost together with the archived state.
    store->updateNote(n->id, [](Note& x) { x.body = "v2"; });
    store->undo();
    EXPECT_FALSE(find(n->id).archived);
    EXPECT_EQ(find(n->id).body, "v1");
}

TEST_F(BoardUndo, ConversionsUndo)
{
    auto n = store->addNote({.title = "Shop", .items = std::vector<Item>{Item("Eggs"), Item("Tea")}});
    store->convertNoteToTasks(n->id);
    // One undo reverses both halves of the conversion: the note returns with its items and the
    // tasks made from it disappear.
    store->undo();
    EXPECT_FALSE(find(n->id).deleted);
    EXPECT_EQ(find(n->id).items->size(), 2u);
    EXPECT_TRUE(store->todos().empty());

    auto t = store->addTodo("Write up");
    auto made = store->convertTaskToNote(t->id);
    store->undo();
    EXPECT_EQ(store->todos().size(), 1u);
    // The note that was made stays in the stored board as a tombstone.
    EXPECT_TRUE(find(made->id).deleted);
}

TEST_F(BoardUndo, DismissingLeavesTheBoard)
{
    auto t = store->addTodo("gone");
    store->deleteTodos({t->id}, "Task deleted");
    auto board = store->stored();
    store->dismissUndo();
    EXPECT_FALSE(store->lastUndo());
    EXPECT_EQ(store->stored(), board);
    // Passes the time at which the offer would have expired, to show that nothing touches the
    // board later.
    loop.advance(10s);
    EXPECT_EQ(store->stored(), board);
}

} // namespace
} // namespace ovra
