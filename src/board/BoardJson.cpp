/*
 * Turns the board's JSON text into records and back. Reading goes from the text overload of
 * decode, through the size check and the parse, to acceptsDocument and then readList, which hands
 * the list elements to a reader one by one. The readers fetch typed values through small helpers
 * that treat an absent or null field as unset and throw Invalid on a wrong type; readList catches
 * that, so a bad field costs its own record and not the document. encode writes the same keys the
 * readers look up, so a key changed on one side must change on the other.
 */
#include "board/BoardJson.h"

#include "board/BoardText.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ovra::BoardJson {

using json = nlohmann::json;
using Stored = BoardRecords::Stored;
using Todo = BoardRecords::Todo;
using Note = BoardRecords::Note;
using Tag = BoardRecords::Tag;
using ChecklistItem = BoardRecords::ChecklistItem;

namespace {

// Caught only in readList, so a reader called from anywhere else would let it escape to the
// caller.
struct Invalid {};

// The result points into `object`, so it is valid only while that value lives and stays unchanged.
const json* field(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<std::string> text(const json& object, const char* key)
{
    const json* value = field(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw Invalid{};
    std::string s = value->get<std::string>();
    // What stands before :: is looked up among namespaces and types only, so the function `text`
    // around this line does not get in the way.
    text::normalize(s);
    return s;
}

std::optional<bool> flag(const json& object, const char* key)
{
    const json* value = field(object, key);
    if (!value)
        return std::nullopt;
    // Only true and false pass: a 0 or 1 here throws, and the whole record is dropped.
    if (!value->is_boolean())
        throw Invalid{};
    return value->get<bool>();
}

std::optional<double> number(const json& object, const char* key)
{
    const json* value = field(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throw Invalid{};
    // Integers count as numbers too and become doubles, exact up to 2^53, which is far above
    // present-day millisecond times of about 1.7e12.
    return value->get<double>();
}

std::vector<std::string> labelList(const json& object)
{
    std::vector<std::string> out;
    const json* value = field(object, "labels");
    if (!value)
        return out;
    if (!value->is_array())
        throw Invalid{};
    out.reserve(value->size());
    for (const json& element : *value) {
        // A null element is not a string, so it drops the whole record, while a null "labels"
        // field merely reads as an empty list.
        if (!element.is_string())
            throw Invalid{};
        out.push_back(text::nfc(element.get_ref<const std::string&>()));
    }
    return out;
}

std::string requiredId(const json& object)
{
    if (!object.is_object())
        throw Invalid{};
    auto id = text(object, "id");
    // An empty string passes as an id; a missing, null or non-string one does not.
    if (!id)
        throw Invalid{};
    return *id;
}

Todo readTodo(const json& object)
{
    Todo todo;
    todo.id = requiredId(object);
    todo.title = text(object, "title").value_or("");
    todo.notes = text(object, "notes");
    if (auto due = number(object, "due"))
        todo.due = BoardRecords::date(*due);
    todo.allDay = flag(object, "allDay").value_or(true);
    todo.important = flag(object, "important").value_or(false);
    todo.done = flag(object, "done").value_or(false);
    if (auto doneAt = number(object, "doneAt"))
        todo.doneAt = BoardRecords::date(*doneAt);
    todo.order = number(object, "order").value_or(0);
    todo.labels = labelList(object);
    todo.createdAt = number(object, "createdAt").value_or(0);
    todo.updatedAt = number(object, "updatedAt").value_or(0);
    todo.deleted = flag(object, "deleted").value_or(false);
    return todo;
}

Note readNote(const json& object)
{
    Note note;
    note.id = requiredId(object);
    note.title = text(object, "title").value_or("");
    note.body = text(object, "body").value_or("");
    // Absent or null items leave note.items unset, while [] gives a list that is set but empty.
    // encode keeps that difference.
    if (const json* items = field(object, "items")) {
        if (!items->is_array())
            throw Invalid{};
        std::vector<ChecklistItem> list;
        list.reserve(std::min(items->size(), caps().maxItems));
        for (const json& item : *items) {
            if (!item.is_object())
                throw Invalid{};
            auto id = text(item, "id");
            auto itemText = text(item, "text");
            auto done = flag(item, "done");
            // The reads above come before this test on purpose of order: a 401st item with a
            // number as its text still throws and drops the note, while a well-formed one is just
            // left out.
            if (list.size() >= caps().maxItems)
                continue;
            // An item without an id gets a random one from the two-argument constructor, so
            // decoding the same text twice gives notes that compare unequal.
            if (id)
                list.emplace_back(std::move(*id), itemText.value_or(""), done.value_or(false));
            else
                list.emplace_back(itemText.value_or(""), done.value_or(false));
        }
        note.items = std::move(list);
    }
    note.color = text(object, "color").value_or("default");
    note.pinned = flag(object, "pinned").value_or(false);
    note.archived = flag(object, "archived").value_or(false);
    note.order = number(object, "order").value_or(0);
    note.labels = labelList(object);
    note.createdAt = number(object, "createdAt").value_or(0);
    note.updatedAt = number(object, "updatedAt").value_or(0);
    note.deleted = flag(object, "deleted").value_or(false);
    return note;
}

Tag readTag(const json& object)
{
    Tag tag;
    tag.id = requiredId(object);
    tag.name = text(object, "name").value_or("");
    tag.order = number(object, "order").value_or(0);
    tag.updatedAt = number(object, "updatedAt").value_or(0);
    tag.deleted = flag(object, "deleted").value_or(false);
    return tag;
}

template <class T, class Read>
std::vector<T> readList(const json& document, const char* key, size_t cap, Read read)
{
    std::vector<T> out;
    const json* list = field(document, key);
    if (!list)
        return out;
    out.reserve(std::min(list->size(), cap));
    for (const json& element : *list) {
        // The cap counts kept elements, not visited ones: with a cap of 500 and 10 unreadable
        // labels at the front, elements 11 to 510 are kept.
        if (out.size() >= cap)
            break;
        try {
            out.push_back(read(element));
        } catch (const Invalid&) {
        }
    }
    return out;
}

bool finite(double value) { return std::isfinite(value); }

json labelsJson(const std::vector<std::string>& labels)
{
    json out = json::array();
    for (const auto& label : labels)
        out.push_back(label);
    return out;
}

} // namespace

const Caps& caps()
{
    static const Caps standard;
    return standard;
}

bool acceptsDocument(const json& document)
{
    if (!document.is_object())
        return false;
    // {} and {"tasks": null} pass and decode to empty lists; {"tasks": 5} rejects the whole
    // document, even if its notes are readable.
    for (const char* key : {"tasks", "notes", "labels"}) {
        const json* list = field(document, key);
        if (list && !list->is_array())
            return false;
    }
    return true;
}

std::optional<Stored> decode(const json& document)
{
    if (!acceptsDocument(document))
        return std::nullopt;
    Stored board;
    board.tasks = readList<Todo>(document, "tasks", caps().maxTasks, readTodo);
    board.notes = readList<Note>(document, "notes", caps().maxNotes, readNote);
    board.labels = readList<Tag>(document, "labels", caps().maxLabels, readTag);
    return board;
}

std::optional<Stored> decode(std::string_view text)
{
    // Checked before parsing, so an oversized text never gets built into a tree. The limit is 64
    // << 20 = 67108864 bytes, and a text of exactly that size passes.
    if (text.size() > caps().maxBytes)
        return std::nullopt;
    // With exceptions turned off, a syntax error comes back as a discarded value, which must be
    // tested before use.
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    return decode(document);
}

std::optional<std::string> encode(const Stored& board)
{
    json tasks = json::array();
    for (const Todo& t : board.tasks) {
        // The 0 only feeds the finite check below. The key is written just when the date is set,
        // so a task due at the epoch stores 0 and a task without a due date has no key.
        double due = t.due ? BoardRecords::milliseconds(*t.due) : 0;
        double doneAt = t.doneAt ? BoardRecords::milliseconds(*t.doneAt) : 0;
        // JSON has no NaN or infinity: dump would write null, which readTodo takes as an unset
        // field. One such number therefore fails the whole encode, not just this task.
        if (!finite(t.order) || !finite(t.createdAt) || !finite(t.updatedAt) || !finite(due) || !finite(doneAt))
            return std::nullopt;
        json o = json::object();
        o["id"] = t.id;
        o["title"] = t.title;
        if (t.notes)
            o["notes"] = *t.notes;
        if (t.due)
            o["due"] = due;
        o["allDay"] = t.allDay;
        o["important"] = t.important;
        o["done"] = t.done;
        if (t.doneAt)
            o["doneAt"] = doneAt;
        o["order"] = t.order;
        o["labels"] = labelsJson(t.labels);
        o["createdAt"] = t.createdAt;
        o["updatedAt"] = t.updatedAt;
        o["deleted"] = t.deleted;
        tasks.push_back(std::move(o));
    }
    json notes = json::array();
    for (const Note& n : board.notes) {
        if (!finite(n.order) || !finite(n.createdAt) || !finite(n.updatedAt))
            return std::nullopt;
        json o = json::object();
        o["id"] = n.id;
        o["title"] = n.title;
        o["body"] = n.body;
        if (n.items) {
            json items = json::array();
            for (const auto& item : *n.items)
                items.push_back(json{{"id", item.id}, {"text", item.text}, {"done", item.done}});
            o["items"] = std::move(items);
        }
        o["color"] = n.color;
        o["pinned"] = n.pinned;
        o["archived"] = n.archived;
        o["order"] = n.order;
        o["labels"] = labelsJson(n.labels);
        o["createdAt"] = n.createdAt;
        o["updatedAt"] = n.updatedAt;
        o["deleted"] = n.deleted;
        notes.push_back(std::move(o));
    }
    json labels = json::array();
    for (const Tag& l : board.labels) {
        if (!finite(l.order) || !finite(l.updatedAt))
            return std::nullopt;
        labels.push_back(
            json{{"id", l.id}, {"name", l.name}, {"order", l.order}, {"updatedAt", l.updatedAt}, {"deleted", l.deleted}});
    }
    json document = json::object();
    document["tasks"] = std::move(tasks);
    document["notes"] = std::move(notes);
    document["labels"] = std::move(labels);
    // Without the replace handler, dump throws on invalid UTF-8; with it, the bad bytes become
    // U+FFFD. Object keys come out sorted, whatever the order of the assignments above.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

void capCounts(Stored& board)
{
    if (board.tasks.size() > caps().maxTasks)
        board.tasks.resize(caps().maxTasks);
    if (board.notes.size() > caps().maxNotes)
        board.notes.resize(caps().maxNotes);
    if (board.labels.size() > caps().maxLabels)
        board.labels.resize(caps().maxLabels);
    // This resize only ever shrinks, so the fill item is not inserted. Its three-argument
    // constructor also avoids drawing a random id for it.
    for (Note& note : board.notes)
        if (note.items && note.items->size() > caps().maxItems)
            note.items->resize(caps().maxItems, ChecklistItem(std::string(), std::string(), false));
}

} // namespace ovra::BoardJson
