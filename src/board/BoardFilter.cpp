/*
 * Decides which tasks and notes pass a filter, puts them in order and splits tasks into date
 * sections; it also turns sort orders and note kinds into their stored texts and back. The
 * ordering works on pointers into the caller's records, and the functions that return whole
 * records copy them at the end. Such pointers hold only while the source vector lives and isn't
 * resized. Sectioning keeps the order it is given, so a list is sorted before it is split.
 */
#include "board/BoardFilter.h"

#include "board/BoardCalendar.h"
#include "board/BoardStore.h"
#include "board/BoardText.h"
#include "board/NoteMarkdown.h"

#include <algorithm>

namespace ovra {

// taskSortFromRaw searches this list, so a new order has to be added here as well as in rawValue,
// or its stored text can't be read back.
const std::vector<TaskSort>& allTaskSorts()
{
    static const std::vector<TaskSort> all{TaskSort::Smart, TaskSort::Due, TaskSort::Alpha, TaskSort::Newest,
                                           TaskSort::Manual};
    return all;
}

const std::vector<NoteSort>& allNoteSorts()
{
    static const std::vector<NoteSort> all{NoteSort::Recent, NoteSort::Alpha, NoteSort::Color, NoteSort::Manual};
    return all;
}

std::string_view rawValue(TaskSort sort)
{
    switch (sort) {
    case TaskSort::Smart: return "smart";
    case TaskSort::Due: return "due";
    case TaskSort::Alpha: return "alpha";
    case TaskSort::Newest: return "newest";
    case TaskSort::Manual: return "manual";
    }
    // Reached only by a value outside the enumerators; it gives the same default as
    // taskSortFromSetting.
    return "smart";
}

std::string_view rawValue(NoteSort sort)
{
    switch (sort) {
    case NoteSort::Recent: return "recent";
    case NoteSort::Alpha: return "alpha";
    case NoteSort::Color: return "color";
    case NoteSort::Manual: return "manual";
    }
    return "recent";
}

// Inverts rawValue by trying each order, which keeps the texts in one place. The match is exact:
// "Due" with a capital finds nothing.
std::optional<TaskSort> taskSortFromRaw(std::string_view raw)
{
    for (TaskSort s : allTaskSorts())
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

std::optional<NoteSort> noteSortFromRaw(std::string_view raw)
{
    for (NoteSort s : allNoteSorts())
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

// Both of these orders compare due dates. Within a section a smart list still has its important
// tasks first, since sectioning doesn't reorder.
bool grouped(TaskSort sort) { return sort == TaskSort::Smart || sort == TaskSort::Due; }

// An unknown stored text falls back to a default here, while the FromRaw functions report it as
// none.
TaskSort taskSortFromSetting(std::string_view stored) { return taskSortFromRaw(stored).value_or(TaskSort::Smart); }
NoteSort noteSortFromSetting(std::string_view stored) { return noteSortFromRaw(stored).value_or(NoteSort::Recent); }

std::optional<BoardFilter::Kind> BoardFilter::kindFromRaw(std::string_view raw)
{
    if (raw == "list")
        return Kind::List;
    if (raw == "text")
        return Kind::Text;
    return std::nullopt;
}

std::string_view BoardFilter::rawValue(Kind kind) { return kind == Kind::List ? "list" : "text"; }

namespace {

bool contains(const std::vector<std::string>& labels, const std::string& id)
{
    return std::find(labels.begin(), labels.end(), id) != labels.end();
}

// Only the field is lowered here, so `q` must arrive in lower case or it would miss.
bool found(const std::string& q, std::string_view field) { return text::lower(field).find(q) != std::string::npos; }

} // namespace

// The label and the text must both pass, and a criterion that isn't set lets everything through.
// The query is trimmed and lowered once: " Milk " finds "Buy milk" in the title or the notes.
bool BoardFilter::matches(const BoardRecords::Todo& task) const
{
    if (label && !contains(task.labels, *label))
        return false;
    std::string q = text::lower(text::trim(query));
    if (q.empty())
        return true;
    return found(q, task.title) || found(q, task.notes.value_or(""));
}

bool BoardFilter::matches(const BoardRecords::Note& note) const
{
    // Compared for equality, so a filter shows either archived notes or the others, never a mix.
    if (note.archived != archived)
        return false;
    if (label && !contains(note.labels, *label))
        return false;
    if (color && note.color != *color)
        return false;
    // A note counts as a list when it has an items value, even one with no entries; the kind text
    // asks for notes without it.
    if (kind && (*kind == Kind::List) != note.items.has_value())
        return false;
    std::string q = text::lower(text::trim(query));
    if (q.empty())
        return true;
    // The body is searched in the form NoteMarkdown::plain gives it, not as stored. The items come
    // last, and one hit is enough.
    if (found(q, note.title) || found(q, NoteMarkdown::plain(note.body)))
        return true;
    if (note.items)
        for (const auto& item : *note.items)
            if (found(q, item.text))
                return true;
    return false;
}

namespace BoardSort {

namespace {

using Todo = BoardRecords::Todo;
using Note = BoardRecords::Note;

// Yes (-1: a first), no (1), or no answer (0).
int byDue(const Todo& a, const Todo& b)
{
    // Tasks without a date go after those with one. Equal or missing dates give 0, which leaves
    // the decision to the caller's next key.
    if (!a.due && !b.due)
        return 0;
    if (!a.due)
        return 1;
    if (!b.due)
        return -1;
    if (*a.due == *b.due)
        return 0;
    return *a.due < *b.due ? -1 : 1;
}

// Returns pointers into `list`, so the list must outlive the result and a temporary must not be
// passed. `less` has to be a strict ordering; records it can't tell apart keep their place.
template <class T, class Less>
std::vector<const T*> sorted(const std::vector<T>& list, Less less)
{
    std::vector<const T*> order;
    order.reserve(list.size());
    for (const auto& item : list)
        order.push_back(&item);
    std::stable_sort(order.begin(), order.end(), [&](const T* a, const T* b) { return less(*a, *b); });
    return order;
}

// Sorts by a text key made once per record (the result is the same as making it per comparison).
template <class T, class Key, class Tie>
std::vector<const T*> sortedByText(const std::vector<T>& list, Key key, Tie tie)
{
    std::vector<std::pair<std::string, const T*>> keyed;
    keyed.reserve(list.size());
    for (const auto& item : list)
        keyed.emplace_back(key(item), &item);
    // The keys are compared byte by byte, and `tie` is asked only when they are equal.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return tie(*a.second, *b.second);
    });
    std::vector<const T*> out;
    out.reserve(list.size());
    for (const auto& [k, item] : keyed)
        out.push_back(item);
    return out;
}

} // namespace

// Reorders the pointers in place and leaves the tasks where they are. Every entry is dereferenced,
// so none may be null.
void sort(TaskRefs& list, TaskSort by)
{
    auto stable = [&](auto less) {
        std::stable_sort(list.begin(), list.end(), [&](const Todo* a, const Todo* b) { return less(*a, *b); });
    };
    switch (by) {
    case TaskSort::Smart:
        return stable([](const Todo& a, const Todo& b) {
            // Importance outranks the date: an important task without a date comes before an
            // ordinary one due yesterday. The user's own order settles the rest.
            if (a.important != b.important)
                return a.important;
            if (int d = byDue(a, b))
                return d < 0;
            return a.order < b.order;
        });
    case TaskSort::Due:
        return stable([](const Todo& a, const Todo& b) {
            if (int d = byDue(a, b))
                return d < 0;
            return a.order < b.order;
        });
    case TaskSort::Alpha: {
        // A text key made once per task (the result is the same as making it per comparison).
        std::vector<std::pair<std::string, const Todo*>> keyed;
        keyed.reserve(list.size());
        for (const Todo* t : list)
            keyed.emplace_back(text::lower(text::trim(t->title)), t);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first < b.first;
            return a.second->id < b.second->id;
        });
        // `keyed` has one entry per task in `list`, so writing back by index replaces every
        // pointer without resizing.
        for (std::size_t i = 0; i < keyed.size(); ++i)
            list[i] = keyed[i].second;
        return;
    }
    case TaskSort::Newest:
        return stable([](const Todo& a, const Todo& b) {
            // A task with no positive creation time is ranked by its last update: one with
            // createdAt 0 and updatedAt 50 comes before one with createdAt 40. Equal times fall to
            // the larger id.
            double ka = a.createdAt > 0 ? a.createdAt : a.updatedAt;
            double kb = b.createdAt > 0 ? b.createdAt : b.updatedAt;
            if (ka != kb)
                return ka > kb;
            return a.id > b.id;
        });
    case TaskSort::Manual:
        return stable([](const Todo& a, const Todo& b) {
            // The id breaks ties, so two tasks with the same `order` don't change places with the
            // order of the input.
            if (a.order != b.order)
                return a.order < b.order;
            return a.id < b.id;
        });
    }
}

