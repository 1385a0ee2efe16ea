/*
 * Drives the loopback server with hand-written bytes over real sockets, so that malformed requests
 * and exact replies can be tested. Most tests send one string through a shared helper and compare
 * the start or end of what comes back, then look at what the server recorded. Others measure time,
 * threads and descriptors around a server's life, which is why their servers sit in an inner
 * block: leaving it runs the destructor before the final checks.
 */
#include "platform/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ovra;

namespace {

// Writes raw bytes to the server and reads until it closes the connection.
std::string rawExchange(int port, const std::string& bytes)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // Returned as if it were a reply, so the caller's comparison fails and prints this text.
        return "connect failed";
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    // Collects until the server closes or an error ends the loop, so several replies on one
    // connection arrive joined. The sending side was shut beforehand to mark the end of input;
    // otherwise a connection kept open for further requests could leave this loop waiting.
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, size_t(n));
    ::close(fd);
    return reply;
}

TEST(LoopbackHttpServerTest, ParsesWhatClientsSend)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string status;  // start of the reply
        std::vector<std::string> bodies;  // of the recorded requests
    };
    // In the chunked case the sizes 3 and 4 join abc and defg into one body, and the extension
    // after the semicolon is ignored. The oversized cases aim at the arithmetic: 3 read bytes plus
    // 2^64 - 1 would wrap to 2 in 64 bits, and hexadecimal 10000000000000001 would wrap to 1, just
    // the length of the data that follows. In the body limit case, 2 and 3ffffff add up to
    // 67108865 bytes.
    std::vector<Case> cases = {
        {"content length", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 200", {"hello"}},
        {"chunked", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4;ext=1\r\ndefg\r\n0\r\n\r\n",
         "HTTP/1.1 200", {"abcdefg"}},
        {"two on one connection",
         "GET /a HTTP/1.1\r\n\r\nPOST /a HTTP/1.1\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi", "HTTP/1.1 200",
         {"", "hi"}},
        {"garbage request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400", {}},
        {"header without a colon", "GET /a HTTP/1.1\r\nNoColon\r\n\r\n", "HTTP/1.1 400", {}},
        {"bad content length", "POST /a HTTP/1.1\r\nContent-Length: lots\r\n\r\n", "HTTP/1.1 400", {}},
        {"head too long", "GET /a HTTP/1.1\r\nX: " + std::string(70000, 'a'), "HTTP/1.1 400", {}},
        {"bare line feeds", "POST /a HTTP/1.1\nContent-Length: 2\n\nhi", "HTTP/1.1 200", {"hi"}},
        {"chunked with bare line feeds", "POST /a HTTP/1.1\nTransfer-Encoding: chunked\n\n2\nab\n0\n\n", "HTTP/1.1 200",
         {"ab"}},
        // Sizes that would wrap around when added to what was read.
        {"chunk size of 2^64 - 1",
         "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nffffffffffffffff\r\nx\r\n0\r\n\r\n",
         "HTTP/1.1 400", {}},
        {"chunk size past 2^64", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000001\r\nx\r\n",
         "HTTP/1.1 400", {}},
        {"chunks past the body limit together",
         "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n3ffffff\r\nx\r\n", "HTTP/1.1 400", {}},
        {"content length of 2^64", "POST /a HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n", "HTTP/1.1 400", {}},
        {"chunk size that isn't hexadecimal", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         "HTTP/1.1 400", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps the recorded requests apart.
        LoopbackHttpServer server;
        server.route("GET", "/a", LoopbackHttpServer::text(200, "got"));
        server.route("POST", "/a", LoopbackHttpServer::text(200, "got"));
        std::string reply = rawExchange(server.port(), c.bytes);
        // Only the start is compared. With two requests on one connection this covers the first
        // reply, and the recorded bodies prove that the second request was read too.
        EXPECT_EQ(reply.substr(0, c.status.size()), c.status) << reply;
        std::vector<std::string> bodies;
        for (const auto& request : server.requests())
            bodies.push_back(request.body);
        // For the refused requests the expected list is empty: a request answered with 400 must
        // not be recorded.
        EXPECT_EQ(bodies, c.bodies);
    }
}

TEST(LoopbackHttpServerTest, HandlerFailureIsA500AndHeadHasNoBody)
{
    LoopbackHttpServer server([](const ServedRequest& request) -> LoopbackHttpServer::Reply {
        if (request.path == "/throw")
            throw std::runtime_error("no such fixture");
        return {LoopbackHttpServer::text(200, "body"), {}};
    });
    std::string thrown = rawExchange(server.port(), "GET /throw HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(thrown.substr(0, 12), "HTTP/1.1 500") << thrown;
    EXPECT_NE(thrown.find("no such fixture"), std::string::npos);
    std::string head = rawExchange(server.port(), "HEAD /x HTTP/1.1\r\nConnection: close\r\n\r\n");
    // The length is that of the four letters in body, although HEAD sends none of them; the reply
    // must end with the blank line after the headers.
    EXPECT_NE(head.find("Content-Length: 4\r\n"), std::string::npos) << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
}

TEST(LoopbackHttpServerTest, UnroutedRequestsGetA404SayingSo)
{
    LoopbackHttpServer server;
    server.route("GET", "/known", LoopbackHttpServer::text(200, "known"));
    std::string reply = rawExchange(server.port(), "POST /known?x=1 HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 404") << reply;
    // The path exists for GET, yet a route matches on method and path together. The message names
    // the path without its query.
    EXPECT_TRUE(reply.ends_with("No route for POST /known\n")) << reply;
    EXPECT_EQ(server.requestCount(), 1u) << "unrouted requests are recorded too";
}

TEST(LoopbackHttpServerTest, StoppingCutsADelayedReplyShort)
{
    auto started = std::chrono::steady_clock::now();
    {
        LoopbackHttpServer server;
        server.route("GET", "/slow", LoopbackHttpServer::text(200, "late"), std::chrono::seconds(60));
        // Uses its own socket because the shared helper would block until the delayed reply
        // arrived.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(server.port()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::string request = "GET /slow HTTP/1.1\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // Makes sure the request has reached the server before it is stopped; without this the
        // server could end with no reply pending and the test would prove nothing.
        ASSERT_TRUE(server.waitForRequests(1));
        ::close(fd);
    }
    // The time includes the server's destructor. Waiting out the delay would take 60 seconds, so
    // 10 leaves ample room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Listing /proc/self/fd opens a descriptor of its own, which is counted on each call and so
// cancels out when two counts are compared.
size_t entriesIn(const char* folder)
{
    size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

TEST(LoopbackHttpServerTest, ConnectionsLeaveNoDescriptorOrThreadBehind)
{
    size_t fds = entriesIn("/proc/self/fd"), threads = entriesIn("/proc/self/task");
    {
        LoopbackHttpServer server;
        server.route("GET", "/a", LoopbackHttpServer::text(200, "got"));
        // Taken once the server is up, so its own standing threads are part of the baseline that
        // the connections are measured against.
        size_t running = entriesIn("/proc/self/task");
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(rawExchange(server.port(), "GET /a HTTP/1.1\r\n\r\n").substr(0, 12), "HTTP/1.1 200") << i;
        // Closed connections and finished answers are let go while the server runs, not at its end.
        for (int i = 0; i < 100 && (entriesIn("/proc/self/fd") > fds + 4 || entriesIn("/proc/self/task") > running + 1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_LE(entriesIn("/proc/self/fd"), fds + 4);  // listener, wake pipe, at most one in closing
        EXPECT_LE(entriesIn("/proc/self/task"), running + 1);
    }
    // After the destructor the counts must match exactly, with no slack and no polling: stopping
    // has to release everything before it returns.
    EXPECT_EQ(entriesIn("/proc/self/fd"), fds);
    EXPECT_EQ(entriesIn("/proc/self/task"), threads);
}

TEST(LoopbackHttpServerTest, ListensOnLoopbackOnly)
{
    LoopbackHttpServer server;
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(server.url("/x?y=1"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x?y=1");
    // A path without a leading slash gets one.
    EXPECT_EQ(server.url("x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
}

TEST(PercentDecodeTest, DecodesEscapesAndKeepsBrokenOnes)
{
    struct Case {
        std::string in;
        bool plus;
        std::string out;
    };
    // The flag decides whether a plus sign means a space. An escaped plus stays a plus even then,
    // so decoding must not run the replacement over its own output. Cut-off or non-hexadecimal
    // escapes pass through unchanged.
    for (const Case& c : std::vector<Case>{{"a%40b", false, "a@b"},
                                           {"a+b", false, "a+b"},
                                           {"a+b", true, "a b"},
                                           {"%E2%9C%93", false, "\xE2\x9C\x93"},
                                           {"50%", false, "50%"},
                                           {"%4", false, "%4"},
                                           {"%zz", false, "%zz"},
                                           {"%2b", true, "+"}}) {
        EXPECT_EQ(percentDecode(c.in, c.plus), c.out) << c.in;
    }
}

} // namespace
