/*
 * Tests that one holder per folder owns the lock and the socket, and that later starts hand it
 * their arguments over that socket. The holder's side runs on a virtual loop driven by the test's
 * thread, while a blocking peer runs on a second thread and reports its end by posting to that
 * loop. Some peers use the class's own forward, others raw sockets, which can also send too much,
 * half a line or nothing. A holder claims its folder before it listens.
 */
#include "app/SingleInstance.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

struct Folder {
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovra-instance-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

// Sends raw bytes as a peer would, closes its side and returns what came back.
std::string sendRaw(const std::string& socketPath, const std::string& bytes)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return "no connection";
    }
    // One send may take only part of the bytes. If the holder has already closed the connection,
    // MSG_NOSIGNAL turns that into an error that ends the loop, where a SIGPIPE would end the
    // whole test program.
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    ::shutdown(fd, SHUT_WR);
    // The write side is shut by now, which tells the holder that the message is complete. Reading
    // goes on until the holder closes the connection.
    std::string answer;
    char buffer[64];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, n);
    ::close(fd);
    return answer;
}

// The holder on a virtual loop, and what it received.
struct Holder {
    explicit Holder(const std::string& folder) : instance(folder)
    {
        EXPECT_TRUE(instance.claim());
        instance.listen(loop, [this](std::vector<std::string> arguments) { received.push_back(std::move(arguments)); });
    }
    // Runs the blocking peer on a thread while the loop serves it.
    template <class F>
    auto serve(F peer)
    {
        // The peer blocks until the holder answers, and the holder answers only from this loop, so
        // on one thread they would wait on each other. finished is set and read on the loop's
        // thread, and join comes before result is read, so neither needs a lock.
        decltype(peer()) result{};
        bool finished = false;
        std::thread thread([&] {
            result = peer();
            loop.post([&] { finished = true; });
        });
        loop.runUntil([&] { return finished; }, 1h, 10s);
        thread.join();
        return result;
    }
    VirtualLoop loop;
    SingleInstance instance;
    std::vector<std::vector<std::string>> received;
};

// Connects without sending anything (or only the start of a message) and keeps the connection.
int connectIdle(const std::string& socketPath, const std::string& bytes = {})
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    if (!bytes.empty())
        [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return fd;
}

// The holder closed the connection (and sent nothing on it).
bool closedByHolder(int fd)
{
    char c;
    // recv gives 0 at the end of the stream, -1 while the connection is open with nothing to read,
    // and 1 if a byte came. Asking again after the end gives 0 again.
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}


} // namespace

TEST(SingleInstance, OnlyOneHolderPerFolderAndTheLockGoesWithIt)
{
    Folder folder;
    auto first = std::make_unique<SingleInstance>(folder.path);
    SingleInstance second(folder.path);
    EXPECT_TRUE(first->claim());
    // Both objects live in one process, so the lock has to hold between objects and not just
    // between processes.
    EXPECT_FALSE(second.claim());
    EXPECT_EQ(second.forward({"x"}, 100ms), SingleInstance::Forwarded::NoInstance);  // holder isn't listening
    first.reset();
    EXPECT_TRUE(second.claim());
}

TEST(SingleInstance, ALaterStartHandsOverItsArgumentsAndGetsOk)
{
    Folder folder;
    Holder holder(folder.path);
    SingleInstance later(folder.path);
    ASSERT_FALSE(later.claim());
    std::vector<std::string> arguments{"ovra://theme?d=abc", "/home/me/Dawn theme.ovratheme"};
    auto outcome = holder.serve([&] { return later.forward(arguments); });
    EXPECT_EQ(outcome, SingleInstance::Forwarded::Accepted);
    ASSERT_EQ(holder.received.size(), 1u);
    EXPECT_EQ(holder.received[0], arguments);
}

TEST(SingleInstance, ALeftoverSocketFileDoesNotStopANewHolder)
{
    Folder folder;
    { Holder crashed(folder.path); }  // the destructor removes it; a crash wouldn't
    ::close(::open((folder.path + "/instance.sock").c_str(), O_CREAT | O_WRONLY, 0600));
    // bind fails on a name that already exists, so the holder has to clear the leftover before it
    // can listen.
    Holder holder(folder.path);
    SingleInstance later(folder.path);
    EXPECT_EQ(holder.serve([&] { return later.forward({"/a"}); }), SingleInstance::Forwarded::Accepted);
}

