// The two reading board tools: tasks and notes with the ids the writing tools need, and every label
// with how much it is used.
#include "connector/BoardArguments.h"

#include "connector/OvraConnector.h"

#include "board/BoardCalendar.h"
#include "board/BoardStore.h"
#include "board/BoardText.h"
#include "platform/MainLoop.h"

#include <nlohmann/json.hpp>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace ovra::BoardArguments {

namespace {

using Date = BoardStore::Date;

// Applied after the done tasks are sorted newest completion first, so the oldest drop out; open
// tasks have no cap. The list_tasks description promises this same 20, so the two change together.
constexpr size_t maxDoneListed = 20;
// Applied after the sort in listNotes, so pinned and recently updated notes are the ones kept.
constexpr size_t maxNotesListed = 100;

// The due texts of one listing, with its two formatters made once.
class DueTexts {
public:
    DueTexts() : day(make("yyyy-MM-dd")), time(make("yyyy-MM-dd'T'HH:mm")) {}

    // Gives "2026-11-06" for an all-day task and "2026-11-06T15:00" for a timed one, the same two
    // forms the writing tools ask for. Nothing comes back without a due date or when the formatter
    // couldn't be made, and the record then simply has no "due".
    std::optional<std::string> of(const BoardStore::Todo& task) const
    {
        if (!task.due)
            return std::nullopt;
        const auto& format = task.allDay ? day : time;
        if (!format)
            return std::nullopt;
        icu::UnicodeString out;
        // ICU takes a time as a double of milliseconds since the epoch.
        double ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(task.due->time_since_epoch()).count());
        format->format(ms, out);
        std::string utf8;
        out.toUTF8String(utf8);
        return utf8;
    }

private:
    // A null result is allowed: of() checks for it before formatting.
    static std::unique_ptr<icu::SimpleDateFormat> make(const char* pattern)
    {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status))
            return nullptr;
        // The formatter takes ownership of the new zone, so nothing here deletes it. The zone is
        // the user's, because a local midnight written in another zone could come out as the
        // neighbouring day.
        format->adoptTimeZone(icu::TimeZone::createDefault());
        return format;
    }

    std::unique_ptr<icu::SimpleDateFormat> day, time;
};

// The live label the `label` argument names; nothing without a filter.
std::optional<std::string> tagFilter(const json::Value& arguments, const BoardStore& store)
{
    auto wanted = string(arguments, "label");
    if (!wanted || text::isBlank(*wanted))
        return std::nullopt;
    // Both sides are lowered, so " work " finds the label "Work".
    std::string lowered = text::lower(text::trim(*wanted));
    for (const auto& tag : store.tags())
        if (text::lower(tag.name) == lowered)
            return tag.id;
    // Failing with the label names, instead of returning an empty list, lets the caller tell a
    // wrong label from a label without tasks or notes.
    throw OvraConnector::Failure(noSuchLabel(store));
}

// Keeps the order of the item's own ids. An id that no live label has is dropped.
std::vector<std::string> labelNames(const std::vector<std::string>& ids, const std::vector<BoardStore::Tag>& live)
{
    std::vector<std::string> names;
    for (const std::string& id : ids)
        for (const auto& tag : live)
            if (tag.id == id) {
                names.push_back(tag.name);
                break;
            }
    return names;
}

// Counts over the whole store, whatever filter the listing had. Done tasks are left out of
// "tasks", while "notes" includes archived notes, so the number can be larger than the listing
// shows.
json::Value labelList(const BoardStore& store)
{
    json::Value list = json::Value::array();
    auto todos = store.todos();
    auto notes = store.notes();
    for (const auto& tag : store.tags()) {
        auto carries = [&](const auto& item) {
            return std::find(item.labels.begin(), item.labels.end(), tag.id) != item.labels.end();
        };
        int64_t tasks = std::count_if(todos.begin(), todos.end(), [&](const auto& t) { return !t.done && carries(t); });
        int64_t withNotes = std::count_if(notes.begin(), notes.end(), carries);
        list.push_back({{"name", tag.name}, {"tasks", tasks}, {"notes", withNotes}});
    }
    return list;
}

