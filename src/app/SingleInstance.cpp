/*
 * Uses a file lock to decide which process is the instance and a Unix socket to carry arguments to
 * it. The holder calls claim() and then listen(); from there the main loop drives accept(), read()
 * and expire(), which share connections_, keyed by descriptor. A later start filters its command
 * line with forwardable() and calls forward(), which sends the lines, half-closes the socket and
 * waits for "ok". That half-close is what marks the end of a message, as the protocol has no
 * length field.
 */
#include "app/SingleInstance.h"

#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace ovra {

namespace {

const Log log("instance");

// A message is at most this long: every line at its limit, each with its line break.
constexpr size_t maxMessageBytes = SingleInstance::maxArguments * (SingleInstance::maxLineBytes + 1);

// The path must fit sun_path with its NUL: on Linux, where the field has 108 bytes, 107 characters
// pass and 108 throw.
sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        throw std::runtime_error("The instance socket's path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The kernel supplies the peer's credentials, so the peer can't state them itself. Both ends call
// this, and a failed query counts as another user.
bool sameUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// An argument is a link when a colon follows a scheme: a letter, then letters, digits, '+', '-' or
// '.'. "theme:x" is one; "a/b:c" isn't, because the slash comes before the colon, nor is "1a:b",
// which starts with a digit.
bool isLink(const std::string& argument)
{
    auto colon = argument.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = argument[i];
        // isalnum is undefined for negative values, which a plain char holding a UTF-8 byte can
        // have, hence the cast.
        bool schemeChar = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        if (!schemeChar)
            return false;
    }
    return std::isalpha(static_cast<unsigned char>(argument[0]));
}

// Empty when getcwd fails, which includes a path that doesn't fit the buffer with its NUL.
std::string workingFolder()
{
    std::string buffer(4096, '\0');
    if (!::getcwd(buffer.data(), buffer.size()))
        return {};
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

} // namespace

struct SingleInstance::Connection {
    std::string received;
    std::uint64_t order = 0;  // in accepting order
    std::chrono::steady_clock::time_point deadline;
    FdWatch watch;
    Timer expiry;
};

SingleInstance::SingleInstance(std::string folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance()
{
    // Watches stop before their descriptors close, so that the loop isn't left watching a number
    // the system may hand out again.
    listenWatch_.stop();
    for (auto& [fd, connection] : connections_) {
        connection->watch.stop();
        ::close(fd);
    }
    // The socket file goes while the lock is still held. With the lock released first, a new
    // holder could bind its own socket and this unlink would remove it.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath().c_str());
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool SingleInstance::claim()
{
    // A second open and flock in the same process would conflict with the lock already held and
    // report false, so a repeated call answers here.
    if (lockFd_ >= 0)
        return true;
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and, with it, the
    // lock. O_NOFOLLOW makes the open fail when the lock's name is a symbolic link.
    int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error("Couldn't open " + lockPath() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

void SingleInstance::listen(MainLoop& loop, Receiver receiver)
{
    if (lockFd_ < 0)
        throw std::logic_error("Only the instance that holds the lock listens");
    loop_ = &loop;
    receiver_ = std::move(receiver);
    // Built before the unlink, so a path that is too long throws while the old socket file is
    // still untouched.
    auto address = addressOf(socketPath());
    // Holding the lock means any socket file left here belongs to an earlier holder that is gone.
    ::unlink(socketPath().c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listenFd_, 16) != 0) {
        // Read before close(), which may change errno.
        std::string reason = std::strerror(errno);
        if (listenFd_ >= 0)
            ::close(listenFd_);
        // Keeps the destructor from closing this descriptor a second time.
        listenFd_ = -1;
        throw std::runtime_error("Couldn't listen on " + socketPath() + ": " + reason);
    }
    ::chmod(socketPath().c_str(), 0600);
    listenWatch_ = loop.watchReadable(listenFd_, [this] { accept(); });
}

void SingleInstance::accept()
{
    // One wake-up may stand for several waiting starts, so the loop accepts until accept4 fails.
    // The listening socket is non-blocking; otherwise the last call would stall the main loop.
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (!sameUser(fd)) {
            log.warning("Refused a start handed over by another user");
            ::close(fd);
            continue;
        }
        if (connections_.size() >= maxConnections) {
            // The map is sorted by descriptor, and the system reuses low numbers, so key order
            // says nothing about age; the accepting order does.
            auto oldest = std::min_element(connections_.begin(), connections_.end(), [](const auto& a, const auto& b) {
                return a.second->order < b.second->order;
            });
            log.debug("Closed the oldest start's connection: {} are open", maxConnections);
            close(oldest->first);
        }
        auto connection = std::make_unique<Connection>();
        connection->order = ++accepted_;
        connection->deadline = std::chrono::steady_clock::now() + messageTimeLimit;
        connection->watch = loop_->watchReadable(fd, [this, fd] { read(fd); });
        connection->expiry = loop_->after(messageTimeLimit, [this, fd] { expire(fd); });
        connections_[fd] = std::move(connection);
    }
}

// Runs whenever the socket is readable and gathers the message over as many calls as it takes. The
// message is parsed once the sender has shut down its writing side and recv returns 0.
void SingleInstance::read(int fd)
{
    auto it = connections_.find(fd);
    if (it == connections_.end())
        return;
    std::string& received = it->second->received;
    char buffer[16 * 1024];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            received.append(buffer, static_cast<size_t>(n));
            // The limit is 64 × 65,537 = 4,194,368 bytes. Checking after each append means the
            // buffer passes it by at most one 16 KiB block before the connection is dropped.
            if (received.size() > maxMessageBytes) {
                log.warning("Refused a start's arguments: the message is too long");
                close(fd);
                return;
            }
            continue;
        }
        // Nothing more for now: the partial message stays in the connection until the next wake-up
        // or until expire().
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        break;  // end of the message (or a broken connection)
    }
    // An empty message parses to an empty list, which still gets an "ok" and reaches the receiver,
    // so a start without arguments is announced too.
    auto arguments = parseMessage(received);
    if (!arguments) {
        log.warning("Refused a start's arguments: more than {} lines, or a line over {} bytes", maxArguments,
                    maxLineBytes);
        close(fd);
        return;
    }
    // The sender waits for receipt only: a slow handler (a theme to decode, a window to build) must
    // not make it report a failure for arguments this instance took.
    [[maybe_unused]] auto sent = ::send(fd, "ok\n", 3, MSG_NOSIGNAL);
    // Erases the connection, so `received` dangles from here on; the parsed arguments are separate
    // copies.
    close(fd);
    if (receiver_)
        receiver_(std::move(*arguments));
}

void SingleInstance::expire(int fd)
{
    // What has arrived is taken first, in case the loop was busy when it came.
    read(fd);
    // Looked up again because read() may have finished or refused the message and erased the
    // connection.
    auto it = connections_.find(fd);
    if (it == connections_.end())
        return;
    // The limit is real time: a loop whose clock runs ahead (a test's) doesn't cut a sender off early.
    auto left = it->second->deadline - std::chrono::steady_clock::now();
    if (left > Duration::zero()) {
        it->second->expiry = loop_->after(std::chrono::duration_cast<Duration>(left), [this, fd] { expire(fd); });
        return;
    }
    log.debug("Closed a start's connection that didn't send its message within {} s", messageTimeLimit.count());
    close(fd);
}

// A second call for the same descriptor finds no entry and returns, so it can't close a number
// that has since been reused. The leading :: on the last line picks the system call over this
// method.
void SingleInstance::close(int fd)
{
    auto it = connections_.find(fd);
    if (it == connections_.end())
        return;
    it->second->watch.stop();
    connections_.erase(it);
    ::close(fd);
}

std::optional<std::vector<std::string>> SingleInstance::parseMessage(const std::string& message)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\n\nb" gives "a" and "b": blank lines are dropped and a last line needs no break. After 64
    // kept lines, any further line, even a blank one, refuses the message.
    while (start < message.size()) {
        size_t end = message.find('\n', start);
        if (end == std::string::npos)
            end = message.size();
        if (end - start > maxLineBytes || lines.size() == maxArguments)
            return std::nullopt;
        if (end > start)
            lines.push_back(message.substr(start, end - start));
        // Without a final break this lands one past the size, which ends the loop.
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> SingleInstance::forwardable(const std::vector<std::string>& commandLine)
{
    std::vector<std::string> out;
    std::string folder;
    for (size_t i = 1; i < commandLine.size(); ++i) {
        const std::string& argument = commandLine[i];
        if (argument.empty() || argument[0] == '-')
            continue;
        if (argument.find('\n') != std::string::npos || argument.find('\0') != std::string::npos)
            continue;
        if (isLink(argument) || argument[0] == '/') {
            out.push_back(argument);
            continue;
        }
        // Looked up at the first relative path and reused after that: in /home/u, "a.json" becomes
        // "/home/u/a.json".
        if (folder.empty())
            folder = workingFolder();
        out.push_back(folder + "/" + argument);
    }
    return out;
}

SingleInstance::Forwarded SingleInstance::forward(const std::vector<std::string>& arguments,
                                                  std::chrono::milliseconds timeLimit) const
{
    // The same limits parseMessage() applies, checked here so that a message bound to be refused
    // is never sent.
    if (arguments.size() > maxArguments)
        return Forwarded::Refused;
    std::string message;
    for (auto& argument : arguments) {
        if (argument.size() > maxLineBytes)
            return Forwarded::Refused;
        message += argument;
        message += '\n';
    }
    auto deadline = std::chrono::steady_clock::now() + timeLimit;
    // Clamped at 0 because poll() takes a negative timeout as waiting without end.
    auto remainingMs = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<int64_t>(left.count(), 0));
    };
    auto address = addressOf(socketPath());
    int fd = -1;
    // The holder may have taken the lock a moment ago and not be listening yet.
    for (;;) {
        // Each try needs a fresh socket, since one whose connect failed can't be relied on for
        // another. At least one try is made, even with a time limit of 0.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Forwarded::NoInstance;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            break;
        ::close(fd);
        fd = -1;
        if (remainingMs() == 0)
            return Forwarded::NoInstance;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On this side the credentials are those of the process that called listen, so no arguments go
    // to a socket another user set up.
    if (!sameUser(fd)) {
        ::close(fd);
        return Forwarded::NoInstance;
    }
    size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error return; the default SIGPIPE would
        // end the process. A send may also take only part of the data, so the loop continues from
        // `sent`.
        ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return Forwarded::Refused;
        }
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // The shutdown above lets the holder's recv return 0. Without it the holder would keep waiting
    // and close the connection at its time limit with no "ok".
    std::string answer;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, remainingMs());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[16];
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
        // The expected answer has 3 bytes and may arrive in pieces; anything beyond 8 can't match,
        // so reading stops.
        if (answer.size() > 8)
            break;
    }
    ::close(fd);
    return answer == "ok\n" ? Forwarded::Accepted : Forwarded::Refused;
}

} // namespace ovra
