#pragma once

#include "board/BoardRecords.h"
#include "capture/checks/BoardMoment.h"
#include "capture/checks/CheckRow.h"

#include <vector>

namespace ovra {

// Every task and note order, the date sections of the task list and each filter field, on four
// tasks and four notes.
namespace BoardOrderChecks {

// Due yesterday, today, tomorrow and never, from `today`; one important, one labelled.
std::vector<BoardRecords::Todo> sampleTasks(BoardRecords::Date today);
// A labelled note, an untitled text note, a list and an archived note.
std::vector<BoardRecords::Note> sampleNotes();

CheckRows all(const BoardMoment& moment);

} // namespace BoardOrderChecks

} // namespace ovra
