/*
 * Keeps the board's notes and labels and converts between notes and tasks. A note or label change
 * copies stored_, edits the copy and hands it to commit, so a refused change leaves the board as
 * it was. Edits of a single existing note go through updateNote, which normalizes, clamps and
 * stamps the result. Deleting puts a tombstone with the same id in place of the record, so lookups
 * must skip deleted entries. Where undo is offered, the old record is copied before the change and
 * offerUndo comes last.
 */
#include "board/BoardStore.h"

#include "board/BoardText.h"
#include "board/NoteMarkdown.h"

#include <algorithm>
#include <limits>

namespace ovra {

namespace {

constexpr size_t maxNotes = BoardStore::maxNoteCount;
constexpr size_t maxTaskCount = 500;
constexpr size_t maxLabels = 50;
constexpr size_t maxLabelName = 40;

// Brings the ids, texts, color and label ids to NFC, so that later comparisons with == see one
// spelling: e followed by U+0301 becomes the single é. A note without a checklist has no items and
// skips that loop.
void normalizeNote(BoardRecords::Note& note)
{
    text::normalize(note.id);
    text::normalize(note.title);
    text::normalize(note.body);
    text::normalize(note.color);
    if (note.items)
        for (auto& item : *note.items) {
            text::normalize(item.id);
            text::normalize(item.text);
        }
    for (auto& label : note.labels)
        text::normalize(label);
}

// A name made only of white space comes out empty, which addTag and renameTag both refuse.
std::string labelName(const std::string& name) { return text::cut(text::trim(text::nfc(name)), maxLabelName); }

} // namespace

const std::vector<std::string>& BoardStore::colors()
{
    static const std::vector<std::string> palette{"default", "coral", "sand", "sage", "sky", "lilac", "rose", "graphite"};
    return palette;
}

// Forces a note into the limits by shortening it, not by rejecting it. A second run changes
// nothing more, so updateNote can compare a clamped result with a stored note that was clamped
// before.
void BoardStore::clamp(Note& note)
{
    note.title = text::cut(note.title, maxNoteTitle);
    note.body = text::cut(note.body, maxNoteBody);
    if (note.items) {
        // The filler item is never inserted, because the list can only shrink here; it merely
        // spares ChecklistItem a default constructor.
        if (note.items->size() > maxNoteItems)
            note.items->resize(maxNoteItems, ChecklistItem(std::string(), std::string(), false));
        for (auto& item : *note.items)
            item.text = text::cut(item.text, maxItemText);
    }
    if (note.labels.size() > 10)
        note.labels.resize(10);
    const auto& palette = colors();
    // A color outside the palette, the empty string included, falls back to "default", so "teal"
    // is not kept.
    if (std::find(palette.begin(), palette.end(), note.color) == palette.end())
        note.color = "default";
}

std::optional<BoardRecords::Note> BoardStore::addNote(std::string title, std::string body)
{
    return addNote(NewNote{.title = std::move(title), .body = std::move(body)});
}

// Puts the new note above the live ones by giving it an order one below the lowest. Returns
// nothing, and leaves the board alone, when the live notes have reached the limit or the cleaned
// note is empty. Tombstones count neither for the limit nor for the order.
std::optional<BoardRecords::Note> BoardStore::addNote(NewNote made)
{
    size_t live = 0;
    double lowest = std::numeric_limits<double>::infinity();
    for (const auto& n : stored_.notes) {
        if (n.deleted)
            continue;
        ++live;
        lowest = std::min(lowest, n.order);
    }
    if (live >= maxNotes)
        return std::nullopt;
    Note note;
    note.id = newId();
    note.title = std::move(made.title);
    note.body = std::move(made.body);
    note.items = std::move(made.items);
    note.color = std::move(made.color);
    note.pinned = made.pinned;
    // Infinity means that no live note was seen, and the first note gets -1. With live orders -3,
    // 0 and 2 the new one gets -4.
    note.order = lowest == std::numeric_limits<double>::infinity() ? -1 : lowest - 1;
    note.labels = std::move(made.labels);
    note.createdAt = nowMilliseconds();
    note.updatedAt = nowMilliseconds();
    normalizeNote(note);
    clamp(note);
    // Checked only after normalizing and clamping, so the decision is made on the note as it would
    // be stored.
    if (note.isEmpty())
        return std::nullopt;
    Stored next = stored_;
    next.notes.push_back(note);
    commit(std::move(next));
    return note;
}

// Runs the change on a copy and commits only if the cleaned copy differs from the stored note. The
// search matches tombstones too, so callers that mean live notes look the id up with liveNote
// first. An unknown id is ignored.
void BoardStore::updateNote(const std::string& id, const std::function<void(Note&)>& change)
{
    Stored next = stored_;
    auto it = std::find_if(next.notes.begin(), next.notes.end(), [&](const Note& n) { return n.id == id; });
    if (it == next.notes.end())
        return;
    Note changed = *it;
    change(changed);
    normalizeNote(changed);
    clamp(changed);
    if (changed == *it)
        return;
    // Stamped after the comparison; stamped earlier, the new time would make an unchanged note
    // look changed.
    changed.updatedAt = nowMilliseconds();
    *it = std::move(changed);
    commit(std::move(next));
}

// Replaces the note by a fresh record that keeps only its id, so title, body, items and labels are
// gone from the board. The old updatedAt is carried over just for the comparison in updateNote,
// which then sets the current time.
void BoardStore::buryNote(const std::string& noteId)
{
    updateNote(noteId, [](Note& n) {
        Note tombstone;
        tombstone.id = n.id;
        tombstone.updatedAt = n.updatedAt;
        tombstone.deleted = true;
        n = std::move(tombstone);
    });
}

namespace {

// The pointer leads into the given board and must not be used once its notes are replaced or
// reallocated. Callers therefore copy what they need before they change anything.
const BoardRecords::Note* liveNote(const BoardRecords::Stored& board, const std::string& id)
{
    for (const auto& n : board.notes)
        if (!n.deleted && n.id == id)
            return &n;
    return nullptr;
}

} // namespace

void BoardStore::deleteNote(const std::string& id)
{
    const Note* found = liveNote(stored_, id);
    if (!found)
        return;
    // Has to be taken before buryNote, which wipes the contents that undo will put back.
    Note copy = *found;
    buryNote(id);
    offerUndo(Undo{"Note deleted", {}, {copy}, {}, {}});
}

void BoardStore::archiveNote(const std::string& id) { setNoteArchived(id, true); }

void BoardStore::unarchiveNote(const std::string& id) { setNoteArchived(id, false); }

// Does nothing if the note is already in the wanted state, so no empty undo is offered. Archiving
// also unpins, and unarchiving does not pin again; only undo brings the pin back, from the copy.
void BoardStore::setNoteArchived(const std::string& id, bool archived)
{
    const Note* found = liveNote(stored_, id);
    if (!found || found->archived == archived)
        return;
    Note copy = *found;
    updateNote(id, [archived](Note& n) {
        n.archived = archived;
        if (archived)
            n.pinned = false;
    });
    offerUndo(Undo{archived ? "Note archived" : "Note unarchived", {}, {copy}, {}, {}});
}

// Places a note in front of another one, or at the end of its group when there is no target. A
// group is the live, unarchived notes with the same pinned state. The note takes over the pinned
// state of a live target, so dropping it on a pinned note pins it.
void BoardStore::moveNote(const std::string& id, const std::optional<std::string>& before)
{
    const Note* moved = liveNote(stored_, id);
    if (!moved)
        return;
    bool pinned = moved->pinned;
    if (before)
        if (const Note* target = liveNote(stored_, *before))
            pinned = target->pinned;
    std::vector<Note> group;
    for (const auto& n : stored_.notes)
        if (!n.deleted && !n.archived && n.pinned == pinned && n.id != id)
            group.push_back(n);
    // Equal orders are settled by the newer change and then by id, so the neighbours found below
    // do not depend on storage order.
    std::stable_sort(group.begin(), group.end(), [](const Note& a, const Note& b) {
        if (a.order != b.order)
            return a.order < b.order;
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.id < b.id;
    });
    // Starts at the end of the group and stays there if the target is not in it, for instance
    // because it is archived.
    size_t w = group.size();
    if (before) {
        auto it = std::find_if(group.begin(), group.end(), [&](const Note& n) { return n.id == *before; });
        if (it != group.end())
            w = size_t(it - group.begin());
    }
    double order = 0;
    if (w > 0 && w < group.size()) {
        double p = group[w - 1].order;
        double n = group[w].order;
        if (n > p) {
            // Halfway between the neighbours only the moved note needs a change: between 1 and 2
            // it gets 1.5.
            order = (p + n) / 2;
        } else {
            // Neighbours with equal orders leave no room between them, so the whole group is
            // renumbered from 0 with the moved note at its new place. For a, b with order 3 each
            // and x dropped before b, the result is a 0, x 1, b 2. The ids are collected first, as
            // each updateNote may commit a new board.
            std::vector<std::string> ids;
            for (const auto& note : group)
                ids.push_back(note.id);
            ids.insert(ids.begin() + long(w), id);
            for (size_t j = 0; j < ids.size(); ++j) {
                bool isMoved = ids[j] == id;
                updateNote(ids[j], [&](Note& note) {
                    note.order = double(j);
                    if (isMoved)
                        note.pinned = pinned;
                });
            }
            return;
        }
    } else if (w > 0) {
        // Past the last note or before the first, a step of one is enough; in an empty group the
        // order stays 0.
        order = group.back().order + 1;
    } else if (!group.empty()) {
        order = group.front().order - 1;
    }
    updateNote(id, [&](Note& note) {
        note.order = order;
        note.pinned = pinned;
    });
}

// Returns the live labels by order, then by lower-cased name. The lower-cased names are computed
// once per label, not in each comparison, and the pointers stay valid because the board is not
// changed while sorting.
std::vector<BoardRecords::Tag> BoardStore::tags(const Stored& board)
{
    struct Keyed {
        const Tag* tag;
        std::string key;
    };
    std::vector<Keyed> live;
    for (const auto& tag : board.labels)
        if (!tag.deleted)
            live.push_back({&tag, text::lower(tag.name)});
    std::stable_sort(live.begin(), live.end(), [](const Keyed& a, const Keyed& b) {
        if (a.tag->order != b.tag->order)
            return a.tag->order < b.tag->order;
        return a.key < b.key;
    });
    std::vector<Tag> out;
    out.reserve(live.size());
    for (const auto& k : live)
        out.push_back(*k.tag);
    return out;
}

// Returns the existing label if the name differs only in case, so "Home" and "home" share one id.
// This test comes before the limit, so known names still resolve when the label list is full.
std::optional<BoardRecords::Tag> BoardStore::addTag(std::string name)
{
    std::string wanted = labelName(name);
    if (wanted.empty())
        return std::nullopt;
    std::string key = text::lower(wanted);
    auto live = tags(stored_);
    for (const auto& tag : live)
        if (text::lower(tag.name) == key)
            return tag;
    if (live.size() >= maxLabels)
        return std::nullopt;
    double highest = -std::numeric_limits<double>::infinity();
    for (const auto& tag : live)
        highest = std::max(highest, tag.order);
    Tag tag;
    tag.id = newId();
    tag.name = wanted;
    // New labels go to the end, one above the highest order, and the first gets 1.
    tag.order = live.empty() ? 1 : highest + 1;
    tag.updatedAt = nowMilliseconds();
    Stored next = stored_;
    next.labels.push_back(tag);
    commit(std::move(next));
    return tag;
}

// Refuses an empty name and one that another live label already has, ignoring case. The label
// itself is left out of that test, so "home" can become "Home".
bool BoardStore::renameTag(const std::string& id, std::string name)
{
    std::string wanted = labelName(name);
    if (wanted.empty())
        return false;
    std::string key = text::lower(wanted);
    for (const auto& tag : stored_.labels)
        if (!tag.deleted && tag.id != id && text::lower(tag.name) == key)
            return false;
    Stored next = stored_;
    for (auto& tag : next.labels) {
        if (tag.deleted || tag.id != id)
            continue;
        if (tag.name != wanted) {
            tag.name = wanted;
            tag.updatedAt = nowMilliseconds();
        }
        break;
    }
    commit(std::move(next));
    return true;
}

void BoardStore::deleteTag(const std::string& id)
{
    Stored next = stored_;
    for (auto& tag : next.labels) {
        if (tag.deleted || tag.id != id)
            continue;
        // Keeps the id and clears the name and order. Notes and tasks that list this id are not
        // touched here.
        tag = Tag{tag.id, "", 0, nowMilliseconds(), true};
        break;
    }
    commit(std::move(next));
}

// Maps names to label ids, creating missing labels on the way. Names that resolve to the same
// label give one id, and names that addTag refuses are dropped.
std::vector<std::string> BoardStore::tagIDs(const std::vector<std::string>& names)
{
    std::vector<std::string> ids;
    for (const auto& name : names) {
        auto tag = addTag(name);
        if (tag && std::find(ids.begin(), ids.end(), tag->id) == ids.end())
            ids.push_back(tag->id);
    }
    if (ids.size() > 10)
        ids.resize(10);
    return ids;
}

std::vector<std::string> BoardStore::toggled(std::vector<std::string> labels, const std::string& id)
{
    if (std::find(labels.begin(), labels.end(), id) != labels.end())
        std::erase(labels, id);
    else
        labels.push_back(id);
    return labels;
}

// Splits a note into pairs of task title and optional task notes. A checklist yields one pair per
// open, non-blank item, with the note's title as its notes; without a checklist there is at most
// one pair. An untitled body is split at its first line break: "Buy milk\nand eggs" gives "Buy
// milk" with the notes "and eggs".
std::vector<std::pair<std::string, std::optional<std::string>>> BoardStore::tasks(const Note& note)
{
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    std::string title = text::trim(note.title);
    if (note.items) {
        for (const auto& item : *note.items) {
            std::string t = text::trim(item.text);
            if (item.done || t.empty())
                continue;
            out.emplace_back(t, title.empty() ? std::nullopt : std::optional<std::string>(title));
        }
        return out;
    }
    std::string body = text::trim(NoteMarkdown::plain(note.body));
    if (!title.empty()) {
        out.emplace_back(title, body.empty() ? std::nullopt : std::optional<std::string>(body));
    } else if (!body.empty()) {
        size_t lineBreak = body.find('\n');
        std::string first = text::trim(body.substr(0, lineBreak));
        std::string rest = lineBreak == std::string::npos ? std::string() : text::trim(body.substr(lineBreak + 1));
        if (first.empty()) {
            first = rest;
            rest.clear();
        }
        out.emplace_back(first, rest.empty() ? std::nullopt : std::optional<std::string>(rest));
    }
    return out;
}

// Adds the tasks, buries the note and offers one undo that reverses both. Returns an empty list,
// with the note still in place, if there is nothing to convert or no room.
std::vector<BoardRecords::Todo> BoardStore::convertNoteToTasks(const std::string& id)
{
    const Note* found = liveNote(stored_, id);
    if (!found)
        return {};
    Note copy = *found;
    auto pairs = tasks(copy);
    if (pairs.empty())
        return {};
    size_t live = 0;
    for (const auto& t : stored_.tasks)
        live += t.deleted ? 0 : 1;
    // Checked for all pairs at once, so a long checklist is not converted halfway: 498 live tasks
    // and 3 items add up to 501, and nothing is added.
    if (live + pairs.size() > maxTaskCount)
        return {};
    std::vector<Todo> added;
    // addTodo puts each task above the open ones, so adding from last to first keeps the reading
    // order. With a lowest order of 5, items A, B, C become C 4, B 3, A 2. The list is turned
    // round again below for the caller.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
        if (auto todo = addTodo({.title = it->first, .notes = it->second, .labels = copy.labels}))
            added.push_back(*todo);
    if (added.empty())
        return {};
    std::reverse(added.begin(), added.end());
    buryNote(id);
    std::vector<std::string> made;
    for (const auto& t : added)
        made.push_back(t.id);
    std::string message = added.size() == 1 ? "Turned into a task"
                                            : "Turned into " + std::to_string(added.size()) + " tasks";
    offerUndo(Undo{message, {}, {copy}, made, {}});
    return added;
}

// The note is added before the task is buried, so a refused note leaves the task as it was. Due
// date and importance do not pass to the note, but the copy in the undo still has them.
std::optional<BoardRecords::Note> BoardStore::convertTaskToNote(const std::string& id)
{
    const Todo* found = nullptr;
    for (const auto& t : stored_.tasks)
        if (!t.deleted && t.id == id) {
            found = &t;
            break;
        }
    if (!found)
        return std::nullopt;
    Todo copy = *found;
    auto note = addNote({.title = copy.title, .body = copy.notes.value_or(""), .labels = copy.labels});
    if (!note)
        return std::nullopt;
    bury(id);
    offerUndo(Undo{"Turned into a note", {copy}, {}, {}, {note->id}});
    return note;
}

} // namespace ovra
