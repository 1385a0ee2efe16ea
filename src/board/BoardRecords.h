#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The board's records, the base of BoardStore so that they read as BoardStore::Todo and so on.
// Strings are NFC (normalised where they enter), so == is canonical equivalence.
struct BoardRecords {
    using Date = std::chrono::system_clock::time_point;

    struct Todo {
        std::string id;
        std::string title;
        std::optional<std::string> notes;
        std::optional<Date> due;
        bool allDay = true;
        bool important = false;
        bool done = false;
        std::optional<Date> doneAt;
        double order = 0;
        std::vector<std::string> labels;
        double createdAt = 0;
        double updatedAt = 0;
        bool deleted = false;
        bool operator==(const Todo&) const = default;
    };

    struct ChecklistItem {
        std::string id;
        std::string text;
        bool done = false;
        // Without an id, the item gets a fresh one.
        explicit ChecklistItem(std::string text = {}, bool done = false);
        ChecklistItem(std::string id, std::string text, bool done);
        bool operator==(const ChecklistItem&) const = default;
    };

    struct Note {
        std::string id;
        std::string title;
        std::string body;
        std::optional<std::vector<ChecklistItem>> items;
        std::string color = "default";
        bool pinned = false;
        bool archived = false;
        double order = 0;
        std::vector<std::string> labels;
        double createdAt = 0;
        double updatedAt = 0;
        bool deleted = false;
        bool operator==(const Note&) const = default;
        // Title, body and every item's text are blank.
        bool isEmpty() const;
    };

    struct Tag {
        std::string id;
        std::string name;
        double order = 0;
        double updatedAt = 0;
        bool deleted = false;
        bool operator==(const Tag&) const = default;
    };

    struct StoredMerge;

    struct Stored {
        std::vector<Todo> tasks;
        std::vector<Note> notes;
        std::vector<Tag> labels;
        bool operator==(const Stored&) const = default;
        bool isEmpty() const { return tasks.empty() && notes.empty() && labels.empty(); }

        using Merged = StoredMerge;
        // This board is the local side.
        Merged merged(const Stored& remote) const;
    };

    // The merged lists and the upload lists (what the remote side lacks or holds older).
    struct StoredMerge {
        Stored all;
        Stored up;
    };

    // The list merge: matched on id, a strictly later updatedAt wins, the local copy stays on a tie.
    template <class T>
    struct MergedList {
        std::vector<T> all;
        std::vector<T> up;
    };
    static MergedList<Todo> merged(const std::vector<Todo>& local, const std::vector<Todo>& remote);
    static MergedList<Note> merged(const std::vector<Note>& local, const std::vector<Note>& remote);
    static MergedList<Tag> merged(const std::vector<Tag>& local, const std::vector<Tag>& remote);
    // The three-way merge of a note both sides changed since `base`: a field changed on one side only
    // comes from that side, a field changed on both from the later copy (the local one on a tie), and
    // the result is a millisecond later than both. Nothing when the record merge applies: a side unchanged since
    // the base, the same change on both, or a deletion.
    static std::optional<Note> merged(const Note& base, const Note& local, const Note& remote);

    // A fresh random UUID, lower-case.
    static std::string newId();
    // Milliseconds since 1970 as a double, and back.
    static double milliseconds(Date date);
    static Date date(double milliseconds);
};

} // namespace ovra
