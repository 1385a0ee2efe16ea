/*
 * Runs three notes through BoardStore::tasks and compares the pairs of title and notes it returns:
 * a partly ticked list, a text note and a fully ticked list. One row covers all three, so its
 * message shows each result.
 */
#include "capture/checks/NoteConversionChecks.h"

#include "board/BoardStore.h"

namespace ovra::NoteConversionChecks {

namespace {

using Note = BoardRecords::Note;
using Item = BoardRecords::ChecklistItem;

// The items decide which kind of note is built: a vector makes a checklist, nullopt a text note.
Note note(std::string id, std::string title, std::string body, std::optional<std::vector<Item>> items)
{
    Note n;
    n.id = std::move(id);
    n.title = std::move(title);
    n.body = std::move(body);
    n.items = std::move(items);
    n.updatedAt = 1;
    return n;
}

std::string describe(const std::vector<std::pair<std::string, std::optional<std::string>>>& tasks)
{
    std::string out;
    // The brackets around the quoted title make it a std::string first; a separator added to a
    // bare literal wouldn't compile.
    for (const auto& [title, notes] : tasks)
        out += (out.empty() ? "" : ", ") + ("\"" + title + "\"") + (notes ? " (" + *notes + ")" : "");
    return "[" + out + "]";
}

RowResult noteBecomesTasks()
{
    auto list = BoardStore::tasks(note("x", "Shop", "", std::vector<Item>{Item("Milk", true), Item("Eggs"), Item("Tea")}));
    auto text = BoardStore::tasks(note("y", "", "Call the printer\nbefore 4", std::nullopt));
    auto ticked = BoardStore::tasks(note("z", "", "", std::vector<Item>{Item("Done", true)}));
    // Milk is ticked and drops out. The size is tested first so that the indexing stays in range.
    bool listRight = list.size() == 2 && list[0].first == "Eggs" && list[1].first == "Tea" && list[0].second == "Shop";
    // Without a title or items, the first line becomes the task and the rest its notes.
    bool textRight = text.size() == 1 && text[0].first == "Call the printer" && text[0].second == "before 4";
    return seen(listRight && textRight && ticked.empty(),
                "list " + describe(list) + ", text " + describe(text) + ", all ticked " + describe(ticked));
}

} // namespace

CheckRows all()
{
    return {{"board: a note becomes a task per unticked item, or one from its first line", noteBecomesTasks}};
}

} // namespace ovra::NoteConversionChecks
