#include "platform/JsonDocument.h"

#include "platform/Files.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra {

JsonDocument::JsonDocument(std::string path, size_t maxBytes, std::function<bool(const nlohmann::json&)> accepts)
    : path_(std::move(path)), maxBytes_(maxBytes), accepts_(std::move(accepts))
{
}

JsonDocument::Contents JsonDocument::readUnlocked() const
{
    Contents contents;
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0) {
        contents.state = errno == ENOENT ? State::Missing : State::Unreadable;
        return contents;
    }
    contents.state = State::Unreadable;
    if (!S_ISREG(st.st_mode) || size_t(st.st_size) > maxBytes_)
        return contents;
    std::optional<std::string> bytes;
    try {
        bytes = files::read(path_);
    } catch (const std::system_error&) {
        return contents;
    }
    if (!bytes) {
        contents.state = State::Missing;
        return contents;
    }
    if (bytes->size() > maxBytes_)
        return contents;
    auto value = std::make_shared<nlohmann::json>(nlohmann::json::parse(*bytes, nullptr, false));
    if (value->is_discarded() || !value->is_object())
        return contents;
    if (accepts_ && !accepts_(*value))
        return contents;
    contents.state = State::Readable;
    contents.value = std::move(value);
    return contents;
}

JsonDocument::Contents JsonDocument::read() const { return readUnlocked(); }

std::optional<JsonDocument::Stamp> JsonDocument::stamp() const
{
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0)
        return std::nullopt;
    Stamp stamp;
    stamp.modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    return stamp;
}

JsonDocument::Outcome JsonDocument::update(
    const std::function<std::optional<std::string>(const Contents&)>& next) const
{
    files::makeFolders(files::parent(path_), 0700);
    FileLock lock(path_ + ".lock");
    Contents contents = readUnlocked();
    std::optional<std::string> text = next(contents);
    Outcome outcome;
    if (!text)
        return outcome;
    if (contents.state == State::Unreadable && files::exists(path_))
        outcome.setAside = files::setAside(path_);
    files::writeAtomically(path_, *text, 0600);
    outcome.written = true;
    return outcome;
}

} // namespace ovra
