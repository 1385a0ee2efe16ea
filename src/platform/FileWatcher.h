#pragma once

#include "platform/MainLoop.h"

#include <functional>
#include <map>
#include <string>

namespace ovra {

// Watches folders with inotify and calls back on the main loop with the folder and the entry's name
// whenever an entry is created, written, moved or removed. An empty name means the folder itself.
class FileWatcher {
public:
    using Callback = std::function<void(const std::string& folder, const std::string& name)>;

    explicit FileWatcher(Callback callback, MainLoop& loop = MainLoop::main());
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Returns false when the folder can't be watched (missing, or out of inotify watches).
    bool watch(const std::string& folder);
    void unwatch(const std::string& folder);
    bool watching(const std::string& folder) const;

private:
    void readEvents();

    Callback callback_;
    int fd_ = -1;
    FdWatch fdWatch_;
    std::map<int, std::string> folders_;
};

} // namespace ovra
