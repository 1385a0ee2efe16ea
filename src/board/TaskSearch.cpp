/*
 * Keeps a list of a board's undeleted tasks and answers filters with pointers into it, redoing
 * only what a new version or filter calls for. On a new version the list is taken from its owner
 * if one shares it; otherwise it is patched at the named tasks, patched by comparison or rebuilt,
 * in that order of preference. The filter then runs over the list, or over the last answer when
 * the query only grew. That answer is stored with its label and query, which the next call
 * compares against.
 */
#include "board/TaskSearch.h"

#include "board/BoardText.h"

#include <algorithm>

namespace ovra {

namespace {

constexpr std::size_t none = std::size_t(-1);

} // namespace

// Expects a lower-cased query and an index into live_, which the texts share position by position.
bool TaskSearch::passes(std::size_t index, const std::optional<std::string>& label, const std::string& query)
{
    const BoardRecords::Todo& t = (*live_)[index];
    if (label && std::find(t.labels.begin(), t.labels.end(), *label) == t.labels.end())
        return false;
    if (query.empty())
        return true;
    // matching empties both vectors on a new version, so a size that differs from live_ means the
    // texts must be made again.
    if (titles_.size() != live_->size()) {
        titles_.clear();
        notes_.clear();
        titles_.reserve(live_->size());
        notes_.reserve(live_->size());
        for (const auto& task : *live_) {
            titles_.push_back(text::lower(task.title));
            notes_.push_back(text::lower(task.notes.value_or("")));
        }
    }
    return titles_[index].find(query) != std::string::npos || notes_[index].find(query) != std::string::npos;
}

bool TaskSearch::updateInPlace(const BoardRecords::Stored& board)
{
    if (!ownLive_)
        return false;
    // The same tasks in the same order: only the ones that changed are copied.
    std::vector<BoardRecords::Todo>& live = *ownLive_;
    // All ids are compared before anything is written: on false the old list must be unchanged for
    // whoever still holds it.
    std::size_t i = 0;
    for (const auto& t : board.tasks) {
        if (t.deleted)
            continue;
        if (i == live.size() || live[i].id != t.id)
            return false;
        ++i;
    }
    // Entries left over here mean that tasks at the end of the list are gone from the board.
    if (i != live.size())
        return false;
    i = 0;
    for (const auto& t : board.tasks)
        if (!t.deleted) {
            if (!(live[i] == t))
                live[i] = t;
            ++i;
        }
    return true;
}

// For tasks A, B (deleted) and C this gives 0, none, 1.
void TaskSearch::indexLive(const BoardRecords::Stored& board)
{
    liveIndex_.assign(board.tasks.size(), none);
    std::size_t i = 0;
    for (std::size_t k = 0; k < board.tasks.size(); ++k)
        if (!board.tasks[k].deleted)
            liveIndex_[k] = i++;
}

// Copies just the named tasks, after checking all of them, so a refusal leaves the list untouched
// and matching goes on to the full comparison.
bool TaskSearch::updateNamed(const BoardRecords::Stored& board, const std::vector<std::size_t>& changed)
{
    if (!ownLive_ || liveIndex_.size() != board.tasks.size())
        return false;
    // A task that was deleted or came back changes the live tasks: they are listed anew.
    for (std::size_t k : changed)
        if (k >= board.tasks.size() || board.tasks[k].deleted != (liveIndex_[k] == none))
            return false;
    for (std::size_t k : changed)
        if (!board.tasks[k].deleted)
            (*ownLive_)[liveIndex_[k]] = board.tasks[k];
    return true;
}

const BoardSort::TaskRefs& TaskSearch::matching(const BoardRecords::Stored& board, std::uint64_t version,
                                                const BoardFilter& filter, const ChangedSince& changedSince,
                                                const SharedLive& sharedLive)
{
    std::string query = text::lower(text::trim(filter.query));
    // On the first call version_ is empty, which differs from any number.
    bool fresh = version_ != version;
    if (fresh) {
        bool inPlace = false;
        if (sharedLive) {
            LiveTasks shared = sharedLive();
            // Must be compared before the move below replaces live_.
            inPlace = shared == live_;
            live_ = std::move(shared);
            // Without this, a later call that has no sharedLive would patch a list live_ no longer
            // points to; with it, a new one is built.
            ownLive_.reset();
        } else {
            std::optional<std::vector<std::size_t>> named;
            if (version_ && changedSince)
                named = changedSince(*version_);
            inPlace = named && updateNamed(board, *named);
            if (!inPlace) {
                inPlace = updateInPlace(board);
                if (!inPlace) {
                    ownLive_ = std::make_shared<std::vector<BoardRecords::Todo>>();
                    ownLive_->reserve(board.tasks.size());
                    for (const auto& t : board.tasks)
                        if (!t.deleted)
                            ownLive_->push_back(t);
                    live_ = ownLive_;
                }
                // Needed after a successful updateInPlace too, since deleted tasks may have been
                // added or removed, which shifts the board's indexes.
                indexLive(board);
            }
        }
        version_ = version;
        titles_.clear();
        notes_.clear();
        // With no label and no query every live task passes: changed in place, the tasks the last
        // answer points to are still all of them.
        if (inPlace && !filter.label && query.empty() && !label_ && query_.empty() && matching_.size() == live_->size())
            return matching_;
    } else if (label_ == filter.label && query == query_) {
        return matching_;
    }
    // A longer query that holds the last one passes only tasks the last one passed.
    bool narrowing = !fresh && label_ == filter.label && query.find(query_) != std::string::npos;
    BoardSort::TaskRefs next;
    const BoardRecords::Todo* first = live_->data();
    if (!filter.label && query.empty()) {
        next.reserve(live_->size());
        for (const BoardRecords::Todo& t : *live_)
            next.push_back(&t);
    } else if (narrowing) {
        // Going from "mil" to "milk" tests only the earlier hits. The subtraction gives a task's
        // index because the old answer points into this same list, which holds only while the
        // version is unchanged.
        for (const BoardRecords::Todo* t : matching_)
            if (passes(std::size_t(t - first), filter.label, query))
                next.push_back(t);
    } else {
        next.reserve(live_->size());
        for (std::size_t i = 0; i < live_->size(); ++i)
            if (passes(i, filter.label, query))
                next.push_back(first + i);
    }
    // The new answer is built apart from matching_, because narrowing reads the old one while
    // filling it.
    matching_ = std::move(next);
    label_ = filter.label;
    query_ = std::move(query);
    return matching_;
}

} // namespace ovra
