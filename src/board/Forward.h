#pragma once

// Declarations of the board's types, for headers that only pass them along.

namespace ovra {

struct BoardRecords;
struct BoardFilter;
enum class TaskSort;
enum class NoteSort;
class BoardStore;

} // namespace ovra
