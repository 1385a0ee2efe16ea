#pragma once

#include "board-views/BoardContext.h"
#include "board/BoardFilter.h"
#include "ui/views/Forward.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

struct SortCase;

// The task column: header with progress ring and sort menu, quick add, the open tasks (flat or in
// date sections), an empty state and the collapsible "Completed" group. A ticked task lingers in
// place for 0.9 s before it moves down.
class TaskRail {
public:
    TaskRail(BoardContext ctx, std::vector<BoardStore::Todo> tasks, std::string title, bool filtered,
             std::optional<std::string> label);
    // The tasks by reference into `source`, which the rail keeps; the context is shared, not copied.
    TaskRail(std::shared_ptr<const BoardContext> ctx, std::shared_ptr<const std::vector<BoardStore::Todo>> source,
             BoardSort::TaskRefs tasks, std::string title, bool filtered, std::optional<std::string> label);

    View body() const;

    static constexpr double lingerSeconds = 0.9;
    static constexpr std::size_t animatedLimit = 40;
    static constexpr std::size_t completedRows = 30;

    // The sort menu's cases in order, and the order a stored text names (smart when none).
    static const std::vector<SortCase>& sortCases();
    static TaskSort sortOf(const std::string& raw);

    // "2 of 5 done", none when there is nothing; and the ring's fraction.
    static std::optional<std::string> detail(std::size_t open, std::size_t doneToday);
    static double fraction(std::size_t open, std::size_t doneToday);

private:
    std::shared_ptr<const BoardContext> context_; // before `ctx`, which refers to it

public:
    // Shared, so the rail's view and its copies copy neither the context nor every task.
    const BoardContext& ctx;
    const std::shared_ptr<const std::vector<BoardStore::Todo>> source;
    const std::shared_ptr<const BoardSort::TaskRefs> tasks;
    const std::string title;
    const bool filtered;
    const std::optional<std::string> label;
};

} // namespace ovra
