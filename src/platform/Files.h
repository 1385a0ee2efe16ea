#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace ovra {

// Small POSIX file helpers shared by every store that keeps a document on disk.
namespace files {

// The whole file, or nothing when it doesn't exist. Throws std::system_error on other failures.
[[nodiscard]] std::optional<std::string> read(const std::string& path);

// A regular file's bytes, for files other programs put in a folder: nothing when it doesn't exist.
// Anything else (a FIFO, a device, a socket, also behind a link) is refused without being opened or
// waited for, as is a file of more than `limit` bytes, also one that grows while it is read. Throws
// std::system_error: EINVAL when the file isn't regular, EFBIG when it is too big, else as read.
[[nodiscard]] std::optional<std::string> readRegular(const std::string& path, std::size_t limit);

// Replaces the file atomically: writes a temporary sibling, fsyncs it, renames it over the target and
// fsyncs the folder. The file gets the given mode. Throws std::system_error on failure; the old file
// is then untouched. Temporary files that killed writers left in the folder are removed afterwards.
void writeAtomically(const std::string& path, std::string_view contents, unsigned mode = 0600);

// Makes the folder and its parents; the last one gets the given mode. Throws on failure.
void makeFolders(const std::string& path, unsigned mode = 0700);

// Removes the folder's temporary files ("<name>.tmp-<pid>-<digits>") whose writer was killed.
void removeStaleTemporaries(const std::string& folder);

bool exists(const std::string& path);
void remove(const std::string& path);  // files and folders, recursively; missing is fine
std::string parent(const std::string& path);

// Moves an unreadable file aside (name + ".unreadable-" + UTC timestamp) so it's never overwritten.
// Returns the new path.
std::string setAside(const std::string& path);

} // namespace files

// An exclusive advisory lock (flock) on a file, held for the object's life. The file is opened with
// O_NOFOLLOW | O_CLOEXEC and created with mode 0600.
class FileLock {
public:
    enum class Wait { Block, DontBlock };

    // Locks the file; with DontBlock, locked() tells whether the lock was taken.
    explicit FileLock(const std::string& path, Wait wait = Wait::Block);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock();

    bool locked() const { return fd_ >= 0; }
    // Keeps the descriptor open (and the lock held) until the process ends.
    void keepUntilExit();

private:
    int fd_ = -1;
};

} // namespace ovra
