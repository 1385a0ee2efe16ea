#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// A JSON document kept in one file and shared by processes: reads never see a partly written file
// (every write is an atomic replace with fsync), read-merge-write runs under an exclusive lock on a
// sidecar "<file>.lock", the folder is made 0700 and the file 0600, and a file that exists but can't be
// read or decoded is moved aside (a dated name next to it) before anything replaces it.
class JsonDocument {
public:
    enum class State {
        Missing,
        Present,     // read; whether it decodes is the caller's to say
        Unreadable,  // there, but can't be opened or read, or is larger than the cap
    };

    struct Contents {
        State state = State::Missing;
        std::string text;
    };

    // What identifies one version of the file on disk; equal stamps mean nothing was replaced.
    struct Stamp {
        std::chrono::system_clock::time_point modified;
        unsigned long long inode = 0;
        long long size = 0;
        bool operator==(const Stamp&) const = default;
    };

    explicit JsonDocument(std::string path, size_t maxBytes = size_t(64) << 20);

    const std::string& path() const { return path_; }

    // Reads without the lock. Never throws.
    Contents read() const;
    std::optional<Stamp> stamp() const;

    struct Decision {
        std::optional<std::string> write;  // nothing: leave the file as it is
        bool undecodable = false;          // the present text couldn't be decoded
    };
    struct Outcome {
        bool written = false;
        std::optional<std::string> setAside;  // where an unreadable file was moved
        std::optional<Stamp> stamp;           // of the file written, taken under the lock
    };
    // Under the lock: reads the file, lets `decide` merge it into the text to write, moves an unreadable
    // or undecodable file aside, then replaces the file atomically. Throws std::system_error when the
    // folder, the lock or the write fails; the file is then as it was.
    Outcome update(const std::function<Decision(const Contents&)>& decide) const;

private:
    std::string path_;
    size_t maxBytes_;
};

} // namespace ovra
