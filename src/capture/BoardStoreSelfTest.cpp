/*
 * Drives a BoardStore through a chain of checks on an emptied board and puts the former board back
 * at the end. Each check changes the store, reads it again and returns a verdict with a short text
 * of what it saw. Up to the archive check they build on one another, through the board itself and
 * the ids in Carried, so their order matters. The drag check loads its own four notes and has to
 * come last, since it throws the earlier board away.
 */
#include "capture/BoardStoreSelfTest.h"

#include "board/BoardFilter.h"
#include "board/BoardStore.h"
#include "capture/SelfTestReport.h"
#include "platform/ToolRun.h"

#include <algorithm>
#include <memory>

namespace ovra::BoardStoreSelfTest {

namespace {

using Todo = BoardRecords::Todo;
using Note = BoardRecords::Note;
using Item = BoardRecords::ChecklistItem;

// What the checks hand on to the later ones; a missing value is an empty id, so the later checks
// fail rather than stop.
struct Carried {
    std::string workLabel;
    std::string convertedNote; // of check 5, deleted and put back in check 6
    std::string restoredNote;
};

template <class List>
std::string titles(const List& list)
{
    std::string out;
    for (const auto& item : list)
        out += (out.empty() ? "" : ", ") + item.title;
    return "[" + out + "]";
}

// The result points into notes, so it is valid only while that vector lives and stays unchanged;
// null when no note has the id.
const Note* noteWithId(const std::vector<Note>& notes, const std::string& id)
{
    auto it = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; });
    return it == notes.end() ? nullptr : &*it;
}

RowResult oneLabelPerName(BoardStore& store, Carried& carried)
{
    auto first = store.addTag("Work");
    auto second = store.addTag(" work ");
    if (first)
        carried.workLabel = first->id;
    std::size_t count = store.tags().size();
    return seen(first && second && first->id == second->id && count == 1, std::to_string(count) + " labels");
}

RowResult listBecomesTasks(BoardStore& store, const Carried& carried)
{
    // Milk is already ticked, so just Eggs and Tea are expected as tasks.
    auto note = store.addNote({.title = "Shop",
                               .items = std::vector<Item>{Item("Milk", true), Item("Eggs"), Item("Tea")},
                               .labels = {carried.workLabel}});
    std::vector<Todo> made = store.convertNoteToTasks(note ? note->id : std::string());
    // Also true for an empty list; the comparison of titles below catches that case.
    bool labelled = std::all_of(made.begin(), made.end(), [&](const Todo& t) {
        return t.labels == std::vector<std::string>{carried.workLabel};
    });
    std::string manual = titles(BoardSort::tasks(store.todos(), TaskSort::Manual));
    std::size_t notesLeft = store.notes().size();
    return seen(titles(made) == "[Eggs, Tea]" && labelled && notesLeft == 0 && manual == "[Eggs, Tea]",
                "made " + titles(made) + ", in manual order " + manual + ", " + std::to_string(notesLeft) + " notes left");
}

// Undoes the conversion of the check before. All three items must be back, the ticked Milk
// included, and lastUndo() must be empty, so the same step isn't offered twice.
RowResult undoPutsTheNoteBack(BoardStore& store)
{
    store.undo();
    std::vector<Note> notes = store.notes();
    std::size_t items = notes.empty() || !notes.front().items ? 0 : notes.front().items->size();
    std::size_t tasks = store.todos().size();
    bool undoLeft = store.lastUndo().has_value();
    return seen(tasks == 0 && !notes.empty() && items == 3 && !undoLeft,
                std::to_string(tasks) + " tasks, " + std::to_string(notes.size()) + " notes, " +
                    std::to_string(items) + " items, undo " + (undoLeft ? "still offered" : "gone"));
}

// The title carries over, the task's notes become the body, and the labels are compared with the
// task's own. The Shop note from the undo is still on the board, so only tasks are counted.
RowResult taskBecomesNote(BoardStore& store, Carried& carried)
{
    auto task = store.addTodo(
        {.title = "Renew the domain", .notes = "Before the 14th", .allDay = true, .labels = {carried.workLabel}});
    auto note = store.convertTaskToNote(task ? task->id : std::string());
    if (note)
        carried.convertedNote = note->id;
    std::size_t tasksLeft = store.todos().size();
    if (!note)
        return seen(false, task ? "no note" : "no task");
    return seen(note->title == "Renew the domain" && note->body == "Before the 14th" && task &&
                    note->labels == task->labels && tasksLeft == 0,
                "\"" + note->title + "\" / \"" + note->body + "\", " + std::to_string(tasksLeft) + " tasks left");
}

