/*
 * Sorts, groups and filters a fixed set of four tasks and four notes and compares the resulting
 * ids with written-out answers. The samples give their items different positions under the
 * different sorts, so that mixing up two sorts shows. Task dates hang on the moment passed in, and
 * rows that need it fail when it is empty. `Expectations` gathers several comparisons into the
 * single result of a row.
 */
#include "capture/checks/BoardOrderChecks.h"

#include "board/BoardCalendar.h"
#include "board/BoardFilter.h"

#include <chrono>
#include <utility>

namespace ovra::BoardOrderChecks {

namespace {

using Todo = BoardRecords::Todo;
using Note = BoardRecords::Note;
using Date = BoardRecords::Date;

// The sample ids are one character each, so the joined text reads as the order itself.
template <class List>
std::string ids(const List& list)
{
    std::string out;
    for (const auto& item : list)
        out += item.id;
    return out;
}

// The rows compare a string of ids each and say which failed, with what it gave.
struct Expectations {
    bool passed = true;
    std::string seen;
    // Keeps the first mismatch and ignores what follows, so the result names the earliest failing
    // case.
    void expect(const std::string& what, const std::string& got, const std::string& wanted)
    {
        if (got == wanted || !passed)
            return;
        passed = false;
        seen = what + " gave \"" + got + "\", not \"" + wanted + "\"";
    }
    // The qualification is needed because the member `seen` hides the function of that name.
    RowResult result() const { return ovra::seen(passed, passed ? "as expected" : seen); }
};

RowResult taskSorts(const BoardMoment& moment)
{
    if (!moment.today)
        return seen(false, "no reference time");
    const std::vector<Todo> tasks = sampleTasks(*moment.today);
    // Follows from `sampleTasks`. Smart puts the important 3 first, then 4 (yesterday), 1
    // (tomorrow) and the undated 2. Due orders by date alone, with the undated one last. Alpha
    // ignores case, as Apple, banana, cherry, date shows. Newest goes by creation, 30, 20, 10, 5,
    // and Manual by `order`.
    const std::pair<TaskSort, const char*> expected[] = {
        {TaskSort::Smart, "3412"}, {TaskSort::Due, "4312"}, {TaskSort::Alpha, "2134"},
        {TaskSort::Newest, "1324"}, {TaskSort::Manual, "2314"},
    };
    Expectations e;
    for (const auto& [sort, wanted] : expected)
        e.expect(std::string(rawValue(sort)), ids(BoardSort::tasks(tasks, sort)), wanted);
    return e.result();
}

RowResult sections(const BoardMoment& moment)
{
    if (!moment.today || !moment.now)
        return seen(false, "no reference time");
    // The tasks go in sorted by due date, and each lands in a section of its own: 4 is overdue, 3
    // today, 1 upcoming and 2 someday.
    auto grouped = BoardSort::sections(BoardSort::tasks(sampleTasks(*moment.today), TaskSort::Due), *moment.today,
                                       *moment.now);
    std::string got;
    for (const auto& [title, tasks] : grouped)
        got += (got.empty() ? "" : " ") + title + ":" + std::to_string(tasks.size());
    return seen(got == "Overdue:1 Today:1 Upcoming:1 Someday:1", got);
}

RowResult noteSorts()
{
    // The archived note d is left out first; with its update time of 9 it would otherwise lead the
    // Recent order.
    std::vector<Note> live;
    for (const Note& n : sampleNotes())
        if (!n.archived)
            live.push_back(n);
    // Recent follows the update times 3, 2, 1. Manual follows `order`, 1 for b, 2 for a, 3 for c.
    // The Color row expects default, then coral, then sky.
    const std::pair<NoteSort, const char*> expected[] = {
        {NoteSort::Recent, "abc"}, {NoteSort::Alpha, "bca"}, {NoteSort::Color, "bca"}, {NoteSort::Manual, "bac"}};
    Expectations e;
    for (const auto& [sort, wanted] : expected)
        e.expect(std::string(rawValue(sort)), ids(BoardSort::notes(live, sort)), wanted);
    return e.result();
}

// Starts from the default filter, so a row differs from it only in the fields it sets. The plain
// function pointer accepts only lambdas that capture nothing.
BoardFilter filter(void (*change)(BoardFilter&))
{
    BoardFilter f;
    change(f);
    return f;
}

RowResult filters(const BoardMoment& moment)
{
    // Only the task part at the end needs the day, but without it the whole row fails.
    if (!moment.today)
        return seen(false, "no reference time");
    const std::vector<Note> notes = sampleNotes();
    auto shown = [&](const BoardFilter& f) {
        std::string out;
        for (const Note& n : notes)
            if (f.matches(n))
                out += n.id;
        return out;
    };
    // The search has to ignore case and look into checklists: "EGG" finds c through its item
    // "Eggs". The last row stays empty because "pie" stands in b, which is no list.
    const std::pair<const char*, BoardFilter> rows[] = {
        {"defaults", BoardFilter{}},
        {"archived", filter([](BoardFilter& f) { f.archived = true; })},
        {"label l", filter([](BoardFilter& f) { f.label = "l"; })},
        {"kind list", filter([](BoardFilter& f) { f.kind = BoardFilter::Kind::List; })},
        {"\"EGG\" in coral", filter([](BoardFilter& f) { f.query = "EGG", f.color = "coral"; })},
        {"\"pie\" in lists", filter([](BoardFilter& f) { f.query = "pie", f.kind = BoardFilter::Kind::List; })},
    };
    // Paired with `rows` by index, so both must keep the same length and order.
    const char* wanted[] = {"abc", "d", "a", "c", "c", ""};
    Expectations e;
    for (std::size_t i = 0; i < std::size(rows); ++i)
        e.expect(std::string("notes, ") + rows[i].first, shown(rows[i].second), wanted[i]);
    std::string tasks;
    for (const Todo& t : sampleTasks(*moment.today))
        if (filter([](BoardFilter& f) { f.label = "l"; }).matches(t))
            tasks += (tasks.empty() ? "" : ",") + t.id;
    e.expect("tasks, label l", tasks, "2");
    return e.result();
}

} // namespace

// `today` has to be the start of a day, since the neighbours' dates are counted from it.
// `updatedAt` is the same for all four, so it can't decide an order.
std::vector<Todo> sampleTasks(Date today)
{
    auto make = [](std::string id, std::string title, std::optional<Date> due, bool important, double order,
                   std::vector<std::string> labels, double createdAt) {
        Todo t;
        t.id = std::move(id);
        t.title = std::move(title);
        t.due = due;
        t.important = important;
        t.order = order;
        t.labels = std::move(labels);
        t.createdAt = createdAt;
        t.updatedAt = 1;
        return t;
    };
    // Calendar days rather than 86,400 s: on a day of 25 hours, a day's seconds after its start is
    // still that day.
    return {make("1", "banana", BoardCalendar::addDays(today, 1), false, 3, {}, 30),
            make("2", "Apple", std::nullopt, false, 1, {"l"}, 10), make("3", "cherry", today, true, 2, {}, 20),
            make("4", "date", BoardCalendar::addDays(today, -1), false, 4, {}, 5)};
}

std::vector<Note> sampleNotes()
{
    auto make = [](std::string id, std::string title, std::string body, std::string color, bool archived,
                   double order, std::vector<std::string> labels, double updatedAt) {
        Note n;
        n.id = std::move(id);
        n.title = std::move(title);
        n.body = std::move(body);
        n.color = std::move(color);
        n.archived = archived;
        n.order = order;
        n.labels = std::move(labels);
        n.updatedAt = updatedAt;
        return n;
    };
    std::vector<Note> notes{make("a", "Zebra", "", "sky", false, 2, {"l"}, 3),
                            make("b", "", "apple pie", "default", false, 1, {}, 2),
                            make("c", "Milk run", "", "coral", false, 3, {}, 1),
                            make("d", "Put away", "", "default", true, 0, {}, 9)};
    // Position 2 is note c; having items is what makes it the one list among the samples, so
    // inserting a note before it would move the checklist.
    notes[2].items = std::vector<BoardRecords::ChecklistItem>{BoardRecords::ChecklistItem("i1", "Eggs", false)};
    return notes;
}

CheckRows all(const BoardMoment& moment)
{
    // The lambdas copy the moment, because the rows may run after the caller's reference has
    // ended.
    return {
        {"board: every task sort orders as it says", [moment] { return taskSorts(moment); }},
        {"board: tasks group by when", [moment] { return sections(moment); }},
        {"board: every note sort orders as it says", noteSorts},
        {"board: filters narrow by label, colour, kind, search and Archived", [moment] { return filters(moment); }},
    };
}

} // namespace ovra::BoardOrderChecks
