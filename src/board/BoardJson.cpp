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

// The tolerant reader, fed by the JSON parser's events so that no document tree is built.
class Reader final : public nlohmann::json_sax<json> {
public:
    Stored board;
    bool unreadable = false;

    bool null() override { return scalar(Value::Null, false, 0, nullptr); }
    bool boolean(bool v) override { return scalar(Value::Bool, v, 0, nullptr); }
    bool number_integer(number_integer_t v) override { return scalar(Value::Number, false, double(v), nullptr); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Value::Number, false, double(v), nullptr); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(Value::Number, false, v, nullptr); }
    bool string(string_t& v) override { return scalar(Value::String, false, 0, &v); }
    bool binary(binary_t&) override { return scalar(Value::Other, false, 0, nullptr); }

    bool start_object(std::size_t) override
    {
        if (skip_) {
            ++skip_;
            return true;
        }
        switch (where_) {
        case Where::Start:
            where_ = Where::Top;
            return true;
        case Where::Top:
            return topValue(false);
        case Where::List:
            beginRecord();
            return true;
        case Where::Record:
            if (knownField())
                valid_ = false;
            skip_ = 1;
            return true;
        case Where::Labels:
            valid_ = false;
            skip_ = 1;
            return true;
        case Where::Items:
            where_ = Where::Item;
            itemId_.reset(), itemText_.reset(), itemDone_.reset();
            return true;
        case Where::Item:
            if (key_ == "id" || key_ == "text" || key_ == "done")
                valid_ = false;
            skip_ = 1;
            return true;
        case Where::Done:
            return true;
        }
        return true;
    }

    bool key(string_t& k) override
    {
        if (!skip_)
            key_ = k;
        return true;
    }

    bool end_object() override
    {
        if (skip_) {
            --skip_;
            return true;
        }
        switch (where_) {
        case Where::Top:
            where_ = Where::Done;
            return true;
        case Where::Record:
            endRecord();
            where_ = Where::List;
            return true;
        case Where::Item:
            if (items_.size() < caps().maxItems) {
                if (itemId_)
                    items_.emplace_back(std::move(*itemId_), itemText_.value_or(""), itemDone_.value_or(false));
                else
                    items_.emplace_back(itemText_.value_or(""), itemDone_.value_or(false));
            }
            where_ = Where::Items;
            return true;
        default:
            return true;
        }
    }

    bool start_array(std::size_t) override
    {
        if (skip_) {
            ++skip_;
            return true;
        }
        switch (where_) {
        case Where::Start:
            return fail();
        case Where::Top:
            return topValue(true);
        case Where::List:
            skip_ = 1;
            return true;
        case Where::Record:
            if (key_ == "labels") {
                where_ = Where::Labels;
                labels_.clear();
                return true;
            }
            if (kind_ == Kind::Note && key_ == "items") {
                where_ = Where::Items;
                items_.clear();
                hasItems_ = true;
                return true;
            }
            if (knownField())
                valid_ = false;
            skip_ = 1;
            return true;
        case Where::Labels:
        case Where::Items:
            valid_ = false;
            skip_ = 1;
            return true;
        case Where::Item:
            if (key_ == "id" || key_ == "text" || key_ == "done")
                valid_ = false;
            skip_ = 1;
            return true;
        case Where::Done:
            return true;
        }
        return true;
    }

    bool end_array() override
    {
        if (skip_) {
            --skip_;
            return true;
        }
        if (where_ == Where::List)
            where_ = Where::Top;
        else if (where_ == Where::Labels || where_ == Where::Items)
            where_ = Where::Record;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return fail(); }