namespace {

TaskRefs refs(const std::vector<Todo>& list)
{
    TaskRefs out;
    out.reserve(list.size());
    for (const auto& t : list)
        out.push_back(&t);
    return out;
}

std::vector<Todo> copies(const TaskRefs& list)
{
    std::vector<Todo> out;
    out.reserve(list.size());
    for (const Todo* t : list)
        out.push_back(*t);
    return out;
}

} // namespace

// Sorts pointers and copies the tasks once at the end, so the given list is unchanged and no whole
// task is moved during the sort.
std::vector<Todo> tasks(const std::vector<Todo>& list, TaskSort by)
{
    TaskRefs order = refs(list);
    sort(order, by);
    return copies(order);
}

std::string heading(const Note& note)
{
    // A title of blanks counts as none. The first item is then taken even if its own text is
    // blank; the body is used when there are no items or the list is empty.
    if (!text::isBlank(note.title))
        return note.title;
    if (note.items && !note.items->empty())
        return note.items->front().text;
    return note.body;
}

NoteRefs noteRefs(const std::vector<Note>& list, NoteSort by)
{
    switch (by) {
    case NoteSort::Recent:
        return sorted(list, [](const Note& a, const Note& b) {
            if (a.updatedAt != b.updatedAt)
                return a.updatedAt > b.updatedAt;
            return a.id > b.id;
        });
    case NoteSort::Alpha:
        return sortedByText(
            list, [](const Note& n) { return text::lower(text::trim(heading(n))); },
            [](const Note& a, const Note& b) { return a.id < b.id; });
    case NoteSort::Color: {
        const auto& palette = BoardStore::colors();
        // A colour that isn't in the palette gets position 0 and so sorts among the notes of the
        // first colour. With equal positions the most recently updated note comes first.
        auto position = [&](const Note& n) {
            auto it = std::find(palette.begin(), palette.end(), n.color);
            return it == palette.end() ? 0 : long(it - palette.begin());
        };
        return sorted(list, [&](const Note& a, const Note& b) {
            long pa = position(a), pb = position(b);
            if (pa != pb)
                return pa < pb;
            return a.updatedAt > b.updatedAt;
        });
    }
    case NoteSort::Manual:
        return sorted(list, [](const Note& a, const Note& b) {
            if (a.order != b.order)
                return a.order < b.order;
            if (a.updatedAt != b.updatedAt)
                return a.updatedAt > b.updatedAt;
            return a.id < b.id;
        });
    }
    // Reached only by a value outside the enumerators, and then the notes stay in the given order.
    NoteRefs asGiven;
    for (const auto& n : list)
        asGiven.push_back(&n);
    return asGiven;
}

