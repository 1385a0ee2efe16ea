#pragma once

#include "board/BoardRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovra {

enum class TaskSort { Smart, Due, Alpha, Newest, Manual };
enum class NoteSort { Recent, Alpha, Color, Manual };

const std::vector<TaskSort>& allTaskSorts();
const std::vector<NoteSort>& allNoteSorts();
std::string_view rawValue(TaskSort sort);
std::string_view rawValue(NoteSort sort);
std::optional<TaskSort> taskSortFromRaw(std::string_view raw);
std::optional<NoteSort> noteSortFromRaw(std::string_view raw);
// Whether tasks in this order are shown in date sections.
bool grouped(TaskSort sort);

// The settings keys of the chosen orders; unknown stored texts read as the defaults.
inline constexpr const char* taskSortKey = "board.taskSort";
inline constexpr const char* noteSortKey = "board.noteSort";
TaskSort taskSortFromSetting(std::string_view stored);
NoteSort noteSortFromSetting(std::string_view stored);

struct BoardFilter {
    enum class Kind { List, Text };
    static std::optional<Kind> kindFromRaw(std::string_view raw);
    static std::string_view rawValue(Kind kind);

    std::string query;
    std::optional<std::string> label;
    std::optional<std::string> color;
    std::optional<Kind> kind;
    bool archived = false;
    bool operator==(const BoardFilter&) const = default;

    bool matches(const BoardRecords::Todo& task) const;
    bool matches(const BoardRecords::Note& note) const;
};

namespace BoardSort {

// Tasks by reference into a list that outlives them: sorting and sectioning move pointers only.
using TaskRefs = std::vector<const BoardRecords::Todo*>;

std::vector<BoardRecords::Todo> tasks(const std::vector<BoardRecords::Todo>& tasks, TaskSort by);
void sort(TaskRefs& tasks, TaskSort by);
std::vector<BoardRecords::Note> notes(const std::vector<BoardRecords::Note>& notes, NoteSort by);
// Notes by reference into a list that outlives them, in the same order as `notes`.
using NoteRefs = std::vector<const BoardRecords::Note*>;
NoteRefs noteRefs(const std::vector<BoardRecords::Note>& notes, NoteSort by);
// The date sections "Overdue", "Today", "Upcoming", "Someday" that hold a task, each in the given order.
std::vector<std::pair<std::string, std::vector<BoardRecords::Todo>>>
sections(const std::vector<BoardRecords::Todo>& tasks, BoardRecords::Date today, BoardRecords::Date now);
std::vector<std::pair<std::string, TaskRefs>> sectioned(const TaskRefs& tasks, BoardRecords::Date today,
                                                        BoardRecords::Date now);
std::string heading(const BoardRecords::Note& note);

} // namespace BoardSort

} // namespace ovra
