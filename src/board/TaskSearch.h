#pragma once

#include "board/BoardFilter.h"
#include "board/BoardRecords.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The live tasks of a board, and those a filter passes (its label, then its trimmed, lower-cased
// query in the title or else the notes). A query that only grew is answered from the last answer,
// and lower-cased texts are made once per version.
class TaskSearch {
public:
    // The answer for `board` at `version` (any number that changes whenever the board does).
    const BoardSort::TaskRefs& matching(const BoardRecords::Stored& board, std::uint64_t version,
                                        const BoardFilter& filter);
    // The live tasks in stored order, which the answer points into; shared, so views can keep them.
    // A version with the same tasks in the same order (a tick, a rename) changes them in place, so
    // pointers into them stay good; any other version makes a new list and leaves this one whole.
    std::shared_ptr<const std::vector<BoardRecords::Todo>> live() const { return live_; }

private:
    bool passes(std::size_t index, const std::optional<std::string>& label, const std::string& query);
    bool updateInPlace(const BoardRecords::Stored& board);

    std::optional<std::uint64_t> version_;
    std::shared_ptr<std::vector<BoardRecords::Todo>> live_;
    // Lower-cased titles and notes, made on the first query of a version.
    std::vector<std::string> titles_, notes_;
    std::optional<std::string> label_;
    std::string query_;
    BoardSort::TaskRefs matching_;
};

} // namespace ovra
