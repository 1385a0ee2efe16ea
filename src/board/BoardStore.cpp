#include "board/BoardStore.h"

#include "board/BoardJson.h"

#include "platform/FileWatcher.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/ToolRun.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ovra {

namespace {

constexpr double thirtyDays = 2'592'000'000.0;
constexpr std::size_t noLiveIndex = std::size_t(-1);

Log& log()
{
    static Log category("board");
    return category;
}

JsonDocument boardDocument(const std::string& path)
{
    return JsonDocument(path, BoardJson::caps().maxBytes);
}

template <class T>
void dropExpired(std::vector<T>& remote, const std::vector<T>& local, double cutoff)
{
    bool any = false;
    for (const T& record : remote)
        if (record.deleted && record.updatedAt <= cutoff)
            any = true;
    if (!any)
        return;
    std::unordered_set<std::string_view> held;
    for (const T& record : local)
        held.insert(record.id);
    std::erase_if(remote, [&](const T& record) {
        return record.deleted && record.updatedAt <= cutoff && !held.contains(record.id);
    });
}

BoardRecords::Stored withoutExpired(BoardRecords::Stored remote, const BoardRecords::Stored& local, double cutoff)
{
    dropExpired(remote.tasks, local.tasks, cutoff);
    dropExpired(remote.notes, local.notes, cutoff);
    dropExpired(remote.labels, local.labels, cutoff);
    return remote;
}

// What this process last saved (or read at start): its own copy of each note, before the file was
// merged in, which both the file and (before or after a reload) memory descend from; and the ids
// of the tasks the file then held.
struct SavedCopies {
    std::unordered_map<std::string, BoardRecords::Note> notes;
    std::unordered_set<std::string> tasks;

    void remember(const BoardRecords::Stored& own, const BoardRecords::Stored& written)
    {
        notes.clear();
        tasks.clear();
        for (const auto& n : own.notes)
            notes.insert_or_assign(n.id, n);
        for (const auto& t : written.tasks)
            tasks.insert(t.id);
    }
};

// The notes of `local` that both sides changed since the saved copy, merged field by field, so that
// the record merge after it keeps both changes. Nothing when no note needs it.
std::vector<std::pair<std::size_t, BoardRecords::Note>> fieldMerges(const BoardRecords::Stored& local,
                                                                   const BoardRecords::Stored& remote,
                                                                   const SavedCopies& saved)
{
    std::vector<std::pair<std::size_t, BoardRecords::Note>> out;
    std::unordered_map<std::string_view, const BoardRecords::Note*> remoteNotes;
    for (const auto& n : remote.notes) {
        auto [it, inserted] = remoteNotes.try_emplace(n.id, &n);
        if (!inserted && it->second->updatedAt < n.updatedAt)
            it->second = &n;
    }
    for (std::size_t k = 0; k < local.notes.size(); ++k) {
        const auto& note = local.notes[k];
        auto theirs = remoteNotes.find(note.id);
        auto base = saved.notes.find(note.id);
        if (theirs == remoteNotes.end() || base == saved.notes.end() || *theirs->second == note)
            continue;
        if (auto merged = BoardRecords::merged(base->second, note, *theirs->second))
            out.emplace_back(k, std::move(*merged));
    }
    return out;
}

// The record merge of the board with the file, after the field merges of the notes.
BoardRecords::Stored mergedWithFile(const BoardRecords::Stored& local, const BoardRecords::Stored& remote,
                                    const SavedCopies& saved)
{
    auto merges = fieldMerges(local, remote, saved);
    if (merges.empty())
        return local.merged(remote).all;
    BoardRecords::Stored changed = local;
    for (auto& [k, note] : merges)
        changed.notes[k] = std::move(note);
    return changed.merged(remote).all;
}

// Takes out of the merged board the new tasks (in neither the file nor the saved copy), newest first,
// that carry it over the cap; the tasks already stored are never taken out.
std::vector<std::string> refuseOverCap(BoardRecords::Stored& merged, const BoardRecords::Stored& remote,
                                       const SavedCopies& saved)
{
    std::size_t live = 0;
    for (const auto& t : merged.tasks)
        live += t.deleted ? 0 : 1;
    if (live <= BoardStore::maxTaskCount)
        return {};
    std::unordered_set<std::string_view> stored;
    for (const auto& t : remote.tasks)
        stored.insert(t.id);
    std::vector<const BoardRecords::Todo*> fresh;
    for (const auto& t : merged.tasks)
        if (!t.deleted && !stored.contains(t.id) && !saved.tasks.contains(t.id))
            fresh.push_back(&t);
    std::stable_sort(fresh.begin(), fresh.end(), [](auto* a, auto* b) { return a->createdAt > b->createdAt; });
    std::vector<std::string> refused;
    for (const auto* t : fresh) {
        if (live <= BoardStore::maxTaskCount)
            break;
        refused.push_back(t->id);
        --live;
    }
    std::erase_if(merged.tasks, [&](const BoardRecords::Todo& t) {
        return std::find(refused.begin(), refused.end(), t.id) != refused.end();
    });
    return refused;
}

} // namespace

