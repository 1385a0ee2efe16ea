#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

// A JSON document kept in one file and shared by processes: reads never see a partly written file
// (every write is an atomic replace with fsync), read-merge-write runs under an exclusive lock on a
// sidecar "<file>.lock", the folder is made 0700 and the file 0600, and a file that exists but can't be
// read or decoded is moved aside (a dated name next to it) before anything replaces it.
class JsonDocument {
public:
    enum class State { Missing, Readable, Unreadable };

    struct Contents {
        State state = State::Missing;
        // The parsed document when Readable: always a JSON object.
        std::shared_ptr<const nlohmann::json> value;
    };

    // What identifies one version of the file on disk; equal stamps mean nothing was replaced.
    struct Stamp {
        std::chrono::system_clock::time_point modified;
        unsigned long long inode = 0;
        long long size = 0;
        bool operator==(const Stamp&) const = default;
    };

    // `accepts` may reject an object that parsed (a field of the wrong type at the top); such a file
    // counts as unreadable. Files larger than maxBytes are unreadable too and are never parsed.
    explicit JsonDocument(std::string path, size_t maxBytes = size_t(64) << 20,
                          std::function<bool(const nlohmann::json&)> accepts = {});

    const std::string& path() const { return path_; }

    // Reads without the lock. Never throws: a file that can't be opened or read is Unreadable.
    Contents read() const;

    std::optional<Stamp> stamp() const;

    struct Outcome {
        bool written = false;
        std::optional<std::string> setAside;  // where an unreadable file was moved
    };
    // Under the lock: reads the file, asks `next` for the new text (nullopt writes nothing), moves an
    // unreadable file aside, then replaces the file atomically. Throws std::system_error when the
    // folder, the lock or the write fails; the file is then as it was.
    Outcome update(const std::function<std::optional<std::string>(const Contents&)>& next) const;

private:
    Contents readUnlocked() const;

    std::string path_;
    size_t maxBytes_;
    std::function<bool(const nlohmann::json&)> accepts_;
};

} // namespace ovra
