#pragma once

#include "board/BoardFilter.h"
#include "board/BoardRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // What changed since a version, when that can be told: the tasks (by index into the board's
    // tasks, whose number and order stayed) that changed in place, and nothing else.
    using ChangedSince = std::function<std::optional<std::vector<std::size_t>>(std::uint64_t version)>;
    // The board's live tasks at the version asked for, as its owner shares them (the store's), on
    // the terms of `live` below: the same list again is the same tasks, changed in place.
    using LiveTasks = std::shared_ptr<const std::vector<BoardRecords::Todo>>;
    using SharedLive = std::function<LiveTasks()>;

    // The answer for `board` at `version` (any number that changes whenever the board does).
    // `changedSince` lets a new version copy in just the tasks it names; with `sharedLive` the
    // search keeps the owner's list and copies nothing.
    const BoardSort::TaskRefs& matching(const BoardRecords::Stored& board, std::uint64_t version,
                                        const BoardFilter& filter, const ChangedSince& changedSince = {},
                                        const SharedLive& sharedLive = {});
    // The live tasks in stored order, which the answer points into; shared, so views can keep them.
    // A version with the same tasks in the same order (a tick, a rename) changes them in place, so
    // pointers into them stay good; any other version makes a new list and leaves this one whole.
    LiveTasks live() const { return live_; }

private:
    bool passes(std::size_t index, const std::optional<std::string>& label, const std::string& query);
    bool updateInPlace(const BoardRecords::Stored& board);
    bool updateNamed(const BoardRecords::Stored& board, const std::vector<std::size_t>& changed);
    void indexLive(const BoardRecords::Stored& board);

    std::optional<std::uint64_t> version_;
    LiveTasks live_;
    std::shared_ptr<std::vector<BoardRecords::Todo>> ownLive_; // `live_` when the search made it
    // Where each of the board's tasks stands in `live_` (none for deleted ones), as last listed.
    std::vector<std::size_t> liveIndex_;
    // Lower-cased titles and notes, made on the first query of a version.
    std::vector<std::string> titles_, notes_;
    std::optional<std::string> label_;
    std::string query_;
    BoardSort::TaskRefs matching_;
};

} // namespace ovra