// A delete must leave a tombstone in stored(): the same id, marked deleted, its title emptied.
// After the undo the note needs its title again and an updatedAt strictly later than the
// tombstone's; an equal stamp fails.
RowResult undoneDeleteIsNewer(BoardStore& store, Carried& carried)
{
    const std::string id = carried.convertedNote;
    store.deleteNote(id);
    std::optional<Note> tombstone;
    if (const Note* n = noteWithId(store.stored().notes, id))
        tombstone = *n;
    store.undo();
    std::vector<Note> notes = store.notes();
    const Note* back = noteWithId(notes, id);
    if (back)
        carried.restoredNote = back->id;
    if (!tombstone || !tombstone->deleted || !tombstone->title.empty())
        return seen(false, "no tombstone");
    if (!back || back->title != "Renew the domain")
        return seen(false, "not put back");
    return seen(tombstone->updatedAt < back->updatedAt,
                "tombstone at " + std::to_string(tombstone->updatedAt) + ", put back at " + std::to_string(back->updatedAt));
}

RowResult archivedLeavesTheGrid(BoardStore& store, const Carried& carried)
{
    store.archiveNote(carried.restoredNote);
    BoardFilter grid, archived;
    archived.archived = true;
    std::vector<Note> notes = store.notes();
    auto count = [&](const BoardFilter& f) { return std::count_if(notes.begin(), notes.end(), [&](const Note& n) { return f.matches(n); }); };
    auto inGrid = count(grid), inArchived = count(archived);
    // The one in the grid is the Shop note, put back by the earlier undo; the archived one is the
    // note restored in the check before. If that restore failed, its id is empty and the counts
    // don't fit.
    return seen(inGrid == 1 && inArchived == 1,
                std::to_string(inGrid) + " in the grid, " + std::to_string(inArchived) + " under Archived");
}

RowResult dragReorders(BoardStore& store)
{
    BoardRecords::Stored board;
    for (int i = 0; i < 4; ++i) {
        Note n;
        n.id = "note-" + std::to_string(i);
        n.title = std::to_string(i);
        n.pinned = i == 3;
        n.updatedAt = 10 - i;
        board.notes.push_back(n);
    }
    store.replaceForToolRun(std::move(board));
    // Dropping 2 on 0 has to put it in front of 0, hence [2, 0, 1].
    store.moveNote("note-2", std::string("note-0"));
    std::vector<Note> unpinned;
    for (const Note& n : store.notes())
        if (!n.pinned)
            unpinned.push_back(n);
    std::string order = titles(BoardSort::notes(unpinned, NoteSort::Manual));
    // note-3 is pinned, so a note dropped on it must become pinned too.
    store.moveNote("note-0", std::string("note-3"));
    std::vector<Note> notes = store.notes();
    const Note* dropped = noteWithId(notes, "note-0");
    bool pinned = dropped && dropped->pinned;
    return seen(order == "[2, 0, 1]" && pinned, "order " + order + ", dropped note " + (pinned ? "pinned" : "not pinned"));
}

// Puts the kept board back however the checks end.
struct KeptBoard {
    BoardStore& store;
    BoardRecords::Stored board;
    ~KeptBoard() { store.replaceForToolRun(std::move(board)); }
};

} // namespace

void run(SelfTestReport& report, BoardStore& store)
{
    if (!isToolRun())
        return;
    // Copies the board before it is emptied. As a local, kept puts it back on return or when an
    // exception unwinds through here, after the rows below are done with the store.
    KeptBoard kept{store, store.stored()};
    store.replaceForToolRun({});
    // The rows capture by copy, so they share one Carried through this pointer; a plain struct
    // would give each row its own.
    auto carried = std::make_shared<Carried>();
    // Capturing the reference store with [=] would copy the whole store, so the rows get a pointer
    // instead.
    BoardStore* s = &store;
    report.run(CheckRows{
        {"board: one label per name, whatever its capitals", [=] { return oneLabelPerName(*s, *carried); }},
        {"board: turning a list into tasks moves it, labels and order kept", [=] { return listBecomesTasks(*s, *carried); }},
        {"board: undo puts the note back and takes the tasks away", [=] { return undoPutsTheNoteBack(*s); }},
        {"board: a task becomes a note with its details and labels", [=] { return taskBecomesNote(*s, *carried); }},
        {"board: an undone delete comes back newer than its tombstone", [=] { return undoneDeleteIsNewer(*s, *carried); }},
        {"board: an archived note leaves the grid and shows under Archived", [=] { return archivedLeavesTheGrid(*s, *carried); }},
        {"board: dragging a note reorders it, and onto a pinned one pins it", [=] { return dragReorders(*s); }},
    });
}

void run(SelfTestReport& report) { run(report, BoardStore::shared()); }

} // namespace ovra::BoardStoreSelfTest
