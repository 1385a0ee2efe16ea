/*
 * Feeds small hand-made boards to the merge and the reader and compares what comes out. The
 * helpers build tasks and labels with just the fields a merge needs, and each row returns its
 * verdict with a text of what it saw. The rows are independent of each other and touch no stored
 * board.
 */
#include "capture/checks/BoardMergeChecks.h"

#include "board/BoardJson.h"
#include "board/BoardStore.h"

namespace ovra::BoardMergeChecks {

namespace {

using Todo = BoardRecords::Todo;
using Tag = BoardRecords::Tag;

Todo task(std::string id, std::string title, double updatedAt, bool deleted)
{
    Todo t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.updatedAt = updatedAt;
    t.deleted = deleted;
    return t;
}

Tag label(std::string id, std::string name, double updatedAt, bool deleted)
{
    Tag t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.updatedAt = updatedAt;
    t.deleted = deleted;
    return t;
}

// Joins the ids without a separator, which stays unambiguous because the merge row uses ids of one
// letter. One comparison then covers both membership and order.
template <class List>
std::string ids(const List& list)
{
    std::string out;
    for (const auto& item : list)
        out += item.id;
    return out;
}

// Task a is newer here (20 against 10), so it stays and is sent back. Task b was deleted there
// later (9 against 5), so the deletion wins but the record remains. Task c exists only there and
// is taken over without being sent back.
RowResult mergeKeepsTheNewerCopy()
{
    std::vector<Todo> local{task("a", "mine newer", 20, false), task("b", "old here", 5, false)};
    std::vector<Todo> remote{task("a", "theirs older", 10, false), task("b", "", 9, true),
                             task("c", "new there", 1, false)};
    auto merged = BoardRecords::merged(local, remote);
    std::string what = "merged " + ids(merged.all) + ", sent back " + ids(merged.up);
    // The comparison with "abc" comes first and guards the two index reads after it.
    bool passed = ids(merged.all) == "abc" && merged.all[0].title == "mine newer" && merged.all[1].deleted &&
                  ids(merged.up) == "a";
    return seen(passed, what);
}

// The reader has no entry for a lone note: the note stands alone in a board.
RowResult oldNotesRead()
{
    const std::string oldNote = R"({"id":"old","title":"From before","updatedAt":5})";
    auto board = BoardJson::decode(R"({"notes":[)" + oldNote + "]}");
    if (!board)
        return seen(false, "unreadable");
    // Has to precede `front()`, which is undefined on an empty list.
    if (board->notes.size() != 1)
        return seen(false, std::to_string(board->notes.size()) + " notes");
    const BoardRecords::Note& note = board->notes.front();
    return seen(note.id == "old" && note.labels.empty() && !note.archived && note.order == 0,
                "id '" + note.id + "', " + std::to_string(note.labels.size()) + " labels, archived " +
                    std::to_string(note.archived) + ", order " + std::to_string(note.order));
}

// Both remote labels are newer (9 against 5): l takes the new name, m becomes deleted and drops
// out of `tags`. Nothing is newer here, so the upload must be empty.
RowResult labelsArriveBySync()
{
    BoardRecords::Stored local, remote;
    local.labels = {label("l", "Work", 5, false), label("m", "Home", 5, false)};
    remote.labels = {label("l", "Office", 9, false), label("m", "", 9, true)};
    BoardRecords::StoredMerge merged = local.merged(remote);
    std::string names;
    for (const Tag& t : BoardStore::tags(merged.all))
        names += (names.empty() ? "" : ", ") + t.name;
    // The count is needed besides the names: a nameless label listed before Office would leave the
    // joined text unchanged.
    return seen(names == "Office" && BoardStore::tags(merged.all).size() == 1 && merged.up.isEmpty(),
                "labels [" + names + "], upload " + (merged.up.isEmpty() ? "empty" : "not empty"));
}

} // namespace

CheckRows all()
{
    return {
        {"board: merge keeps the newer copy and sends back only what's newer here", mergeKeepsTheNewerCopy},
        {"board: notes from before labels still read", oldNotesRead},
        {"board: a label's rename and delete arrive by sync", labelsArriveBySync},
    };
}

} // namespace ovra::BoardMergeChecks