private:
    enum class Where { Start, Top, List, Record, Labels, Items, Item, Done };
    enum class Kind { Task, Note, Label };
    enum class Value { Null, Bool, Number, String, Other };

    bool fail()
    {
        unreadable = true;
        return false;
    }

    // A value of a top-level key.
    bool topValue(bool array)
    {
        std::optional<Kind> kind;
        if (key_ == "tasks")
            kind = Kind::Task;
        else if (key_ == "notes")
            kind = Kind::Note;
        else if (key_ == "labels")
            kind = Kind::Label;
        if (!kind) {
            skip_ = 1;
            return true;
        }
        if (!array)
            return fail();
        kind_ = *kind;
        where_ = Where::List;
        clearList();
        return true;
    }

    void clearList()
    {
        if (kind_ == Kind::Task)
            board.tasks.clear();
        else if (kind_ == Kind::Note)
            board.notes.clear();
        else
            board.labels.clear();
    }

    bool knownField() const
    {
        static const char* const taskFields[] = {"id", "title", "notes", "due", "allDay", "important", "done",
                                                 "doneAt", "order", "labels", "createdAt", "updatedAt", "deleted"};
        static const char* const noteFields[] = {"id", "title", "body", "items", "color", "pinned", "archived",
                                                 "order", "labels", "createdAt", "updatedAt", "deleted"};
        static const char* const labelFields[] = {"id", "name", "order", "updatedAt", "deleted"};
        auto in = [&](const auto& fields) {
            for (const char* f : fields)
                if (key_ == f)
                    return true;
            return false;
        };
        return kind_ == Kind::Task ? in(taskFields) : kind_ == Kind::Note ? in(noteFields) : in(labelFields);
    }

    void beginRecord()
    {
        where_ = Where::Record;
        valid_ = true;
        id_.reset();
        labels_.clear();
        items_.clear();
        hasItems_ = false;
        todo_ = Todo{};
        note_ = Note{};
        tag_ = Tag{};
    }

    void endRecord()
    {
        if (!valid_ || !id_)
            return;
        if (kind_ == Kind::Task && board.tasks.size() < caps().maxTasks) {
            todo_.id = std::move(*id_);
            todo_.labels = std::move(labels_);
            board.tasks.push_back(std::move(todo_));
        } else if (kind_ == Kind::Note && board.notes.size() < caps().maxNotes) {
            note_.id = std::move(*id_);
            note_.labels = std::move(labels_);
            if (hasItems_)
                note_.items = std::move(items_);
            board.notes.push_back(std::move(note_));
        } else if (kind_ == Kind::Label && board.labels.size() < caps().maxLabels) {
            tag_.id = std::move(*id_);
            board.labels.push_back(std::move(tag_));
        }
    }

    bool scalar(Value type, bool flag, double number, string_t* text)
    {
        if (skip_)
            return true;
        switch (where_) {
        case Where::Start:
            return fail();
        case Where::Top:
            if (key_ == "tasks" || key_ == "notes" || key_ == "labels") {
                if (type != Value::Null)
                    return fail();
                kind_ = key_ == "tasks" ? Kind::Task : key_ == "notes" ? Kind::Note : Kind::Label;
                clearList();
            }
            return true;
        case Where::List:
            return true;  // an element that isn't an object is dropped
        case Where::Labels:
            if (type == Value::String)
                labels_.push_back(text::nfc(*text));
            else
                valid_ = false;
            return true;
        case Where::Items:
            valid_ = false;
            return true;
        case Where::Item:
            itemField(type, flag, text);
            return true;
        case Where::Record:
            recordField(type, flag, number, text);
            return true;
        case Where::Done:
            return true;
        }
        return true;
    }

    void itemField(Value type, bool flag, string_t* s)
    {
        if (key_ != "id" && key_ != "text" && key_ != "done")
            return;
        if (type == Value::Null) {
            (key_ == "id" ? itemId_ : itemText_).reset();
            if (key_ == "done")
                itemDone_.reset();
            return;
        }
        if (key_ == "done") {
            if (type == Value::Bool)
                itemDone_ = flag;
            else
                valid_ = false;
            return;
        }
        if (type != Value::String) {
            valid_ = false;
            return;
        }
        (key_ == "id" ? itemId_ : itemText_) = text::nfc(*s);
    }

    // Sets one field; a null leaves the default, a value of the wrong type fails the record.
    void recordField(Value type, bool flag, double number, string_t* s)
    {
        const std::string& k = key_;
        auto want = [&](Value wanted) {
            if (type == Value::Null)
                return false;
            if (type != wanted) {
                valid_ = false;
                return false;
            }
            return true;
        };
        auto str = [&] { return text::nfc(*s); };
        if (k == "id") {
            if (type == Value::Null)
                id_.reset();
            else if (want(Value::String))
                id_ = str();
            return;
        }
        if (k == "labels") {
            if (type != Value::Null)
                valid_ = false;
            else
                labels_.clear();
            return;
        }
        if (kind_ == Kind::Task) {
            Todo& t = todo_;
            if (k == "title") { if (type == Value::Null) t.title.clear(); else if (want(Value::String)) t.title = str(); }
            else if (k == "notes") { if (type == Value::Null) t.notes.reset(); else if (want(Value::String)) t.notes = str(); }
            else if (k == "due") { if (type == Value::Null) t.due.reset(); else if (want(Value::Number)) t.due = BoardRecords::date(number); }
            else if (k == "allDay") { if (type == Value::Null) t.allDay = true; else if (want(Value::Bool)) t.allDay = flag; }
            else if (k == "important") { if (type == Value::Null) t.important = false; else if (want(Value::Bool)) t.important = flag; }
            else if (k == "done") { if (type == Value::Null) t.done = false; else if (want(Value::Bool)) t.done = flag; }
            else if (k == "doneAt") { if (type == Value::Null) t.doneAt.reset(); else if (want(Value::Number)) t.doneAt = BoardRecords::date(number); }
            else if (k == "order") { if (type == Value::Null) t.order = 0; else if (want(Value::Number)) t.order = number; }
            else if (k == "createdAt") { if (type == Value::Null) t.createdAt = 0; else if (want(Value::Number)) t.createdAt = number; }
            else if (k == "updatedAt") { if (type == Value::Null) t.updatedAt = 0; else if (want(Value::Number)) t.updatedAt = number; }
            else if (k == "deleted") { if (type == Value::Null) t.deleted = false; else if (want(Value::Bool)) t.deleted = flag; }
        } else if (kind_ == Kind::Note) {
            Note& n = note_;
            if (k == "title") { if (type == Value::Null) n.title.clear(); else if (want(Value::String)) n.title = str(); }
            else if (k == "body") { if (type == Value::Null) n.body.clear(); else if (want(Value::String)) n.body = str(); }
            else if (k == "items") { if (type == Value::Null) { hasItems_ = false; items_.clear(); } else valid_ = false; }
            else if (k == "color") { if (type == Value::Null) n.color = "default"; else if (want(Value::String)) n.color = str(); }
            else if (k == "pinned") { if (type == Value::Null) n.pinned = false; else if (want(Value::Bool)) n.pinned = flag; }
            else if (k == "archived") { if (type == Value::Null) n.archived = false; else if (want(Value::Bool)) n.archived = flag; }
            else if (k == "order") { if (type == Value::Null) n.order = 0; else if (want(Value::Number)) n.order = number; }
            else if (k == "createdAt") { if (type == Value::Null) n.createdAt = 0; else if (want(Value::Number)) n.createdAt = number; }
            else if (k == "updatedAt") { if (type == Value::Null) n.updatedAt = 0; else if (want(Value::Number)) n.updatedAt = number; }
            else if (k == "deleted") { if (type == Value::Null) n.deleted = false; else if (want(Value::Bool)) n.deleted = flag; }
        } else {
            Tag& l = tag_;
            if (k == "name") { if (type == Value::Null) l.name.clear(); else if (want(Value::String)) l.name = str(); }
            else if (k == "order") { if (type == Value::Null) l.order = 0; else if (want(Value::Number)) l.order = number; }
            else if (k == "updatedAt") { if (type == Value::Null) l.updatedAt = 0; else if (want(Value::Number)) l.updatedAt = number; }
            else if (k == "deleted") { if (type == Value::Null) l.deleted = false; else if (want(Value::Bool)) l.deleted = flag; }
        }
    }

    Where where_ = Where::Start;
    Kind kind_ = Kind::Task;
    int skip_ = 0;
    std::string key_;
    bool valid_ = true;
    std::optional<std::string> id_;
    std::vector<std::string> labels_;
    std::vector<ChecklistItem> items_;
    bool hasItems_ = false;
    std::optional<std::string> itemId_, itemText_;
    std::optional<bool> itemDone_;
    Todo todo_;
    Note note_;
    Tag tag_;
};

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

std::optional<Stored> decode(std::string_view text)
{
    if (text.size() > caps().maxBytes)
        return std::nullopt;
    Reader reader;
    bool parsed = json::sax_parse(text, &reader, json::input_format_t::json, true);
    if (!parsed || reader.unreadable)
        return std::nullopt;
    return std::move(reader.board);
}

std::optional<std::string> encode(const Stored& board)
{
    json tasks = json::array();
    for (const Todo& t : board.tasks) {
        double due = t.due ? BoardRecords::milliseconds(*t.due) : 0;
        double doneAt = t.doneAt ? BoardRecords::milliseconds(*t.doneAt) : 0;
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
    for (Note& note : board.notes)
        if (note.items && note.items->size() > caps().maxItems)
            note.items->resize(caps().maxItems, ChecklistItem(std::string(), std::string(), false));
}

} // namespace ovra::BoardJson