std::vector<Note> notes(const std::vector<Note>& list, NoteSort by)
{
    std::vector<Note> out;
    out.reserve(list.size());
    for (const Note* n : noteRefs(list, by))
        out.push_back(*n);
    return out;
}

std::vector<std::pair<std::string, TaskRefs>> sectioned(const TaskRefs& list, BoardRecords::Date today,
                                                        BoardRecords::Date now)
{
    // Steps by calendar day instead of 24 hours, so the boundary is right on days when the clocks
    // change. `today` must be the start of the day, since the tests below compare against it
    // directly.
    BoardRecords::Date tomorrow = BoardCalendar::addDays(today, 1);
    TaskRefs overdue, dueToday, upcoming, someday;
    for (const Todo* t : list) {
        // With `now` at 15:00, an open task due today at 14:00 is overdue, while the same task
        // done, or an all-day one dated today, falls under Today. A due time of exactly midnight
        // tomorrow is already Upcoming.
        if (!t->due)
            someday.push_back(t);
        else if (*t->due < today || (!t->allDay && !t->done && *t->due < now))
            overdue.push_back(t);
        else if (*t->due < tomorrow)
            dueToday.push_back(t);
        else
            upcoming.push_back(t);
    }
    // The sections come out in this fixed order and empty ones are skipped, so no tasks means no
    // sections. The titles are plain English texts, not localized here.
    std::vector<std::pair<std::string, TaskRefs>> out;
    if (!overdue.empty())
        out.emplace_back("Overdue", std::move(overdue));
    if (!dueToday.empty())
        out.emplace_back("Today", std::move(dueToday));
    if (!upcoming.empty())
        out.emplace_back("Upcoming", std::move(upcoming));
    if (!someday.empty())
        out.emplace_back("Someday", std::move(someday));
    return out;
}

std::vector<std::pair<std::string, std::vector<Todo>>> sections(const std::vector<Todo>& list, BoardRecords::Date today,
                                                                BoardRecords::Date now)
{
    std::vector<std::pair<std::string, std::vector<Todo>>> out;
    // The temporary from refs() may go before the loop body runs, because the sections hold
    // pointers to the tasks in `list` and not into that temporary.
    for (auto& [title, refsOf] : sectioned(refs(list), today, now))
        out.emplace_back(std::move(title), copies(refsOf));
    return out;
}

} // namespace BoardSort

} // namespace ovra
