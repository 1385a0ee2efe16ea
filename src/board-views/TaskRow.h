#pragma once

#include "board-views/BoardContext.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <vector>

namespace ovra {

struct OvraMenuItem;

// One line of the task rail: tick, title (or its inline editor), notes line, label chips, due chip,
// star and the task menu. Every change goes to the context's store.
class TaskRow {
public:
    TaskRow(BoardContext ctx, BoardStore::Todo task, std::function<void()> toggle);
    // Rows of one rail share its context.
    TaskRow(std::shared_ptr<const BoardContext> ctx, BoardStore::Todo task, std::function<void()> toggle);

    View body() const;

    // Rows are rebuilt only when they differ here: the task, and the context's store, live flag,
    // look key and labels (not the theme, which the look key stands for, nor the toggle).
    bool operator==(const TaskRow& other) const { return draws(other.ctx, other.task); }
    // Whether a row made of this context and task would draw as this one does (the same test,
    // without making the row).
    bool draws(const BoardContext& ctx, const BoardStore::Todo& task) const;

    // The task menu: due shortcuts, labels, importance, rename, into a note, delete.
    std::vector<OvraMenuItem> menuItems(std::function<void()> rename) const;
    // This row with its task as the store holds it now (itself when the store has no such task):
    // what a menu made with an earlier row reads when it opens.
    TaskRow now() const;
    const std::shared_ptr<const BoardContext>& context() const { return context_; }
    // The editor's text when it is committed: a new title, or the deletion of a blank one.
    static void commit(BoardStore& store, const std::string& id, const std::string& title);

private:
    std::shared_ptr<const BoardContext> context_; // before `ctx`, which refers to it

public:
    const BoardContext& ctx;
    const BoardStore::Todo task;
    const std::function<void()> toggle;
};

} // namespace ovra
