#pragma once

#include "board/BoardFilter.h"

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace ovra {

// The task rail's lists: the open tasks in the chosen order (by date section when it groups), the
// done ones and the count done today.
namespace TaskListing {

// What the rail shows for a sort, a lingering set and a moment, pointing into the tasks given.
struct Lists {
    BoardSort::TaskRefs open;
    BoardSort::TaskRefs done; // most recently done first
    std::size_t doneToday = 0;
    // The open list by date section when the order is grouped; one untitled section otherwise.
    std::vector<std::pair<std::string, BoardSort::TaskRefs>> sections;
};

// With `kept`, the tasks in the sort's order are kept there and sorted again only when the
// tasks or what the order reads of them changed (a tick, or its row moving down, keeps it).
struct Order;
std::shared_ptr<Order> makeOrder();
Lists lists(const BoardSort::TaskRefs& tasks, TaskSort sort, const std::set<std::string>& justDone,
            BoardRecords::Date now, Order* kept = nullptr);

} // namespace TaskListing

} // namespace ovra
