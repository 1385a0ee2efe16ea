// The board tools' table, their dispatcher and the five writing tools.
#include "connector/BoardTools.h"

#include "connector/BoardArguments.h"
#include "connector/OvraConnector.h"

#include "board/BoardStore.h"
#include "board/BoardText.h"
#include "platform/JsonDocument.h"
#include "platform/MainLoop.h"
#include "themes/WidgetOptions.h"

#include <nlohmann/json.hpp>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <memory>

namespace ovra {

namespace BoardArguments {

// The pointer leads into `arguments`, so it is valid only while that value lives unchanged.
// Callers that must tell an explicit null from a missing key use this instead of the typed reads:
// update_task clears the due date for the one and leaves it alone for the other.
const json::Value* member(const json::Value& arguments, std::string_view key)
{
    if (!arguments.is_object())
        return nullptr;
    auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

// A number or null sent for a text field reads as not sent, so the update tools leave that field
// as it was.
std::optional<std::string> string(const json::Value& arguments, std::string_view key)
{
    const json::Value* v = member(arguments, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

// Only a JSON true or false counts. The text "true" gives nothing, so it can't set off a delete.
std::optional<bool> boolean(const json::Value& arguments, std::string_view key)
{
    const json::Value* v = member(arguments, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

// One element of another type voids the whole array: ["a", 3] gives nothing, not ["a"]. An empty
// array is a real value, which is how an update takes all labels off while a missing key keeps
// them.
std::optional<std::vector<std::string>> strings(const json::Value& arguments, std::string_view key)
{
    const json::Value* v = member(arguments, key);
    if (!v || !v->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *v) {
        if (!element.is_string())
            return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

} // namespace BoardArguments

namespace OvraConnector {

namespace {

using namespace BoardArguments;
using Todo = BoardStore::Todo;
using Note = BoardStore::Note;

// boardCall answers only to these names, so they must match the names in boardTools() and the
// branches of its dispatch.
constexpr std::array<std::string_view, 7> boardToolNames{"list_tasks", "add_task", "update_task", "list_notes",
                                                         "add_note", "update_note", "update_label"};
// Used only to choose the message when the store refuses a note, so it must agree with the store's
// own limit and with the 300 in the messages.
constexpr size_t maxNotes = 300;

// Set once store() hands out the shared board. flushBoard() reads it, so a run that never called a
// board tool doesn't touch the shared store at exit; a test store doesn't set it.
bool storeUsed = false;
std::optional<JsonDocument::Stamp> lastReload;
// Compared by address only. When useBoardStore() switches boards, the stamp of the previous one
// says nothing about the new one, so the file is read again.
const BoardStore* lastReloaded = nullptr;

// The board file is read again only when another version replaced it since the last read (every write
// is an atomic rename, so a new version has a new inode), unless it is the store's own save of what
// memory held.
void reloadIfReplaced(BoardStore& board)
{
    // The stamp is taken before the read. If the file is replaced between the two, the remembered
    // stamp is the older one and the next call reads again; taken afterwards, it could hide a
    // version that was never read.
    auto stamp = JsonDocument(board.path()).stamp();
    // Without a stamp nothing shows that memory is current, so the board is reloaded on each call.
    if (stamp && lastReloaded == &board && (stamp == lastReload || stamp == board.quietSaveStamp()))
        return;
    board.reloadFromDisk();
    lastReload = stamp;
    lastReloaded = &board;
}

// The description is copied into the JSON value, so a temporary string's c_str() may be passed, as
// update_task does for "due".
json::Value prop(const char* type, const char* description = nullptr)
{
    json::Value p = {{"type", type}};
    if (description)
        p["description"] = description;
    return p;
}

json::Value stringsProp(const char* description = nullptr)
{
    json::Value p = prop("array", description);
    p["items"] = {{"type", "string"}};
    return p;
}

// The allowed values come from the store, so the schema follows its list of colours.
json::Value colorProp()
{
    json::Value p = prop("string");
    p["enum"] = BoardStore::colors();
    return p;
}

const char* const labelsDescription =
    "Label names (tasks and notes share one list of labels). Replaces the labels it has; a name that isn't a label yet becomes one.";
const char* const dueDescription =
    "When it's due: \"2026-11-06\" (a day) or \"2026-11-06T15:00\" (a time), in the user's local time. Omit for no date.";

// The field names are those of a Model Context Protocol tool. The read-only hint tells the client
// that the tool changes nothing, so it belongs only on the listings, which boardCall returns
// without saving.
json::Value boardTool(const char* name, std::string description, json::Value properties,
                      std::vector<std::string> required, bool readOnly = false)
{
    json::Value t = {{"name", name}, {"description", std::move(description)},
                     {"inputSchema", schema(std::move(properties), required)}};
    if (readOnly)
        t["annotations"] = {{"readOnlyHint", true}};
    return t;
}

BoardStore* testStore = nullptr;

BoardStore& store()
{
    // Returns before storeUsed is set, so tests leave the shared board alone at flush time too.
    if (testStore)
        return *testStore;
    storeUsed = true;
    return BoardStore::shared();
}

const char* const tooManyTasks = "That's the most tasks Ovra keeps (500).";

// A change is answered only once it is in the board file; returns the new tasks the save refused
// (the board merged with the file would be over the cap). Throws Failure when the write failed.
std::vector<std::string> save(BoardStore& board)
{
    // With nothing pending there is no write, so a tool may save for itself and boardCall may save
    // again after it.
    if (!board.savePending())
        return {};
    auto outcome = board.saveNow();
    if (outcome.failure)
        throw Failure("Couldn't save the change: " + *outcome.failure + ".");
    return outcome.refusedTasks;
}

bool anyRefused(const std::vector<std::string>& refused, const std::vector<std::string>& ids)
{
    return std::any_of(ids.begin(), ids.end(),
                       [&](const std::string& id) { return std::find(refused.begin(), refused.end(), id) != refused.end(); });
}

// May add labels to the board for names it doesn't have yet. A missing "labels" gives an empty
// list, which suits a new task or note; the update tools check that the argument is there first,
// or they would clear the labels.
std::vector<std::string> labelIDs(BoardStore& board, const json::Value& arguments)
{
    auto names = strings(arguments, "labels");
    return names ? board.tagIDs(*names) : std::vector<std::string>{};
}

json::Value addTask(BoardStore& board, const json::Value& arguments)
{
    std::string title = str(arguments, "title");
    // The date is parsed before labelIDs runs, so a bad date fails before any label has been made.
    Due due = parseDue(member(arguments, "due"));
    bool important = boolean(arguments, "important").value_or(false);
    auto ids = labelIDs(board, arguments);
    auto task = board.addTodo({.title = title, .due = due.date, .allDay = due.allDay, .important = important, .labels = ids});
    // The store gives the same empty result for a blank title and a full list; looking at the
    // title again tells which message fits.
    if (!task)
        throw Failure(text::isBlank(title) ? "The title is empty." : tooManyTasks);
    if (auto notes = string(arguments, "notes"))
        board.updateTodo(task->id, [&](Todo& t) { t.notes = *notes; });
    // Saved here and not left to boardCall, which ignores the refused ids. A task can fit in
    // memory and still be refused when the board is merged with the file, and the answer would
    // then report a task that isn't kept.
    if (anyRefused(save(board), {task->id}))
        throw Failure(tooManyTasks);
    return text("Added “" + task->title + "” (id " + task->id + ").");
}

json::Value updateTask(BoardStore& board, const json::Value& arguments)
{
    std::string id = str(arguments, "id");
    // Checked up front so that a stale id gets a message pointing to list_tasks.
    auto todos = board.todos();
    if (std::none_of(todos.begin(), todos.end(), [&](const Todo& t) { return t.id == id; }))
        throw Failure("No task with id " + id + ". Use list_tasks.");
    // Delete wins: other fields sent in the same call are neither read nor applied.
    if (boolean(arguments, "delete").value_or(false)) {
        board.deleteTodos({id}, "Task deleted");
        return text("Deleted.");
    }
    std::optional<std::vector<std::string>> ids;
    if (strings(arguments, "labels"))
        ids = labelIDs(board, arguments);
    // Two levels of absence: no `due` here means the argument wasn't sent and the date stays,
    // while a Due without a date, from "" or null, clears it.
    std::optional<Due> due;
    if (const json::Value* value = member(arguments, "due"))
        due = parseDue(value);

    auto done = boolean(arguments, "done");
    auto title = string(arguments, "title");
    auto important = boolean(arguments, "important");
    auto notes = string(arguments, "notes");
    board.updateTodo(id, [&](Todo& t) {
        // Only a real change touches the completion time. Marking a done task done again keeps its
        // old time, and with it its place among the recently completed tasks.
        if (done && *done != t.done) {
            t.done = *done;
            t.doneAt = *done ? std::optional(systemNow()) : std::nullopt;
        }
        // A blank title is ignored and the old one stays, while the other changes in the call
        // still apply.
        if (title)
            if (std::string trimmed = text::trim(*title); !trimmed.empty())
                t.title = trimmed;
        if (due) {
            t.due = due->date;
            t.allDay = due->allDay;
        }
        if (important)
            t.important = *important;
        // An empty text removes the details, so the listing leaves out "notes" instead of showing
        // an empty one.
        if (notes)
            t.notes = notes->empty() ? std::nullopt : notes;
        if (ids)
            t.labels = *ids;
    });
    // Runs after the edits above, so the note is made from the new title, details and labels. If
    // the conversion is refused, those edits stay on the task and boardCall saves them before
    // passing the failure on.
    if (boolean(arguments, "convert_to_note").value_or(false)) {
        auto note = board.convertTaskToNote(id);
        if (!note)
            throw Failure("That's the most notes Ovra keeps (300).");
        return text("Turned into a note (id " + note->id + ").");
    }
    return text("Updated.");
}

json::Value addNote(BoardStore& board, const json::Value& arguments)
{
    // Without "items" this stays empty and the note is plain text. An empty array makes a
    // checklist with no items, which is a different thing.
    std::optional<std::vector<BoardStore::ChecklistItem>> items;
    if (auto texts = strings(arguments, "items")) {
        items.emplace();
        for (auto& itemText : *texts)
            items->emplace_back(std::move(itemText));
    }
    auto ids = labelIDs(board, arguments);
    auto note = board.addNote({.title = string(arguments, "title").value_or(""),
                               .body = string(arguments, "body").value_or(""),
                               .items = std::move(items),
                               .color = string(arguments, "color").value_or("default"),
                               .pinned = boolean(arguments, "pinned").value_or(false),
                               .labels = ids});
    // The store doesn't say why it refused, so the count decides: with 120 notes it must have been
    // an empty note, with 300 it is the limit.
    if (!note)
        throw Failure(board.notes().size() < maxNotes ? "The note is empty." : "That's the most notes Ovra keeps (300).");
    return text("Added a note (id " + note->id + ").");
}

// The new checklist: each text takes the id and tick of an old item with the same text, each old
// item at most once, so repeated texts keep ids of their own.
std::vector<BoardStore::ChecklistItem> replacedItems(const std::optional<std::vector<BoardStore::ChecklistItem>>& old,
                                                     const std::vector<std::string>& texts)
{
    std::vector<BoardStore::ChecklistItem> items;
    // Marks the old items already used. With old items "milk" (ticked) and "eggs" and new texts
    // "eggs", "milk", "milk", eggs and the first milk keep their ids and ticks, and the second
    // milk becomes a new item.
    std::vector<bool> taken(old ? old->size() : 0, false);
    for (const std::string& wanted : texts) {
        // Compared in composed form, so an é sent as e plus a combining accent finds an old item
        // stored with the single character. The old text is compared as it is stored.
        std::string normal = text::nfc(wanted);
        std::optional<size_t> match;
        for (size_t i = 0; old && i < old->size(); ++i)
            if (!taken[i] && (*old)[i].text == normal) {
                match = i;
                break;
            }
        if (match) {
            taken[*match] = true;
            items.emplace_back((*old)[*match].id, wanted, (*old)[*match].done);
        } else {
            items.emplace_back(wanted);
        }
    }
    return items;
}

json::Value updateNote(BoardStore& board, const json::Value& arguments)
{
    std::string id = str(arguments, "id");
    auto notes = board.notes();
    if (std::none_of(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; }))
        throw Failure("No note with id " + id + ". Use list_notes.");
    // As in updateTask, delete leaves every other argument unread.
    if (boolean(arguments, "delete").value_or(false)) {
        board.deleteNote(id);
        return text("Deleted.");
    }
    std::optional<std::vector<std::string>> ids;
    if (strings(arguments, "labels"))
        ids = labelIDs(board, arguments);

    auto title = string(arguments, "title");
    auto body = string(arguments, "body");
    auto items = strings(arguments, "items");
    auto checked = strings(arguments, "checked");
    auto color = string(arguments, "color");
    auto pinned = boolean(arguments, "pinned");
    auto archived = boolean(arguments, "archived");
    // The order inside matters: items are replaced before "checked" is applied, so the ticks land
    // on the new list, and archiving comes after the pin.
    board.updateNote(id, [&](Note& n) {
        if (title)
            n.title = *title;
        if (body)
            n.body = *body;
        if (items)
            n.items = replacedItems(n.items, *items);
        // Only ever ticks, never unticks, and does nothing on a plain note. Texts must be equal in
        // full, case included; an item whose text isn't named keeps its state, and repeated items
        // with that text are all ticked.
        if (checked && n.items) {
            std::vector<std::string> normal;
            for (const auto& c : *checked)
                normal.push_back(text::nfc(c));
            for (auto& item : *n.items)
                if (std::find(normal.begin(), normal.end(), text::nfc(item.text)) != normal.end())
                    item.done = true;
        }
        if (color)
            n.color = *color;
        if (pinned)
            n.pinned = *pinned;
        if (ids)
            n.labels = *ids;
        // Comes last so that it overrides "pinned": a call that sends both as true ends with an
        // archived, unpinned note. Bringing a note back doesn't restore its pin.
        if (archived) {
            n.archived = *archived;
            if (*archived)
                n.pinned = false;
        }
    });
    // Runs after the edits, so items ticked by this same call count as ticked when the tasks are
    // made.
    if (boolean(arguments, "convert_to_tasks").value_or(false)) {
        auto tasks = board.convertNoteToTasks(id);
        std::vector<std::string> made;
        for (const auto& t : tasks)
            made.push_back(t.id);
        // The save has to happen before the answer, since only it tells whether the new tasks were
        // refused. One refused id counts as the whole conversion failing.
        if (anyRefused(save(board), made))
            tasks.clear();  // the store undid the conversion
        if (tasks.empty())
            throw Failure("Nothing to turn into a task: the note is empty, every item is ticked, or the task list is full.");
        if (tasks.size() == 1)
            return text("Turned into a task (id " + tasks[0].id + ").");
        std::string list;
        for (const auto& t : tasks)
            list += (list.empty() ? "" : ", ") + t.id;
        return text("Turned into " + std::to_string(tasks.size()) + " tasks (ids " + list + ").");
    }
    return text("Updated.");
}

// The label is found as the listings' filter finds it, without regard to case or outer spaces, so
// a name copied from a listing works. A call with neither "delete" nor "rename" changes nothing
// and still answers "Updated."
json::Value updateLabel(BoardStore& board, const json::Value& arguments)
{
    std::string wanted = text::lower(text::trim(str(arguments, "name")));
    std::optional<BoardStore::Tag> found;
    for (const auto& tag : board.tags())
        if (text::lower(tag.name) == wanted) {
            found = tag;
            break;
        }
    if (!found)
        throw Failure(noSuchLabel(board));
    // Delete is looked at first, so a "rename" in the same call is ignored.
    if (boolean(arguments, "delete").value_or(false)) {
        board.deleteTag(found->id);
        return text("Deleted the label.");
    }
    if (auto rename = string(arguments, "rename"))
        if (!board.renameTag(found->id, *rename))
            throw Failure(text::isBlank(*rename) ? "The new name is empty." : "Another label already has that name.");
    return text("Updated.");
}

// A wall-clock time that the local zone skips (the hour a clock goes forward) moves forward by the
// gap, as the clock does; a text that isn't a real date and time gives nothing.
std::optional<std::chrono::system_clock::time_point> skippedTime(const std::string& text)
{
    // The text is first read as GMT, which skips no hour, to get its plain fields; these are then
    // set on a calendar in the local zone. In New York, 2026-03-08T02:30 doesn't exist and becomes
    // 03:30 that day.
    for (const char* pattern : {"yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd'T'HH:mm:ss"}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat format(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status))
            continue;
        // Strict parsing refuses impossible dates such as 2026-02-30 instead of rolling them into
        // March.
        format.setLenient(false);
        format.adoptTimeZone(icu::TimeZone::getGMT()->clone());
        icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
        icu::ParsePosition position(0);
        UDate utc = format.parse(input, position);
        // The whole text must be used up. "2026-03-08T02:30:15" leaves ":15" over under the first
        // pattern, so the second one gets its turn.
        if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
            continue;
        icu::GregorianCalendar fields(icu::TimeZone::getGMT()->clone(), status);
        fields.setTime(utc, status);
        icu::GregorianCalendar local(icu::TimeZone::createDefault(), status);
        local.setLenient(true);
        // Moves a skipped time forward by the gap. ICU applies this option only to a lenient
        // calendar, hence the line above.
        local.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
        // A new calendar holds the current time. Clearing it keeps the current milliseconds out of
        // the result, as the call below sets nothing finer than seconds.
        local.clear();
        local.set(fields.get(UCAL_YEAR, status), fields.get(UCAL_MONTH, status), fields.get(UCAL_DATE, status),
                  fields.get(UCAL_HOUR_OF_DAY, status), fields.get(UCAL_MINUTE, status), fields.get(UCAL_SECOND, status));
        UDate when = local.getTime(status);
        // The ICU calls above share one status and do nothing once it holds a failure, so a single
        // check at the end covers them.
        if (U_FAILURE(status))
            return std::nullopt;
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(int64_t(when)));
    }
    return std::nullopt;
}

} // namespace

// An absent, null or blank value gives a Due without a date, which means no date for a new task
// and a cleared one for an update. Text that can't be read throws, so a mistyped date never passes
// for none.
Due parseDue(const json::Value* value)
{
    if (!value || !value->is_string())
        return {};
    std::string trimmed = text::trim(value->get<std::string>());
    if (trimmed.empty())
        return {};
    auto date = WidgetOptions::date(trimmed);
    // Only tried when the usual reading gives nothing, so ordinary dates never reach the moving of
    // skipped times.
    if (!date)
        date = skippedTime(trimmed);
    if (!date)
        throw Failure("due should look like 2026-11-06 or 2026-11-06T15:00.");
    // A "T" in the text is what marks a time: "2026-11-06" is all day, "2026-11-06T15:00" is not.
    return {date, trimmed.find('T') == std::string::npos};
}

// Each name here must also be in boardToolNames, or boardCall would turn down a tool that was
// offered. The limits quoted in the descriptions are plain text and don't follow the constants.
json::Value boardTools()
{
    json::Value list = json::Value::array();
    list.push_back(boardTool(
        "list_tasks",
        "The user's tasks from Ovra's Notes & Tasks widget: id, title, due date, important, done, labels. Open tasks first (overdue, today, upcoming, someday), then the 20 most recently completed if include_done. Also returns every label with how many tasks and notes carry it.",
        {{"include_done", prop("boolean", "Also list recently completed tasks.")},
         {"label", prop("string", "Only tasks with this label.")}},
        {}, true));
    list.push_back(boardTool("add_task", "Add a task to the user's task list in Ovra. Keep the title short and actionable.",
                             {{"title", prop("string", "What to do, up to 200 characters.")},
                              {"due", prop("string", dueDescription)},
                              {"important", prop("boolean", "Star it (shown first).")},
                              {"notes", prop("string", "Optional details.")},
                              {"labels", stringsProp(labelsDescription)}},
                             {"title"}));
    list.push_back(boardTool(
        "update_task",
        "Change one of the user's tasks (ids from list_tasks): mark it done or not, rename it, change or clear its due date, star it, label it, turn it into a note, or delete it.",
        {{"id", prop("string")},
         {"done", prop("boolean")},
         {"title", prop("string")},
         {"due", prop("string", (std::string(dueDescription) + " Pass \"\" to clear it.").c_str())},
         {"important", prop("boolean")},
         {"notes", prop("string")},
         {"labels", stringsProp(labelsDescription)},
         {"convert_to_note", prop("boolean", "Replace the task with a note: its title, its details as the text, its labels.")},
         {"delete", prop("boolean", "Remove the task.")}},
        {"id"}));
    list.push_back(boardTool(
        "list_notes",
        "The user's notes from Ovra's Notes & Tasks widget (cards on a board, like sticky notes): id, title, text or checklist, colour, pinned, labels. Pinned first, then newest. Archived notes are left out unless include_archived. Optionally filtered by a search or a label.",
        {{"query", prop("string", "Only notes containing this text.")},
         {"label", prop("string", "Only notes with this label.")},
         {"include_archived", prop("boolean", "Also list archived notes (marked archived).")}},
        {}, true));
    // Joins the colour names for the description; the "color" argument's schema lists the same
    // names through colorProp().
    std::string colors;
    for (const auto& c : BoardStore::colors())
        colors += (colors.empty() ? "" : ", ") + c;
    list.push_back(boardTool(
        "add_note",
        "Add a note card to the user's notes in Ovra: a title and text, or a checklist (items). Colours: " + colors + ".",
        {{"title", prop("string")},
         {"body", prop("string",
                       "The note's text (up to 8000 characters). Simple Markdown is shown formatted: **bold**, *italic*, ~~strikethrough~~, <u>underline</u>, [links](https://…), lines starting \"# \" or \"## \" (headings), \"- \" (bullets) or \"1. \" (numbered). One line per paragraph; nothing else (tables, code, nesting) is formatted.")},
         {"items", stringsProp("A checklist instead of text (up to 40 items).")},
         {"color", colorProp()},
         {"pinned", prop("boolean")},
         {"labels", stringsProp(labelsDescription)}},
        {}));
    list.push_back(boardTool(
        "update_note",
        "Change one of the user's notes (ids from list_notes): its title, text, checklist (items replace the list; check off with checked: [item texts]), colour, pin, labels, archive it, turn it into tasks, or delete it.",
        {{"id", prop("string")},
         {"title", prop("string")},
         {"body", prop("string")},
         {"items", stringsProp()},
         {"checked", stringsProp("Checklist items (by text) to mark done.")},
         {"color", colorProp()},
         {"pinned", prop("boolean")},
         {"labels", stringsProp(labelsDescription)},
         {"archived", prop("boolean", "Archive it (out of the main grid, kept) or bring it back.")},
         {"convert_to_tasks", prop("boolean", "Replace the note with tasks: a checklist gives one task per unticked item, a plain note gives one.")},
         {"delete", prop("boolean")}},
        {"id"}));
    list.push_back(boardTool(
        "update_label",
        "Rename or delete one of the user's labels (names from list_tasks or list_notes). Deleting a label takes it off every task and note; the tasks and notes stay. To make a label, pass it in labels when adding or updating a task or note.",
        {{"name", prop("string", "The label's current name.")},
         {"rename", prop("string", "Its new name.")},
         {"delete", prop("boolean")}},
        {"name"}));
    return list;
}

// Nothing means the name isn't a board tool, so the caller can look elsewhere. A board tool that
// can't do its work throws Failure instead.
std::optional<json::Value> boardCall(const std::string& name, const json::Value& arguments)
{
    if (std::find(boardToolNames.begin(), boardToolNames.end(), name) == boardToolNames.end())
        return std::nullopt;
    BoardStore& board = store();
    // Comes before every tool, so listings show what another writer put in the file and edits
    // start from it.
    reloadIfReplaced(board);
    if (name == "list_tasks")
        return text(json(listTasks(board, arguments)));
    if (name == "list_notes")
        return text(json(listNotes(board, arguments)));
    json::Value result;
    try {
        // The last branch takes whatever name is left, which today can only be update_label. A new
        // writing tool needs its own branch here, or its calls would run as label updates.
        result = name == "add_task"      ? addTask(board, arguments)
                 : name == "update_task" ? updateTask(board, arguments)
                 : name == "add_note"    ? addNote(board, arguments)
                 : name == "update_note" ? updateNote(board, arguments)
                                         : updateLabel(board, arguments);
    } catch (...) {
        // For example, update_task makes new labels before it reads "due", so a bad date throws
        // with a label already on the board. If this save fails too, its Failure replaces the
        // first one.
        save(board);  // what the call changed before it failed (a label it made)
        throw;
    }
    // Reached before the answer goes out, so a failed write turns it into an error. Tools that
    // saved for themselves have nothing pending by now.
    save(board);
    return result;
}

// The board isn't owned here and must outlive its use by the tools; null goes back to the shared
// one.
void useBoardStore(BoardStore* board) { testStore = board; }

void flushBoard()
{
    if (storeUsed)
        BoardStore::shared().flush();
}

} // namespace OvraConnector

} // namespace ovra
