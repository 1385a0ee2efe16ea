/*
 * Reads a whole file into a state and its text, and runs read-merge-write cycles on it. update()
 * takes the sidecar lock, passes the result of read() to the caller's `decide`, and only then
 * moves a bad file aside and replaces it. read() and stamp() take no lock themselves, which is why
 * update() can call both while holding it.
 */
#include "platform/JsonDocument.h"

#include "platform/Files.h"

#include <sys/stat.h>

#include <cerrno>

namespace ovra {

JsonDocument::JsonDocument(std::string path, size_t maxBytes) : path_(std::move(path)), maxBytes_(maxBytes) {}

JsonDocument::Contents JsonDocument::read() const
{
    Contents contents;
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0) {
        contents.state = errno == ENOENT ? State::Missing : State::Unreadable;
        return contents;
    }
    // Assumed from here on, so the type and size checks and a caught system_error report it
    // without setting it again.
    contents.state = State::Unreadable;
    if (!S_ISREG(st.st_mode) || size_t(st.st_size) > maxBytes_)
        return contents;
    try {
        auto bytes = files::read(path_);
        if (!bytes) {
            contents.state = State::Missing;
            return contents;
        }
        // The file can grow between the stat and the read, so the cap is checked again on the
        // bytes in hand.
        if (bytes->size() > maxBytes_)
            return contents;
        contents.text = std::move(*bytes);
        contents.state = State::Present;
    } catch (const std::system_error&) {
    }
    return contents;
}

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

JsonDocument::Outcome JsonDocument::update(const std::function<Decision(const Contents&)>& decide) const
{
    files::makeFolders(files::parent(path_), 0700);
    FileLock lock(path_ + ".lock");
    Contents contents = read();
    Decision decision = decide(contents);
    Outcome outcome;
    // Declining to write leaves even an undecodable file in place.
    if (!decision.write)
        return outcome;
    bool keepAside = contents.state == State::Unreadable || (contents.state == State::Present && decision.undecodable);
    if (keepAside && files::exists(path_))
        outcome.setAside = files::setAside(path_);
    files::writeAtomically(path_, *decision.write, 0600);
    outcome.written = true;
    outcome.stamp = stamp();
    return outcome;
}

} // namespace ovra
