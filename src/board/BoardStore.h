#pragma once

#include "board/BoardRecords.h"

#include "platform/JsonDocument.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

class FileWatcher;

// The one store of the board in a process, on the main thread: holds the board, publishes every change
// to its observers, saves to the board file 0.5 s after the last change (merging the file under a lock
// first) and takes in what another process writes to that file. A note that both this process and the
// file changed since this process last saved it (or read it at start) is merged field by field.
class BoardStore : public BoardRecords {
public:
    struct Undo {
        std::string message;
        std::vector<Todo> tasks;
        std::vector<Note> notes;
        std::vector<std::string> madeTasks;
        std::vector<std::string> madeNotes;
        bool operator==(const Undo&) const = default;
    };

    static BoardStore& shared();

    // What the store keeps of notes (grapheme clusters for texts); more is cut when stored.
    static constexpr std::size_t maxNoteCount = 300;
    // Live tasks; a save whose merge with the file would keep more leaves out this process's new ones.
    static constexpr std::size_t maxTaskCount = 500;
    static constexpr std::size_t maxNoteTitle = 200;
    static constexpr std::size_t maxNoteBody = 8000;
    static constexpr std::size_t maxNoteItems = 40;
    static constexpr std::size_t maxItemText = 200;
    // The board file: board.json in the application's data folder, or a per-process file in the
    // private temporary folder in a tool run.
    static std::string file();
    // A tool run's board file and its lock, so that no later run with the same process id reads them.
    static void removeToolRunFile();
    static const std::vector<std::string>& colors();
    static const Stored& sample();

    // A store on the given board file; reads it and prunes old tombstones. Needs the main loop.
    explicit BoardStore(std::string path);
    ~BoardStore();  // runs a pending save
    BoardStore(const BoardStore&) = delete;
    BoardStore& operator=(const BoardStore&) = delete;

    const std::string& path() const { return path_; }
    const Stored& stored() const { return stored_; }
    // A number that changes with every publication (each change of `stored` or `lastUndo`).
    std::uint64_t version() const { return version_; }
    // The tasks changed since `version` when every publication since then changed one task in place
    // (by index into `stored().tasks`, whose number and order stayed); none when any did more, or
    // `version` is too old to tell.
    std::optional<std::vector<std::size_t>> tasksChangedSince(std::uint64_t version) const;
    std::vector<Todo> todos() const;
    // The same tasks as one list that readers share and keep without a copy. A change of one task
    // in place (a tick, a rename) changes it in place, so pointers into it stay good; any other
    // change makes a new list at the next call and leaves this one whole.
    std::shared_ptr<const std::vector<Todo>> liveTodos() const;
    std::vector<Note> notes() const;
    std::vector<Tag> tags() const { return tags(stored_); }
    const std::optional<Undo>& lastUndo() const { return lastUndo_; }

    // Called after each committed change; set by the online library.
    std::function<void()> onChange;
    // Called after a reload from the board file published a change (another process wrote it).
    std::function<void()> onDiskChange;
    // Called whenever `stored` or `lastUndo` is published anew.
    Subscription observe(std::function<void()> observer);

    void commit(Stored next);
    void reloadFromDisk();
    void watchDisk();
    void replaceForToolRun(Stored board);
    // The online library's merge: the store's board is the local side; returns the upload lists.
    Stored merge(const Stored& remote);
    // Runs a save that is still waiting, now, on this thread. Owners call it before the process ends
    // (quit, end of the connector's input).
    void flush();
    // What a save did: why the board file doesn't hold the board (the write failed), and the new tasks
    // it left out because the board merged with the file would have more than maxTaskCount.
    struct SaveOutcome {
        std::optional<std::string> failure;
        std::vector<std::string> refusedTasks;
    };
    // flush(), saying how the save went; the refused tasks leave the board (a conversion that made
    // them is undone). Nothing to report when nothing was waiting.
    SaveOutcome saveNow();
    bool savePending() const;
    // How long after a change the save runs (half a second unless set); zero saves at once on the
    // save queue.
    void setSaveDelay(Duration delay) { saveDelay_ = delay; }
    // The board file's version after the last save that wrote just what memory held (nothing of the
    // file merged in), so reloading that version would change nothing; none after any other save.
    std::optional<JsonDocument::Stamp> quietSaveStamp() const;