json::Value taskList(std::vector<BoardStore::Todo> tasks, bool includeDone, const std::vector<BoardStore::Tag>& live)
{
    // The clock is read once, so all the records are judged against the same moment.
    Date now = systemNow();
    Date today = BoardCalendar::startOfDay(now);
    constexpr Date farFuture = Date::max();
    constexpr Date farPast = Date::min();

    std::vector<BoardStore::Todo> open, done;
    for (auto& task : tasks)
        (task.done ? done : open).push_back(std::move(task));
    // Starred tasks come first, then the earlier due date, then the board's own order. A missing
    // due date counts as the far future: a starred task without a date still precedes an unstarred
    // one due yesterday, but follows the starred ones that have dates.
    std::stable_sort(open.begin(), open.end(), [&](const auto& a, const auto& b) {
        if (a.important != b.important)
            return a.important;
        Date dueA = a.due.value_or(farFuture), dueB = b.due.value_or(farFuture);
        if (dueA != dueB)
            return dueA < dueB;
        return a.order < b.order;
    });
    std::vector<BoardStore::Todo> listed = std::move(open);
    if (includeDone) {
        // Latest completion first. A done task without a completion time counts as the far past,
        // so it sorts last and is the first to be cut by the cap.
        std::stable_sort(done.begin(), done.end(), [&](const auto& a, const auto& b) {
            return a.doneAt.value_or(farPast) > b.doneAt.value_or(farPast);
        });
        if (done.size() > maxDoneListed)
            done.resize(maxDoneListed);
        for (auto& task : done)
            listed.push_back(std::move(task));
    }

    DueTexts dueTexts;
    json::Value records = json::Value::array();
    for (const auto& task : listed) {
        json::Value record = {{"id", task.id}, {"title", task.title}, {"done", task.done}, {"important", task.important}};
        if (auto due = dueTexts.of(task))
            record["due"] = *due;
        // An all-day task is measured against the start of today, a timed one against this moment.
        // At 15:01 a task due today at 15:00 is overdue, but one due today without a time isn't
        // until tomorrow.
        if (!task.done && task.due && *task.due < (task.allDay ? today : now))
            record["overdue"] = true;
        if (task.notes)
            record["notes"] = *task.notes;
        if (auto names = labelNames(task.labels, live); !names.empty())
            record["labels"] = names;
        records.push_back(std::move(record));
    }
    return records;
}

// Archived, labels and title appear only when there is something to say. A note gives either its
// checklist or its body, never both.
json::Value noteInfo(const BoardStore::Note& note, const std::vector<BoardStore::Tag>& live)
{
    json::Value record = {{"id", note.id}, {"color", note.color}, {"pinned", note.pinned}};
    if (note.archived)
        record["archived"] = true;
    if (auto names = labelNames(note.labels, live); !names.empty())
        record["labels"] = names;
    if (!note.title.empty())
        record["title"] = note.title;
    if (note.items) {
        json::Value items = json::Value::array();
        for (const auto& item : *note.items)
            items.push_back({{"text", item.text}, {"done", item.done}});
        record["items"] = std::move(items);
    } else {
        record["body"] = note.body;
    }
    return record;
}

// The query must already be lowercase, as listNotes makes it, because only the note's texts are
// lowered here.
bool matches(const BoardStore::Note& note, const std::string& query)
{
    if (query.empty())
        return true;
    auto has = [&](const std::string& text) { return text::lower(text).find(query) != std::string::npos; };
    if (has(note.title) || has(note.body))
        return true;
    if (note.items)
        for (const auto& item : *note.items)
            if (has(item.text))
                return true;
    return false;
}

} // namespace

std::string noSuchLabel(const BoardStore& store)
{
    std::string names;
    for (const auto& tag : store.tags()) {
        if (!names.empty())
            names += ", ";
        names += tag.name;
    }
    return "No label called that. Labels: " + names + ".";
}

json::Value listTasks(const BoardStore& store, const json::Value& arguments)
{
    // An unknown label throws here, before any listing work is done.
    auto filter = tagFilter(arguments, store);
    std::vector<BoardStore::Todo> tasks = store.todos();
    if (filter)
        std::erase_if(tasks, [&](const auto& t) {
            return std::find(t.labels.begin(), t.labels.end(), *filter) == t.labels.end();
        });
    bool includeDone = boolean(arguments, "include_done").value_or(false);
    auto live = store.tags();
    // The labels are counted from the store, not from the filtered tasks, so their numbers stay
    // the same under a filter.
    return {{"tasks", taskList(std::move(tasks), includeDone, live)}, {"labels", labelList(store)}};
}

json::Value listNotes(const BoardStore& store, const json::Value& arguments)
{
    std::string query;
    // A missing or blank query ends up empty, which matches every note.
    if (auto q = string(arguments, "query"))
        query = text::lower(text::trim(*q));
    auto filter = tagFilter(arguments, store);
    bool includeArchived = boolean(arguments, "include_archived").value_or(false);

    std::vector<BoardStore::Note> notes = store.notes();
    // Removes notes from this local list only; the board keeps them. A note has to pass all three
    // tests: archive, label and query.
    std::erase_if(notes, [&](const auto& n) {
        if (n.archived && !includeArchived)
            return true;
        if (filter && std::find(n.labels.begin(), n.labels.end(), *filter) == n.labels.end())
            return true;
        return !matches(n, query);
    });
    // This must come before the cut below, or the cap could drop pinned notes.
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        return a.updatedAt > b.updatedAt;
    });
    if (notes.size() > maxNotesListed)
        notes.resize(maxNotesListed);

    auto live = store.tags();
    json::Value records = json::Value::array();
    for (const auto& note : notes)
        records.push_back(noteInfo(note, live));
    return {{"notes", std::move(records)}, {"labels", labelList(store)}};
}

} // namespace ovra::BoardArguments