struct BoardStore::SaveContext {
    std::string path;
    double cutoff = 0;
    // One save at a time, whichever thread runs it; a reload takes it too, so that the file it reads
    // and `saved` agree.
    std::mutex running;
    SavedCopies saved;
    std::mutex stampLock;
    std::optional<JsonDocument::Stamp> quietStamp;
};

struct BoardStore::SaveJob {
    std::mutex mutex;
    std::optional<Stored> snapshot;
    std::optional<SaveOutcome> outcome;  // once run
};

BoardStore& BoardStore::shared()
{
    // Never destroyed. Owners flush() when they end (quit, end of the connector's input); a normal
    // exit flushes as well, so the last half second of changes is never lost.
    static BoardStore* store = [] {
        // A tool run's board is its own: it starts empty, whatever an earlier process with the same
        // id left, and is gone once the last save has run.
        if (isToolRun())
            removeToolRunFile();
        auto* made = new BoardStore(file());
        log();
        std::atexit([] {
            shared().flush();
            if (isToolRun())
                removeToolRunFile();
        });
        return made;
    }();
    return *store;
}

void BoardStore::removeToolRunFile()
{
    const std::string path = file();
    try {
        files::remove(path);
        files::remove(path + ".lock");
    } catch (const std::exception& e) {
        log().warning("the tool run's board file {} can't be removed: {}", path, e.what());
    }
}

std::string BoardStore::file()
{
    if (isToolRun())
        return folders::temporary() + "/ovra-toolrun-board-" + std::to_string(::getpid()) + ".json";
    return folders::applicationSupport() + "/board.json";
}

BoardStore::BoardStore(std::string path)
    : path_(std::move(path)), saveContext_(std::make_shared<SaveContext>()),
      saveQueue_(MainLoop::main().makeSerialQueue("ovra.board.save"))
{
    saveContext_->path = path_;
    load();
    saveContext_->saved.remember(stored_, stored_);
    prune();
}

BoardStore::~BoardStore()
{
    life_.end();
    flush();
    saveWork_.cancel();
    undoWork_.cancel();
}

double BoardStore::nowMilliseconds() { return std::round(milliseconds(systemNow())); }

std::vector<BoardRecords::Todo> BoardStore::todos() const
{
    std::vector<Todo> out;
    for (const auto& t : stored_.tasks)
        if (!t.deleted)
            out.push_back(t);
    return out;
}

std::shared_ptr<const std::vector<BoardRecords::Todo>> BoardStore::liveTodos() const
{
    if (!liveTodos_) {
        liveTodos_ = std::make_shared<std::vector<Todo>>();
        liveTodos_->reserve(stored_.tasks.size());
        liveIndex_.assign(stored_.tasks.size(), noLiveIndex);
        for (std::size_t k = 0; k < stored_.tasks.size(); ++k)
            if (!stored_.tasks[k].deleted) {
                liveIndex_[k] = liveTodos_->size();
                liveTodos_->push_back(stored_.tasks[k]);
            }
    }
    return liveTodos_;
}

void BoardStore::followInLiveTodos(std::optional<std::size_t> changedTask)
{
    if (!liveTodos_)
        return;
    // One task changed in place and stays live: the list follows it. A task deleted (or any other
    // change) leaves the list to its readers and makes a new one.
    if (changedTask && *changedTask < liveIndex_.size() && liveIndex_.size() == stored_.tasks.size()) {
        const Todo& t = stored_.tasks[*changedTask];
        std::size_t at = liveIndex_[*changedTask];
        if (at != noLiveIndex && !t.deleted) {
            (*liveTodos_)[at] = t;
            return;
        }
        if (at == noLiveIndex && t.deleted)
            return;
    }
    liveTodos_.reset();
    liveIndex_.clear();
}

std::vector<BoardRecords::Note> BoardStore::notes() const
{
    std::vector<Note> out;
    for (const auto& n : stored_.notes)
        if (!n.deleted)
            out.push_back(n);
    return out;
}

Subscription BoardStore::observe(std::function<void()> observer) { return published_.connect(std::move(observer)); }

