#pragma once

#include "platform/MainLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// One tray application per user. The first start holds an exclusive lock on "instance.lock" in the
// private temporary folder and listens on "instance.sock" beside it; a later start hands its links and
// paths to that holder, one per line, and exits. Only peers of the same user are heard.
class SingleInstance {
public:
    static constexpr size_t maxLineBytes = 64 * 1024;
    static constexpr size_t maxArguments = 64;
    // A later start sends its whole message at once: a connection still without the end of its
    // message after this long is closed, and no more than maxConnections are held (a new one
    // closes the oldest).
    static constexpr std::chrono::seconds messageTimeLimit{2};
    static constexpr size_t maxConnections = 64;

    // The folder holds the lock and the socket; folders::temporary() in the application.
    explicit SingleInstance(std::string folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock without waiting. True when this process is now the one instance (the lock is
    // held until the object goes or the process ends); false when another process holds it.
    // Throws std::runtime_error when the lock file can't be opened.
    bool claim();
    bool isHolder() const { return lockFd_ >= 0; }

    // As the holder: listens on the socket; each accepted message is handed over on the loop, in order.
    using Receiver = std::function<void(std::vector<std::string> arguments)>;
    void listen(MainLoop& loop, Receiver receiver);

    enum class Forwarded { Accepted, NoInstance, Refused };
    // As a later start: sends the arguments to the holder and waits up to the time limit for its "ok".
    Forwarded forward(const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeLimit = std::chrono::seconds(5)) const;

    // The arguments a later start passes on: everything after the program name that isn't a flag;
    // relative paths become absolute against the working folder, links stay as they are. Arguments
    // holding a line break or a NUL can't travel one per line and are left out.
    static std::vector<std::string> forwardable(const std::vector<std::string>& commandLine);

    // Splits a received message into its lines; empty when it breaks a limit (a line longer than
    // maxLineBytes, more than maxArguments lines).
    static std::optional<std::vector<std::string>> parseMessage(const std::string& message);

    std::string socketPath() const { return folder_ + "/instance.sock"; }
    std::string lockPath() const { return folder_ + "/instance.lock"; }

private:
    struct Connection;
    void accept();
    void read(int fd);
    void expire(int fd);
    void close(int fd);

    std::string folder_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    MainLoop* loop_ = nullptr;
    Receiver receiver_;
    FdWatch listenWatch_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    std::uint64_t accepted_ = 0;
};

} // namespace ovra
