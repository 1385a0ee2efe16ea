/*
 * Holds the one undo that can be taken back at a time, in lastUndo_, with a timer in undoWork_
 * that lets it lapse. An undo carries old copies of tasks and notes to restore and the ids of
 * records made by the action, which are turned into tombstones.
 */
#include "board/BoardStore.h"

#include <algorithm>

namespace ovra {

void BoardStore::offerUndo(Undo undo)
{
    lastUndo_ = std::move(undo);
    // The earlier timer must go first, or it would clear the new offer too early. The new one
    // captures this, so it must not fire after the store is gone.
    undoWork_.cancel();
    undoWork_ = MainLoop::main().after(std::chrono::milliseconds(6000), [this] {
        lastUndo_.reset();
        publish();
    });
    publish();
}

void BoardStore::dismissUndo()
{
    undoWork_.cancel();
    if (!lastUndo_)
        return;
    lastUndo_.reset();
    publish();
}

// Takes the offer out of lastUndo_ before changing the board, so it can be applied only once.
// Restoring replaces the whole record that has the same id.
void BoardStore::undo()
{
    if (!lastUndo_)
        return;
    undoWork_.cancel();
    Undo pending = std::move(*lastUndo_);
    lastUndo_.reset();
    Stored next = stored_;
    for (Todo saved : pending.tasks) {
        double now = nowMilliseconds();
        auto it = std::find_if(next.tasks.begin(), next.tasks.end(), [&](const Todo& t) { return t.id == saved.id; });
        if (it != next.tasks.end()) {
            // The restored record is always newer than the one it replaces, even if the clock went
            // back: with a tombstone at 1000 and now at 990 it gets 1001.
            saved.updatedAt = std::max(now, it->updatedAt + 1);
            *it = std::move(saved);
        } else {
            saved.updatedAt = std::max(now, 1.0);
            next.tasks.push_back(std::move(saved));
        }
    }
    for (Note saved : pending.notes) {
        double now = nowMilliseconds();
        auto it = std::find_if(next.notes.begin(), next.notes.end(), [&](const Note& n) { return n.id == saved.id; });
        if (it != next.notes.end()) {
            saved.updatedAt = std::max(now, it->updatedAt + 1);
            *it = std::move(saved);
        } else {
            saved.updatedAt = std::max(now, 1.0);
            next.notes.push_back(std::move(saved));
        }
    }
    // Takes back what the action created, such as the tasks made from a note, leaving tombstones
    // so that the ids remain.
    for (auto& t : next.tasks)
        if (std::find(pending.madeTasks.begin(), pending.madeTasks.end(), t.id) != pending.madeTasks.end()) {
            Todo tombstone;
            tombstone.id = t.id;
            tombstone.deleted = true;
            tombstone.updatedAt = nowMilliseconds();
            t = std::move(tombstone);
        }
    for (auto& n : next.notes)
        if (std::find(pending.madeNotes.begin(), pending.madeNotes.end(), n.id) != pending.madeNotes.end()) {
            Note tombstone;
            tombstone.id = n.id;
            tombstone.deleted = true;
            tombstone.updatedAt = nowMilliseconds();
            n = std::move(tombstone);
        }
    if (next == stored_)
        publish();
    commit(std::move(next));
}

} // namespace ovra