void BoardStore::publish()
{
    ++version_;
    followInLiveTodos(changingTask_);
    // A few dozen in-place changes are remembered; a reader further behind compares everything.
    constexpr std::size_t keptChanges = 64;
    if (auto task = std::exchange(changingTask_, std::nullopt)) {
        if (inPlace_.size() == keptChanges) {
            inPlaceFrom_ = inPlace_.front().version;
            inPlace_.erase(inPlace_.begin());
        }
        inPlace_.push_back({version_, *task});
    } else {
        inPlace_.clear();
        inPlaceFrom_ = version_;
    }
    published_.send();
}

std::optional<std::vector<std::size_t>> BoardStore::tasksChangedSince(std::uint64_t version) const
{
    if (version < inPlaceFrom_ || version > version_)
        return std::nullopt;
    std::vector<std::size_t> out;
    for (const InPlaceChange& change : inPlace_)
        if (change.version > version)
            out.push_back(change.task);
    return out;
}

bool BoardStore::replaceIfChanged(Stored next)
{
    if (next == stored_)
        return false;
    stored_ = std::move(next);
    return true;
}

void BoardStore::load()
{
    auto contents = boardDocument(path_).read();
    if (contents.state == JsonDocument::State::Missing)
        return;
    std::optional<Stored> board;
    if (contents.state == JsonDocument::State::Present)
        board = BoardJson::decode(contents.text);
    if (!board) {
        log().warning("the board file {} can't be read; it is kept and moved aside at the next save", path_);
        return;
    }
    stored_ = std::move(*board);
}

void BoardStore::prune()
{
    pruneCutoff_ = nowMilliseconds() - thirtyDays;
    saveContext_->cutoff = pruneCutoff_;
    auto expired = [cutoff = pruneCutoff_](const auto& record) { return record.deleted && record.updatedAt <= cutoff; };
    size_t before = stored_.tasks.size() + stored_.notes.size() + stored_.labels.size();
    std::erase_if(stored_.tasks, expired);
    std::erase_if(stored_.notes, expired);
    std::erase_if(stored_.labels, expired);
    if (stored_.tasks.size() + stored_.notes.size() + stored_.labels.size() == before)
        return;
    publish();
    scheduleSave();
}

BoardRecords::Stored BoardStore::withoutExpired(const Stored& remote, const Stored& local) const
{
    return ovra::withoutExpired(remote, local, pruneCutoff_);
}

void BoardStore::commit(Stored next)
{
    if (!replaceIfChanged(std::move(next)))
        return;
    committed();
}

void BoardStore::committed()
{
    publish();
    scheduleSave();
    if (onChange)
        onChange();
}

void BoardStore::scheduleSave()
{
    saveWork_.cancel();
    snapshotDue_ = false;
    auto job = std::make_shared<SaveJob>();
    pendingSave_ = job;
    if (saveDelay_ <= Duration::zero()) {
        job->snapshot = stored_;
        saveInBackground(job);
        return;
    }
    // The board is copied when the save starts, not at every change before it.
    snapshotDue_ = true;
    saveWork_ = MainLoop::main().after(saveDelay_, [this, job] {
        takeSnapshot();
        saveInBackground(job);
    });
}

void BoardStore::saveInBackground(const std::shared_ptr<SaveJob>& job)
{
    auto refused = life_.guard([this](const std::vector<std::string>& ids) { dropRefused(ids); });
    saveQueue_->async([context = saveContext_, job, refused] {
        runSave(*context, *job);
        std::lock_guard lock(job->mutex);
        if (job->outcome && !job->outcome->refusedTasks.empty())
            MainLoop::main().post([refused, ids = job->outcome->refusedTasks]() mutable { refused(ids); });
    });
}

void BoardStore::takeSnapshot()
{
    if (!std::exchange(snapshotDue_, false) || !pendingSave_)
        return;
    std::lock_guard lock(pendingSave_->mutex);
    pendingSave_->snapshot = stored_;
}

bool BoardStore::savePending() const
{
    if (!pendingSave_)
        return false;
    if (snapshotDue_)
        return true;
    std::lock_guard lock(pendingSave_->mutex);
    return pendingSave_->snapshot.has_value();
}

void BoardStore::flush() { saveNow(); }

BoardStore::SaveOutcome BoardStore::saveNow()
{
    saveWork_.cancel();
    takeSnapshot();
    auto job = std::exchange(pendingSave_, nullptr);
    if (!job) {
        std::lock_guard running(saveContext_->running);  // a save still being written
        return {};
    }
    // Run here, or already run on the queue (this waits for it), either way done once this returns.
    runSave(*saveContext_, *job);
    SaveOutcome outcome;
    {
        std::lock_guard lock(job->mutex);
        if (job->outcome)
            outcome = *job->outcome;
    }
    dropRefused(outcome.refusedTasks);
    if (!outcome.refusedTasks.empty() && savePending())
        outcome.failure = saveNow().failure;  // the conversion the refusal undid
    return outcome;
}

