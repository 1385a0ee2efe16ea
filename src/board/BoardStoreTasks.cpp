/*
 * Adds, edits, orders and deletes the board's tasks. A new task is appended to a copy of the board
 * and committed, while edits go through updateTodo, which changes one stored task in place.
 * Toggling, burying and moving are all small changes handed to updateTodo, so they share its
 * cleaning and its time stamp. Deleting keeps copies of the tasks first, turns them into
 * tombstones and then offers a single undo for the lot.
 */
#include "board/BoardStore.h"

#include "board/BoardText.h"

#include <algorithm>
#include <limits>

namespace ovra {

namespace {

constexpr size_t maxTasks = 500;
constexpr size_t maxTitle = 200;
constexpr size_t maxNotes = 8000;
constexpr size_t maxLabels = 10;

// Shortens oversized fields without rejecting the task. Lengths count characters as text::cut sees
// them, not bytes.
void cutTodo(BoardRecords::Todo& todo)
{
    todo.title = text::cut(todo.title, maxTitle);
    if (todo.notes)
        todo.notes = text::cut(*todo.notes, maxNotes);
    if (todo.labels.size() > maxLabels)
        todo.labels.resize(maxLabels);
}

void normalizeTodo(BoardRecords::Todo& todo)
{
    text::normalize(todo.id);
    text::normalize(todo.title);
    if (todo.notes)
        text::normalize(*todo.notes);
    for (auto& label : todo.labels)
        text::normalize(label);
}

} // namespace

std::optional<BoardRecords::Todo> BoardStore::addTodo(std::string title)
{
    return addTodo(NewTodo{.title = std::move(title)});
}

// Puts the new task above the open ones. Returns nothing if the title is empty after trimming or
// the limit of live tasks is reached.
std::optional<BoardRecords::Todo> BoardStore::addTodo(NewTodo made)
{
    Todo todo;
    todo.title = text::cut(text::trim(text::nfc(made.title)), maxTitle);
    if (todo.title.empty())
        return std::nullopt;
    size_t live = 0;
    double lowest = std::numeric_limits<double>::infinity();
    for (const auto& t : stored_.tasks) {
        if (t.deleted)
            continue;
        ++live;
        // Done tasks count towards the limit but not towards the lowest order, since the new task
        // only has to stand before the open ones.
        if (!t.done)
            lowest = std::min(lowest, t.order);
    }
    if (live >= maxTasks)
        return std::nullopt;
    todo.id = newId();
    todo.notes = std::move(made.notes);
    todo.due = made.due;
    todo.allDay = made.allDay;
    todo.important = made.important;
    // With no open task the order is -1; with open orders -2 and 4 it is -3.
    todo.order = lowest == std::numeric_limits<double>::infinity() ? -1 : lowest - 1;
    todo.labels = std::move(made.labels);
    normalizeTodo(todo);
    cutTodo(todo);
    todo.createdAt = nowMilliseconds();
    todo.updatedAt = nowMilliseconds();
    Stored next = stored_;
    next.tasks.push_back(todo);
    commit(std::move(next));
    return todo;
}

// Tombstones match as well, so an id must be known to be live if that matters. A change that
// leaves the cleaned task equal to the stored one ends without a new time stamp.
void BoardStore::updateTodo(const std::string& id, const std::function<void(Todo&)>& change)
{
    // Changed in place: one task differs, so the board is neither copied nor compared whole.
    auto it = std::find_if(stored_.tasks.begin(), stored_.tasks.end(), [&](const Todo& t) { return t.id == id; });
    if (it == stored_.tasks.end())
        return;
    Todo changed = *it;
    change(changed);
    normalizeTodo(changed);
    cutTodo(changed);
    if (changed == *it)
        return;
    changed.updatedAt = nowMilliseconds();
    *it = std::move(changed);
    // Records the position in stored_.tasks, not the id, and has to be set before committed()
    // runs.
    changingTask_ = std::size_t(it - stored_.tasks.begin());
    committed();
}

// doneAt is set exactly when the task becomes done and cleared when it is reopened.
void BoardStore::toggle(const std::string& id)
{
    updateTodo(id, [](Todo& t) {
        t.done = !t.done;
        if (t.done)
            t.doneAt = systemNow();
        else
            t.doneAt.reset();
    });
}

void BoardStore::bury(const std::string& taskId)
{
    updateTodo(taskId, [](Todo& t) {
        Todo tombstone;
        tombstone.id = t.id;
        tombstone.updatedAt = t.updatedAt;
        tombstone.deleted = true;
        t = std::move(tombstone);
    });
}

// Ids that are unknown or already deleted are skipped, and if none is left no undo is offered. All
// copies are taken before the first bury, which erases the contents.
void BoardStore::deleteTodos(const std::vector<std::string>& ids, const std::string& message)
{
    std::vector<Todo> copies;
    for (const auto& t : stored_.tasks)
        if (!t.deleted && std::find(ids.begin(), ids.end(), t.id) != ids.end())
            copies.push_back(t);
    if (copies.empty())
        return;
    for (const auto& copy : copies)
        bury(copy.id);
    offerUndo(Undo{message, copies, {}, {}, {}});
}

// Places a task before another open one by changing only its own order. A missing, done or deleted
// target sends it to the end.
void BoardStore::move(const std::string& id, const std::optional<std::string>& before)
{
    std::vector<const Todo*> candidates;
    for (const auto& t : stored_.tasks)
        if (!t.deleted && !t.done && t.id != id)
            candidates.push_back(&t);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Todo* a, const Todo* b) { return a->order < b->order; });
    std::optional<double> order;
    if (before) {
        auto it = std::find_if(candidates.begin(), candidates.end(), [&](const Todo* t) { return t->id == *before; });
        if (it != candidates.end()) {
            double target = (*it)->order;
            // Before the first task the lower bound is made up so that the middle lies one below
            // it: target 1 gives lower -1 and order 0. Between orders 1 and 2 the result is 1.5.
            double lower = it == candidates.begin() ? target - 2 : (*(it - 1))->order;
            order = (target + lower) / 2;
        }
    }
    if (!order)
        order = candidates.empty() ? 1 : candidates.back()->order + 1;
    updateTodo(id, [&](Todo& t) { t.order = *order; });
}

// Gathers the ids first and deletes them in one call, so a single undo brings back all cleared
// tasks.
void BoardStore::clearCompleted()
{
    std::vector<std::string> ids;
    for (const auto& t : stored_.tasks)
        if (!t.deleted && t.done)
            ids.push_back(t.id);
    if (ids.empty())
        return;
    std::string message = ids.size() == 1 ? "Cleared 1 completed task"
                                          : "Cleared " + std::to_string(ids.size()) + " completed tasks";
    deleteTodos(ids, message);
}

} // namespace ovra
