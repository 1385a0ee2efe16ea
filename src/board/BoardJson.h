#pragma once

#include "board/BoardRecords.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// The board's JSON document: the board file and the online library's board.
namespace BoardJson {

// Caps on copies that come from outside (the file another process wrote, the online copy): far above
// what the operations let a user make, so they only stop runaway or hostile documents.
struct Caps {
    size_t maxBytes = size_t(64) << 20;
    size_t maxTasks = 5000;
    size_t maxNotes = 3000;
    size_t maxLabels = 500;
    size_t maxItems = 400;
};
const Caps& caps();

// The tolerant reader: unreadable elements are dropped, missing or null fields take their defaults,
// strings come out in NFC, and each list keeps at most its cap of elements (the first ones).
// Nothing when the document as a whole is unreadable.
[[nodiscard]] std::optional<BoardRecords::Stored> decode(std::string_view text);

// Compact text; nothing when a number isn't finite.
std::optional<std::string> encode(const BoardRecords::Stored& board);

// Keeps at most the caps' counts of records (the first ones) of a board made elsewhere.
void capCounts(BoardRecords::Stored& board);

} // namespace BoardJson

} // namespace ovra