void BoardStore::dropRefused(const std::vector<std::string>& ids)
{
    auto refused = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    std::size_t before = stored_.tasks.size();
    std::erase_if(stored_.tasks, [&](const Todo& t) { return refused(t.id); });
    if (stored_.tasks.size() == before)
        return;
    log().warning("{} new tasks were left out: the board holds at most {}", before - stored_.tasks.size(), maxTaskCount);
    // A conversion whose tasks were refused is undone, so that its note comes back.
    if (lastUndo_ && std::any_of(lastUndo_->madeTasks.begin(), lastUndo_->madeTasks.end(), refused))
        undo();
    else
        publish();
}

void BoardStore::runSave(SaveContext& context, SaveJob& job)
{
    // Taken before the snapshot, so that a flush waits for a save the queue has already started.
    std::lock_guard running(context.running);
    std::optional<Stored> snapshot;
    {
        std::lock_guard lock(job.mutex);
        snapshot.swap(job.snapshot);
    }
    if (!snapshot)
        return;
    SaveOutcome result;
    std::optional<Stored> own;  // the snapshot before the file was merged in
    try {
        bool quiet = true;
        auto outcome = boardDocument(context.path).update([&](const JsonDocument::Contents& contents) {
            JsonDocument::Decision decision;
            result.refusedTasks.clear();
            if (contents.state == JsonDocument::State::Present) {
                if (auto file = BoardJson::decode(contents.text)) {
                    Stored remote = ovra::withoutExpired(std::move(*file), *snapshot, context.cutoff);
                    Stored merged = mergedWithFile(*snapshot, remote, context.saved);
                    result.refusedTasks = refuseOverCap(merged, remote, context.saved);
                    quiet = merged == *snapshot;
                    own = std::exchange(*snapshot, std::move(merged));
                } else {
                    decision.undecodable = true;
                }
            }
            decision.write = BoardJson::encode(*snapshot);
            return decision;
        });
        if (outcome.written)
            context.saved.remember(own ? *own : *snapshot, *snapshot);
        {
            std::lock_guard lock(context.stampLock);
            context.quietStamp = outcome.written && quiet ? outcome.stamp : std::nullopt;
        }
        if (outcome.setAside)
            log().warning("the unreadable board file was moved to {}", *outcome.setAside);
    } catch (const std::exception& e) {
        log().warning("couldn't save the board: {}", e.what());
        result = {.failure = e.what()};
    }
    std::lock_guard lock(job.mutex);
    job.outcome = std::move(result);
}

std::optional<JsonDocument::Stamp> BoardStore::quietSaveStamp() const
{
    std::lock_guard lock(saveContext_->stampLock);
    return saveContext_->quietStamp;
}

void BoardStore::reloadFromDisk()
{
    bool changed = false;
    {
        std::lock_guard running(saveContext_->running);
        auto contents = boardDocument(path_).read();
        if (contents.state != JsonDocument::State::Present)
            return;
        auto file = BoardJson::decode(contents.text);
        if (!file)
            return;
        // A save waiting to start writes the board as it was before the reload.
        takeSnapshot();
        changed = replaceIfChanged(mergedWithFile(stored_, withoutExpired(*file, stored_), saveContext_->saved));
    }
    if (!changed)
        return;
    publish();
    if (onDiskChange)
        onDiskChange();
}

void BoardStore::watchDisk()
{
    if (watcher_ || isToolRun())
        return;
    std::string folder = files::parent(path_);
    try {
        files::makeFolders(folder, 0700);
    } catch (const std::exception&) {
    }
    auto watcher = std::make_unique<FileWatcher>([this](const std::string&, const std::string&) { onFolderEvent(); });
    if (!watcher->watch(folder))
        return;
    watcher_ = std::move(watcher);
}

void BoardStore::onFolderEvent()
{
    auto stamp = boardDocument(path_).stamp();
    if (stamp == lastDiskStamp_)
        return;
    lastDiskStamp_ = stamp;
    reloadFromDisk();
}

void BoardStore::replaceForToolRun(Stored board)
{
    if (!isToolRun())
        return;
    undoWork_.cancel();
    lastUndo_.reset();
    takeSnapshot();
    stored_ = std::move(board);
    publish();
}

BoardRecords::Stored BoardStore::merge(const Stored& remote)
{
    Stored capped = remote;
    BoardJson::capCounts(capped);
    auto result = stored_.merged(withoutExpired(capped, stored_));
    if (replaceIfChanged(std::move(result.all))) {
        publish();
        scheduleSave();
    }
    return std::move(result.up);
}

} // namespace ovra