    // What a new task or note starts with, named at the call site:
    // `store.addTodo({.title = t, .due = friday, .important = true})`.
    struct NewTodo {
        std::string title;
        std::optional<std::string> notes;
        std::optional<Date> due;
        bool allDay = true;
        bool important = false;
        std::vector<std::string> labels;
    };
    struct NewNote {
        std::string title;
        std::string body;
        std::optional<std::vector<ChecklistItem>> items;
        std::string color = "default";
        bool pinned = false;
        std::vector<std::string> labels;
    };

    // Tasks.
    std::optional<Todo> addTodo(NewTodo todo);
    std::optional<Todo> addTodo(std::string title);
    void updateTodo(const std::string& id, const std::function<void(Todo&)>& change);
    void toggle(const std::string& id);
    void deleteTodos(const std::vector<std::string>& ids, const std::string& message);
    void move(const std::string& id, const std::optional<std::string>& before);
    void clearCompleted();

    // Notes and labels.
    std::optional<Note> addNote(NewNote note);
    std::optional<Note> addNote(std::string title, std::string body);
    void updateNote(const std::string& id, const std::function<void(Note&)>& change);
    void deleteNote(const std::string& id);
    // Archiving unpins; both offer an undo.
    void archiveNote(const std::string& id);
    void unarchiveNote(const std::string& id);
    void moveNote(const std::string& id, const std::optional<std::string>& before);
    std::optional<Tag> addTag(std::string name);
    bool renameTag(const std::string& id, std::string name);
    void deleteTag(const std::string& id);
    std::vector<std::string> tagIDs(const std::vector<std::string>& names);
    std::vector<Todo> convertNoteToTasks(const std::string& id);
    std::optional<Note> convertTaskToNote(const std::string& id);

    static std::vector<std::string> toggled(std::vector<std::string> labels, const std::string& id);
    static std::vector<Tag> tags(const Stored& board);
    static std::vector<std::pair<std::string, std::optional<std::string>>> tasks(const Note& note);
    static void clamp(Note& note);

    // Undo.
    void undo();
    void dismissUndo();

    // Now in milliseconds since 1970, rounded (halves away from zero), from the main loop's clock.
    static double nowMilliseconds();

private:
    struct SaveContext;
    struct SaveJob;

    void load();
    void prune();
    void setNoteArchived(const std::string& id, bool archived);
    void scheduleSave();
    // Copies the board into the pending save that was to take it when it starts.
    void takeSnapshot();
    void publish();
    // Takes `next` when it differs from the board; the caller publishes.
    bool replaceIfChanged(Stored next);
    // Publishes a change made to the board, schedules its save and tells `onChange`.
    void committed();
    void offerUndo(Undo undo);
    void bury(const std::string& taskId);
    void buryNote(const std::string& noteId);
    void onFolderEvent();
    // Drops remote tombstones at or before the prune cutoff that the local side doesn't hold.
    Stored withoutExpired(const Stored& remote, const Stored& local) const;
    static void runSave(SaveContext& context, SaveJob& job);
    void saveInBackground(const std::shared_ptr<SaveJob>& job);
    // Takes the tasks a save refused out of the board.
    void dropRefused(const std::vector<std::string>& ids);

    std::string path_;
    Stored stored_;
    std::optional<Undo> lastUndo_;
    Timer undoWork_;
    Timer saveWork_;
    std::shared_ptr<SaveJob> pendingSave_;
    std::shared_ptr<SaveContext> saveContext_;
    std::unique_ptr<SerialQueue> saveQueue_;
    std::unique_ptr<FileWatcher> watcher_;
    std::optional<JsonDocument::Stamp> lastDiskStamp_;
    double pruneCutoff_ = 0;
    Duration saveDelay_ = std::chrono::milliseconds(500);
    bool snapshotDue_ = false; // the pending save copies the board when it starts
    Signal<> published_;
    std::uint64_t version_ = 0;
    // The publications since `inPlaceFrom_`, each a change of one task in place, by version.
    struct InPlaceChange {
        std::uint64_t version = 0;
        std::size_t task = 0;
    };
    std::vector<InPlaceChange> inPlace_;
    std::uint64_t inPlaceFrom_ = 0;
    std::optional<std::size_t> changingTask_; // set while updateTodo publishes
    // The list `liveTodos` hands out, and where each of `stored_.tasks` stands in it (none: deleted).
    mutable std::shared_ptr<std::vector<Todo>> liveTodos_;
    mutable std::vector<std::size_t> liveIndex_;
    void followInLiveTodos(std::optional<std::size_t> changedTask);
    // Guards what a save on the queue posts back (the tasks it refused).
    Lifetime life_;
};

} // namespace ovra
