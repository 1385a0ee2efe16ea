/*
 * Reads, replaces, locks and clears away files with POSIX calls, reporting most failures as
 * std::system_error. writeAtomically() fills a sibling named after the process id, flushes and
 * renames it, then sweeps the folder for siblings whose writer has died; writerOf() reads that
 * name back, so the two must agree on its form. The two read functions share openForReading() and
 * readOpened() and differ in what they refuse. FileLock holds its lock through an open descriptor.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <utility>

namespace ovra {

namespace {

// errno must still hold the failed call's value, so nothing that changes it may come in between.
[[noreturn]] void fail(const std::string& what, const std::string& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

[[noreturn]] void refuse(std::errc code, const std::string& path, const char* why)
{
    throw std::system_error(std::make_error_code(code), path + why);
}

void writeAll(int fd, std::string_view data, const std::string& path)
{
    // write() may take only part of the data, so the loop goes on from where it stopped; a call
    // broken by a signal is repeated.
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("couldn't write", path);
        }
        data.remove_prefix(size_t(n));
    }
}

// The process id in a temporary file's name ("<name>.tmp-<pid>-<digits>"), or 0 when the name isn't
// one of this writer's.
pid_t writerOf(std::string_view name)
{
    size_t mark = name.rfind(".tmp-");
    if (mark == std::string_view::npos || mark == 0)
        return 0;
    std::string_view rest = name.substr(mark + 5);
    size_t dash = rest.find('-');
    // At most nine digits, so the number fits pid_t. song.wav.tmp-123-45 gives 123; with nothing
    // after the second dash it gives 0.
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9)
        return 0;
    auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return 0;
    return pid_t(std::stol(std::string(rest.substr(0, dash))));
}

// A writer killed between creating its temporary file and renaming it leaves a full copy behind.
// After each write the folder's temporary files of processes that no longer exist (kill(pid, 0)
// says ESRCH) are removed: only regular files of this user, never a live writer's (a reused pid
// only keeps a stale file longer, it never loses a live one).
void removeStaleTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    int dirFd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        pid_t pid = writerOf(entry->d_name);
        // This process's own files are skipped because another thread may be writing one now. A
        // pid of 0 would make kill() address the whole process group.
        if (pid <= 0 || pid == ::getpid())
            continue;
        // Signal 0 only tests for the process. EPERM means it exists under another user, so just
        // ESRCH counts as gone.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Reads an open file to its end, refusing one that grows past `limit` meanwhile.
std::string readOpened(int fd, const std::string& path, std::size_t limit, std::size_t expected = 0)
{
    std::string out;
    out.reserve(expected);
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("couldn't read", path);
        }
        if (n == 0)
            return out;
        // `out` never exceeds the limit, so the subtraction can't wrap. With a limit of 100 and 90
        // bytes read, a chunk of 20 is more than the 10 left and is refused.
        if (std::size_t(n) > limit - out.size())
            refuse(std::errc::file_too_large, path, " is too big to read");
        out.append(buffer, std::size_t(n));
    }
}

// A descriptor opened for reading, closed on scope exit; empty when the file doesn't exist.
struct ReadFd {
    int fd = -1;
    ReadFd(int opened) : fd(opened) {}
    ReadFd(const ReadFd&) = delete;
    ReadFd& operator=(const ReadFd&) = delete;
    ~ReadFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    explicit operator bool() const { return fd >= 0; }
};

ReadFd openForReading(const std::string& path, int extraFlags)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags);
    if (fd < 0 && errno != ENOENT)
        fail("couldn't open", path);
    return fd;
}

} // namespace

namespace files {

std::optional<std::string> read(const std::string& path)
{
    ReadFd file = openForReading(path, 0);
    if (!file)
        return std::nullopt;
    return readOpened(file.fd, path, std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> readRegular(const std::string& path, std::size_t limit)
{
    // Checked before opening too: opening a device can itself do something.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("couldn't look at", path);
    }
    if (!S_ISREG(st.st_mode))
        refuse(std::errc::invalid_argument, path, " isn't a regular file");
    // Non-blocking: the name may be a FIFO by now.
    ReadFd file = openForReading(path, O_NONBLOCK | O_NOCTTY);
    if (!file)
        return std::nullopt;
    int fd = file.fd;
    // Looked at again through the descriptor, since the name may have come to mean another file
    // between stat() and open().
    if (::fstat(fd, &st) != 0)
        fail("couldn't look at", path);
    if (!S_ISREG(st.st_mode))
        refuse(std::errc::invalid_argument, path, " isn't a regular file");
    if (std::uintmax_t(st.st_size) > limit)
        refuse(std::errc::file_too_large, path, " is too big to read");
    return readOpened(fd, path, limit, std::size_t(st.st_size));
}

void writeAtomically(const std::string& path, std::string_view contents, unsigned mode)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000000);
    // O_EXCL makes a name already taken an error instead of writing into that file.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        fail("couldn't create", temp);
    // fchmod sets the exact mode, as open() lets the umask remove bits. The flush must come before
    // the rename, or a crash could leave the final name on incomplete data.
    try {
        ::fchmod(fd, mode);
        writeAll(fd, contents, temp);
        if (::fsync(fd) != 0)
            fail("couldn't flush", temp);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // unlink() can overwrite errno, which fail() is about to report.
        int e = errno;
        ::unlink(temp.c_str());
        errno = e;
        fail("couldn't replace", path);
    }
    std::string folder = parent(path);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Flushing the folder makes the rename itself last through a crash. The new file is already in
    // place, so a failure here isn't reported.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    removeStaleTemporaries(folder);
}

void makeFolders(const std::string& path, unsigned mode)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        throw std::system_error(error, "couldn't create the folder " + path);
    ::chmod(path.c_str(), mode);
}

// The ovra:: is needed: unqualified, the name would mean this function, which would then call
// itself.
void removeStaleTemporaries(const std::string& folder) { ovra::removeStaleTemporaries(folder); }

bool exists(const std::string& path)
{
    struct stat st;
    // lstat() doesn't follow links, so a dangling link counts as existing; setAside() relies on
    // that, as rename() would replace the link.
    return ::lstat(path.c_str(), &st) == 0;
}

void remove(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

std::string parent(const std::string& path)
{
    auto p = std::filesystem::path(path).parent_path().string();
    // A bare name such as song.wav has no parent part and gives the current folder, which
    // writeAtomically() can open.
    return p.empty() ? "." : p;
}

std::string setAside(const std::string& path)
{
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string target = path + ".unreadable-" + stamp;
    // Files set aside within the same second get -1, -2 and so on after the stamp.
    for (int i = 1; exists(target); ++i)
        target = path + ".unreadable-" + stamp + "-" + std::to_string(i);
    if (::rename(path.c_str(), target.c_str()) != 0)
        fail("couldn't move aside", path);
    return target;
}

} // namespace files

FileLock::FileLock(const std::string& path, Wait wait)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // With DontBlock neither an open error nor a held lock throws: fd_ stays -1 and locked()
        // is false.
        if (wait == Wait::DontBlock)
            return;
        fail("couldn't open the lock file", path);
    }
    int op = LOCK_EX | (wait == Wait::DontBlock ? LOCK_NB : 0);
    while (::flock(fd, op) != 0) {
        if (errno == EINTR)
            continue;
        int e = errno;
        ::close(fd);
        if (wait == Wait::DontBlock)
            return;
        errno = e;
        fail("couldn't lock", path);
    }
    fd_ = fd;
}

// The source gives up its descriptor, so just one object closes it.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The destructor then has nothing to close. locked() reads false from here on, though the lock is
// held.
void FileLock::keepUntilExit() { fd_ = -1; }

} // namespace ovra