TEST(SingleInstance, MessagesOverTheLimitsAreRefusedWithoutOk)
{
    Folder folder;
    Holder holder(folder.path);
    std::string longest(SingleInstance::maxLineBytes, 'a');
    std::string many;
    for (size_t i = 0; i < SingleInstance::maxArguments; ++i)
        many += "/f" + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    std::vector<Case> cases{
        {"a line at the limit", longest + "\n", true},
        {"a line one byte over", longest + "a\n", false},
        {"the last line without its break", "/a\n/b", true},
        {"as many lines as allowed", many, true},
        {"one line more", many + "/g\n", false},
        {"a flood without line breaks", std::string(SingleInstance::maxArguments * SingleInstance::maxLineBytes * 2, 'b'), false},
    };
    for (auto& c : cases) {
        holder.received.clear();
        auto answer = holder.serve([&] { return sendRaw(holder.instance.socketPath(), c.bytes); });
        EXPECT_EQ(answer == "ok\n", c.accepted) << c.what;
        EXPECT_EQ(holder.received.size(), c.accepted ? 1u : 0u) << c.what;
    }
    SingleInstance later(folder.path);
    std::vector<std::string> tooMany(SingleInstance::maxArguments + 1, "/x");
    // Nothing runs the holder's loop during this call, so the refusal comes from forward itself.
    EXPECT_EQ(later.forward(tooMany, 100ms), SingleInstance::Forwarded::Refused);
}

TEST(SingleInstance, APeerOfAnotherUserIsNotHeard)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    Folder folder;
    // The folder and the socket are opened to everyone so that file permissions don't stop the
    // other user, and the refusal has to come from the holder.
    std::filesystem::permissions(folder.path, std::filesystem::perms::all);
    Holder holder(folder.path);
    ::chmod(holder.instance.socketPath().c_str(), 0666);
    auto status = holder.serve([&] {
        pid_t child = ::fork();
        if (child == 0) {
            // The group is changed first, since the process may no longer do so once it has given
            // up root. _exit skips the destructors copied from the parent, one of which would
            // delete the folder in use.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(sendRaw(SingleInstance(folder.path).socketPath(), "/etc/passwd\n") == "ok\n" ? 0 : 1);
        }
        int s = 0;
        ::waitpid(child, &s, 0);
        return WEXITSTATUS(s);
    });
    // 1 means the child got no ok; 0 would mean it was heard, and 3 that it never became the other
    // user.
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(holder.received.empty());
}

TEST(SingleInstance, OnlyLinksAndPathsArePassedOnAndPathsBecomeAbsolute)
{
    std::string here = std::filesystem::current_path().string();
    // The program's own path is dropped although it is absolute, as are options and the empty
    // argument. An argument holding a line break goes too: messages are split at line breaks, so
    // it would arrive as two.
    auto out = SingleInstance::forwardable(
        {"/usr/bin/ovra", "-platform", "--verbose", "ovra://theme?d=x", "Dawn.ovratheme", "/abs/b.ovratheme",
         "file:///c.ovratheme", "line\nbreak", "", "dir/d.ovratheme"});
    EXPECT_EQ(out, (std::vector<std::string>{"ovra://theme?d=x", here + "/Dawn.ovratheme", "/abs/b.ovratheme",
                                             "file:///c.ovratheme", here + "/dir/d.ovratheme"}));
}

TEST(SingleInstance, IdleConnectionsAreCappedAndClosedAfterTwoSeconds)
{
    Folder folder;
    Holder holder(folder.path);
    const size_t idle = 100;
    auto fds = holder.serve([&] {
        std::vector<int> out;
        for (size_t i = 0; i < idle; ++i)
            out.push_back(connectIdle(holder.instance.socketPath(), i == idle - 1 ? "/half a line" : ""));
        return out;
    });
    holder.loop.runUntilIdle();
    ASSERT_EQ(std::count(fds.begin(), fds.end(), -1), 0);
    size_t closed = 0;
    for (size_t i = 0; i < idle; ++i)
        if (closedByHolder(fds[i])) {
            ++closed;
            // With a cap of 10, say, connections 0 to 89 would be closed and 90 to 99 kept, the
            // half-sent one among them.
            EXPECT_LT(i, idle - SingleInstance::maxConnections) << "the oldest are closed first";
        }
    EXPECT_EQ(closed, idle - SingleInstance::maxConnections);

    // A real start still gets through, and then every idle connection goes.
    SingleInstance later(folder.path);
    EXPECT_EQ(holder.serve([&] { return later.forward({"/a"}); }), SingleInstance::Forwarded::Accepted);
    bool allClosed = holder.loop.runUntil(
        [&] { return std::all_of(fds.begin(), fds.end(), closedByHolder); }, 1h, 10s);
    EXPECT_TRUE(allClosed);
    // A last line without its break is accepted once the sender has shut its side. Here the
    // connection stays open, so the message never ended.
    ASSERT_EQ(holder.received.size(), 1u) << "a half-sent message is not taken";
    EXPECT_EQ(holder.received[0], std::vector<std::string>{"/a"});
    for (int fd : fds)
        ::close(fd);
}
