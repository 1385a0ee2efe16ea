#include "board-views/TaskListing.h"

#include "board/BoardCalendar.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace ovra::TaskListing {

// The smart and due orders read only these of a task (the others read texts too, and are sorted
// afresh): sorting every task once and keeping the open ones in that order gives the order
// sorting the open ones would.
struct Order {
    struct Key {
        bool important = false;
        std::optional<BoardRecords::Date> due;
        double order = 0;
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(const BoardRecords::Todo& t) { return {t.important, t.due, t.order}; }

    std::optional<TaskSort> sort;
    BoardSort::TaskRefs tasks; // as given
    std::vector<Key> keys; // of `tasks`, when sorted
    BoardSort::TaskRefs sorted;
    std::uint64_t made = 0; // names these tasks with these keys; a new sort makes a new one

    // The date sections last made from open tasks of these, and what they read beyond the keys:
    // the open tasks due from today on, whose section moves with the clock and their ticks, and
    // whether each was a timed one past due.
    struct Sections {
        std::uint64_t made = 0;
        BoardRecords::Date today;
        BoardSort::TaskRefs open;
        std::vector<std::pair<const BoardRecords::Todo*, bool>> moving;
        std::vector<std::pair<std::string, BoardSort::TaskRefs>> sections;
    };
    std::optional<Sections> sectioned;

    static bool timedPast(const BoardRecords::Todo& t, BoardRecords::Date now)
    {
        return !t.allDay && !t.done && *t.due < now;
    }
    // The sections of `open`, tasks of the last `of()` in its order: the last ones when they read
    // the same, or those less the one row that left.
    const std::vector<std::pair<std::string, BoardSort::TaskRefs>>& sectionsOf(const BoardSort::TaskRefs& open,
                                                                               BoardRecords::Date today,
                                                                               BoardRecords::Date now)
    {
        if (sectioned && sectioned->made == made && sectioned->today == today) {
            Sections& was = *sectioned;
            const BoardRecords::Todo* left = nullptr;
            bool same = was.open == open;
            if (!same && was.open.size() == open.size() + 1) {
                auto at = std::mismatch(open.begin(), open.end(), was.open.begin()).second;
                left = *at;
                same = std::equal(at + 1, was.open.end(), open.begin() + (at - was.open.begin()));
            }
            if (same && left) {
                std::erase_if(was.moving, [left](const auto& m) { return m.first == left; });
                for (auto it = was.sections.begin(); it != was.sections.end(); ++it)
                    if (std::erase(it->second, left)) {
                        if (it->second.empty())
                            was.sections.erase(it);
                        break;
                    }
                was.open = open;
            }
            if (same && std::all_of(was.moving.begin(), was.moving.end(),
                                    [now](const auto& m) { return timedPast(*m.first, now) == m.second; }))
                return was.sections;
        }
        Sections fresh{made, today, open, {}, BoardSort::sectioned(open, today, now)};
        for (const BoardRecords::Todo* t : open)
            if (t->due && *t->due >= today)
                fresh.moving.push_back({t, timedPast(*t, now)});
        sectioned = std::move(fresh);
        // A rail of another host taking the last order takes these sections with it.
        if (Order& last = lastSorted(); this != &last && last.made == made)
            last.sectioned = sectioned;
        return sectioned->sections;
    }

    // Whether `sorted` is these tasks in this order.
    bool holds(const BoardSort::TaskRefs& given, TaskSort by) const
    {
        if (sort != by || tasks != given)
            return false;
        for (std::size_t i = 0; i < given.size(); ++i)
            if (!(keys[i] == keyOf(*given[i])))
                return false;
        return true;
    }
    const BoardSort::TaskRefs& of(const BoardSort::TaskRefs& given, TaskSort by)
    {
        if (holds(given, by))
            return sorted;
        Order& last = lastSorted();
        if (this != &last && last.holds(given, by)) {
            *this = last;
            return sorted;
        }
        static std::uint64_t count = 0;
        made = ++count;
        sort = by;
        tasks = given;
        keys.clear();
        keys.reserve(given.size());
        for (const BoardRecords::Todo* t : given)
            keys.push_back(keyOf(*t));
        sorted = given;
        BoardSort::sort(sorted, by);
        if (this != &last)
            last = *this;
        return sorted;
    }

    // The last order any rail worked out, which a rail of another host (or a new one) showing the
    // same tasks takes instead of sorting them again. Its pointers are only compared with the
    // tasks given; what it hands back points into those.
    static Order& lastSorted()
    {
        static Order last; // views live on the main thread
        return last;
    }
};

std::shared_ptr<Order> makeOrder() { return std::make_shared<Order>(); }

Lists lists(const BoardSort::TaskRefs& tasks, TaskSort sort, const std::set<std::string>& justDone, BoardRecords::Date now,
            Order* kept)
{
    Lists out;
    BoardRecords::Date today = BoardCalendar::startOfDay(now);
    auto open = [&](const BoardRecords::Todo* t) { return !t->done || (!justDone.empty() && justDone.contains(t->id)); };
    out.open.reserve(tasks.size());
    bool ordered = kept && (sort == TaskSort::Smart || sort == TaskSort::Due);
    if (ordered) {
        for (const BoardRecords::Todo* t : kept->of(tasks, sort))
            if (open(t))
                out.open.push_back(t);
        for (const BoardRecords::Todo* t : tasks)
            if (!open(t))
                out.done.push_back(t);
    } else {
        for (const BoardRecords::Todo* t : tasks)
            (open(t) ? out.open : out.done).push_back(t);
        BoardSort::sort(out.open, sort);
    }
    auto doneAt = [](const BoardRecords::Todo* t) { return t->doneAt.value_or(BoardRecords::Date::min()); };
    std::stable_sort(out.done.begin(), out.done.end(),
                     [&](const BoardRecords::Todo* a, const BoardRecords::Todo* b) { return doneAt(a) > doneAt(b); });
    out.doneToday = std::size_t(std::count_if(out.done.begin(), out.done.end(),
                                              [&](const BoardRecords::Todo* t) { return doneAt(t) >= today; }));
    if (grouped(sort) && ordered)
        out.sections = kept->sectionsOf(out.open, today, now);
    else if (grouped(sort))
        out.sections = BoardSort::sectioned(out.open, today, now);
    else if (!out.open.empty())
        out.sections.push_back({std::string(), out.open});
    return out;
}

} // namespace ovra::TaskListing
