/*
 * Turns inotify events on a set of folders into callbacks. The loop calls readEvents() when the
 * descriptor is readable, and folders_ maps each watch descriptor back to the name given to
 * watch(). If inotify can't be started, fd_ stays -1 and watch() returns false.
 */
#include "platform/FileWatcher.h"

#include "platform/Log.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ovra {

FileWatcher::FileWatcher(Callback callback, MainLoop& loop) : callback_(std::move(callback))
{
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        Log("files").warning("File watching is unavailable: {}", std::strerror(errno));
        return;
    }
    fdWatch_ = loop.watchReadable(fd_, [this] { readEvents(); });
}

FileWatcher::~FileWatcher()
{
    // Stopped before the close, so the loop can't poll a closed or reused descriptor.
    fdWatch_.stop();
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileWatcher::watch(const std::string& folder)
{
    if (fd_ < 0)
        return false;
    constexpr uint32_t mask =
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
    int wd = ::inotify_add_watch(fd_, folder.c_str(), mask | IN_ONLYDIR);
    if (wd < 0)
        return false;
    // inotify returns the same descriptor for a folder already watched, so watching it twice keeps
    // one entry.
    folders_[wd] = folder;
    return true;
}

void FileWatcher::unwatch(const std::string& folder)
{
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
        if (it->second == folder) {
            ::inotify_rm_watch(fd_, it->first);
            folders_.erase(it);
            return;
        }
    }
}

bool FileWatcher::watching(const std::string& folder) const
{
    for (auto& [wd, f] : folders_)
        if (f == folder)
            return true;
    return false;
}

void FileWatcher::readEvents()
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            // Events still queued for a folder that unwatch() dropped find no entry and are
            // skipped.
            auto it = folders_.find(event->wd);
            if (it == folders_.end())
                continue;
            // A copy, since the callback may call unwatch() and erase the entry.
            std::string folder = it->second;
            if (event->mask & IN_IGNORED) {
                folders_.erase(it);
                continue;
            }
            callback_(folder, event->len ? std::string(event->name) : std::string());
        }
    }
}

} // namespace ovra
