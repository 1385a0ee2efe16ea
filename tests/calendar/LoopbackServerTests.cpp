#include "calendar/auth/AuthError.h"
#include "calendar/auth/LoopbackServer.h"
#include "calendar/auth/Pkce.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Sends raw bytes to 127.0.0.1:port from another thread (optionally in two pieces) and reads the
// whole answer.
std::future<std::string> rawRequest(uint16_t port, std::string first, std::string second = {})
{
    // The copies matter because the lambda outlives this function's parameters. The async policy
    // starts the request at once; a deferred one would begin only at get().
    return std::async(std::launch::async, [=] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            // Tests compare with this text to prove that the listener has closed.
            return std::string("connect failed");
        }
        ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
        if (!second.empty()) {
            // The pause makes it likely that the receiver reads the first piece by itself.
            std::this_thread::sleep_for(50ms);
            ::send(fd, second.data(), second.size(), MSG_NOSIGNAL);
        }
        std::string reply;
        char buf[4096];
        ssize_t n;
        // Reading ends when the receiver closes or the read fails, so the future becomes ready
        // only once the connection is over, not when the page has arrived.
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, size_t(n));
        ::close(fd);
        return reply;
    });
}

// The caller owns the descriptor and closes it; -1 means that the connection failed.
int connectTo(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Holds a connection open, sending the pieces one by one at the interval; the time until the
// receiver closes it (or the limit, when it doesn't).
std::chrono::milliseconds heldUntilClosed(uint16_t port, std::vector<std::string> pieces, std::chrono::milliseconds interval,
                                          std::chrono::milliseconds limit)
{
    auto started = std::chrono::steady_clock::now();
    int fd = connectTo(port);
    // A failed connection counts as held for zero time, which fails the callers' lower bounds.
    if (fd < 0)
        return {};
    // The whole interval goes into the microseconds field, so it must stay below one second: 100
    // ms gives {0, 100000}.
    timeval tick{0, int(std::chrono::microseconds(interval).count())};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    size_t next = 0;
    auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started); };
    while (elapsed() < limit) {
        // One piece goes out per round, and the receive time-out below sets the pace. When the
        // pieces run out, the loop goes on listening for the close.
        if (next < pieces.size()) {
            ::send(fd, pieces[next].data(), pieces[next].size(), MSG_NOSIGNAL);
            ++next;
        }
        char buf[256];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // EAGAIN means that the interval passed with the connection still open. A result of 0, or
        // another error such as a reset, means that the receiver ended it.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            break;
    }
    ::close(fd);
    return elapsed();
}

// The CPU time a process used so far (user and system), from /proc.
std::chrono::milliseconds cpuTimeOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or parentheses, so
    // counting starts after the last one. The first field there is number 3; 14 and 15 are user
    // and system time.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stoll(field);
    // Ticks become milliseconds: at 100 ticks a second, 20 ticks are 200 ms.
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// The target goes in as it is, so callers write their own percent escapes.
std::string get(const std::string& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

// What a wait ended with. The done flag is set last, after either the code or the error, so a test
// that sees it can read the other two.
struct Waiting {
    bool done = false;
    std::optional<std::string> code;
    std::exception_ptr error;
    std::string errorText() const
    {
        // An exception_ptr can't be looked into directly; throwing it again is the way to its
        // message.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

// Members are built before the constructor's body and destroyed after the destructor's, so the
// main loop is set and cleared while the loop object exists.
class LoopbackReceiver : public ::testing::Test {
protected:
    LoopbackReceiver() { MainLoop::setMain(&loop); }
    ~LoopbackReceiver() override { MainLoop::setMain(nullptr); }

    // Runs waitForCode as a coroutine and stores how it ended. Catching everything lets tests look
    // at time-outs and cancellations as plain values.
    void wait()
    {
        spawn([this]() -> Task<void> {
            try {
                outcome.code = co_await server.waitForCode();
            } catch (...) {
                outcome.error = std::current_exception();
            }
            outcome.done = true;
        });
    }
    std::string send(const std::string& first, const std::string& second = {})
    {
        auto reply = rawRequest(server.port(), first, second);
        // The loop keeps turning while the client thread works. The zero wait only asks whether
        // the reply is ready, so it doesn't hold the loop up.
        loop.runUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }, 1s);
        return reply.get();
    }

    // Declared before the server, so it is destroyed after it.
    VirtualLoop loop;
    LoopbackServer server{"expected-state"};
    Waiting outcome;
};

// The reply must have its blank line; the 4 steps over those two line ends.
std::string bodyOf(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

} // namespace

TEST_F(LoopbackReceiver, StartsOnTheLoopbackAddressAndAnAnyFreePort)
{
    std::string uri = server.start();
    // The port isn't known beforehand, so the test checks that the URI and port() agree. The URI
    // ends at the port, without a slash.
    EXPECT_EQ(uri, "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_GT(server.port(), 0);
}

TEST_F(LoopbackReceiver, TheMatchingRedirectGivesTheCodeAndTheClosingPage)
{
    server.start();
    wait();
    // The code carries an escaped slash, so 4%2F0Ab-x must come out as 4/0Ab-x. The extra scope
    // parameter must not get in the way.
    std::string reply = send(get("/?code=4%2F0Ab-x&state=expected-state&scope=a%20b"));
    loop.runUntil([&] { return outcome.done; }, 1s);
    ASSERT_TRUE(outcome.code) << outcome.errorText();
    EXPECT_EQ(*outcome.code, "4/0Ab-x");
    // rfind with position 0 tries only the very start, so a result of 0 means "begins with".
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(bodyOf(reply).find("<p>You can close this tab and go back to Ovra.</p><script>window.close()</script>"),
              std::string::npos);
}

TEST_F(LoopbackReceiver, RequestsThatDoNotCarryTheStateAreAnsweredNotFoundAndTheWaitGoesOn)
{
    server.start();
    wait();
    struct Case {
        const char* what;
        std::string request;
    };
    // An error needs the matching state as much as a code does, or a stray request could end the
    // sign-in. In the broken escape, %2 lacks its second hex digit.
    const Case cases[] = {
        {"wrong state", get("/?code=abc&state=other")},
        {"no state", get("/?code=abc")},
        {"site icon", get("/favicon.ico")},
        {"error without state", get("/?error=access_denied")},
        {"error with a wrong state", get("/?error=access_denied&state=other")},
        {"state without a value", get("/?code=abc&state")},
        {"broken escape", get("/?code=abc&state=expected%2")},
        {"not http", "hello\r\n\r\n"},
    };
    for (auto& c : cases) {
        std::string reply = send(c.request);
        EXPECT_EQ(reply.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << c.what << ": " << reply;
        // Lets an outcome that was wrongly handed over reach the coroutine. Without this turn of
        // the loop, done could be false merely because nothing had run yet.
        loop.runUntilIdle();
        EXPECT_FALSE(outcome.done) << c.what;
    }
    // Still listening for the real redirect.
    send(get("/?state=expected-state&code=late"));
    loop.runUntil([&] { return outcome.done; }, 1s);
    ASSERT_TRUE(outcome.code);
    // This redirect named the state before the code, so the order of the parameters doesn't
    // matter.
    EXPECT_EQ(*outcome.code, "late");
}

TEST_F(LoopbackReceiver, AnErrorRedirectWithTheStateEndsTheWaitAndShowsTheErrorAsText)
{
    server.start();
    wait();
    // The decoded error holds the characters that mean something in HTML. The exception must carry
    // them as they are, while the page must show them escaped: %3Cb%3E becomes <b> in the message
    // and &lt;b&gt; in the body.
    std::string reply = send(get("/?error=%3Cb%3Edenied%3C%2Fb%3E%20%26%20%22it%27s%22&state=expected-state"));
    loop.runUntil([&] { return outcome.done; }, 1s);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.errorText(), "Sign-in failed: <b>denied</b> & \"it's\"");
    // A refused sign-in is still answered with 200, because the page itself was delivered.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(bodyOf(reply).find("<p>Sign-in failed: &lt;b&gt;denied&lt;/b&gt; &amp; &quot;it&#39;s&quot;</p>"),
              std::string::npos)
        << reply;
}

TEST_F(LoopbackReceiver, ReadsARequestWhoseHeadersArriveInPieces)
{
    server.start();
    wait();
    std::string request = get("/?code=split&state=expected-state");
    // The first 20 characters end in "&sta", so the break falls inside the name of the state
    // parameter and neither piece can be read alone.
    std::string reply = send(request.substr(0, 20), request.substr(20));
    loop.runUntil([&] { return outcome.done; }, 1s);
    ASSERT_TRUE(outcome.code);
    EXPECT_EQ(*outcome.code, "split");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(LoopbackReceiver, ARedirectBeforeTheWaitIsHandedOverWhenTheWaitBegins)
{
    server.start();
    send(get("/?code=early&state=expected-state"));
    // Whatever the redirect queued has run before anyone waits, so the server itself must keep the
    // code until it is asked for.
    loop.runUntilIdle();
    wait();
    loop.runUntilIdle();
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.code.value_or(""), "early");
}

TEST_F(LoopbackReceiver, OnlyTheFirstOutcomeCountsAndTheListenerCloses)
{
    server.start();
    wait();
    send(get("/?code=first&state=expected-state"));
    loop.runUntil([&] { return outcome.done; }, 1s);
    // Stopping after the code was delivered must not turn the outcome into a cancellation.
    server.stop();
    loop.runUntilIdle();
    EXPECT_EQ(outcome.code.value_or(""), "first");
    // No one listens any more.
    EXPECT_EQ(rawRequest(server.port(), get("/?code=second&state=expected-state")).get(), "connect failed");
}

TEST_F(LoopbackReceiver, StopEndsTheWaitWithACancellation)
{
    server.start();
    wait();
    // stop is called away from the loop's thread. The loop runs only after the join, which gives
    // the waiting coroutine its turn to see the cancellation.
    std::thread([this] { server.stop(); }).join();
    loop.runUntilIdle();
    ASSERT_TRUE(outcome.done);
    EXPECT_TRUE(isCancellation(outcome.error));
}

TEST_F(LoopbackReceiver, TheWaitTimesOutAfterFiveMinutes)
{
    server.start();
    loop.advance(100s);  // time before the wait doesn't count
    wait();
    // This is 399 s after the start but 299 s into the wait, so a limit counted from the start
    // would already have ended it. One more second makes the full 300.
    loop.advance(299s);
    EXPECT_FALSE(outcome.done);
    loop.advance(1s);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.errorText(), "Sign-in timed out.");
}

TEST_F(LoopbackReceiver, APortInUseFailsTheStart)
{
    server.start();
    // The second server asks for the very port that the first one holds, instead of leaving the
    // choice open.
    LoopbackServer second("x", server.port());
    EXPECT_THROW(second.start(), std::system_error);
}

TEST_F(LoopbackReceiver, ALateRedirectIsToldTheSignInAlreadyFinished)
{
    server.start();
    wait();
    // Both arrive before the loop takes the outcome; only the first one's code counts.
    std::string first = rawRequest(server.port(), get("/?code=first&state=expected-state")).get();
    // get() blocks this thread without turning the loop, so the first outcome stays untaken and
    // the listener stays open for this second request.
    std::string late = rawRequest(server.port(), get("/?code=second&state=expected-state")).get();
    EXPECT_NE(bodyOf(first).find("You can close this tab and go back to Ovra."), std::string::npos) << first;
    EXPECT_EQ(late.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << late;
    EXPECT_NE(bodyOf(late).find("The sign-in has already finished. You can close this tab."), std::string::npos) << late;
    loop.runUntil([&] { return outcome.done; }, 1s);
    EXPECT_EQ(outcome.code.value_or(""), "first");
    // The outcome is taken: everything is closed.
    EXPECT_EQ(rawRequest(server.port(), get("/?code=third&state=expected-state")).get(), "connect failed");
}

TEST_F(LoopbackReceiver, ARequestWithBareLineFeedsIsRead)
{
    // The request below ends its lines without carriage returns, so its head ends at two line
    // feeds in a row.
    server.start();
    wait();
    std::string reply = send("GET /?code=lf&state=expected-state HTTP/1.1\nHost: 127.0.0.1\n\n");
    loop.runUntil([&] { return outcome.done; }, 1s);
    EXPECT_EQ(outcome.code.value_or(""), "lf");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply;
}

TEST(LoopbackReceiverLimits, IdleAndSlowConnectionsAreClosed)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // The 300 ms apply to the whole request. The request below has 84 bytes, so at one byte every
    // 100 ms it would take 8.4 s; a limit that began again with each byte would keep that
    // connection open past the 5 s at which the client gives up.
    LoopbackServer server("expected-state", std::nullopt, {std::chrono::milliseconds(300), 32});
    server.start();
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::chrono::milliseconds interval;
    };
    std::string request = get("/?code=slow&state=expected-state");
    std::vector<std::string> bytes;
    for (char c : request)
        bytes.emplace_back(1, c);
    const Case cases[] = {
        {"sends nothing", {}, 50ms},
        {"stops inside the head", {"GET /?code=x&state=expected-state HTTP/1.1\r\nHost:"}, 50ms},
        {"a byte every 100 ms", bytes, 100ms},
    };
    // The clients run side by side. Each refers to its entry in cases, which was declared earlier
    // and so outlives the futures.
    std::vector<std::future<std::chrono::milliseconds>> held;
    for (const auto& c : cases)
        held.push_back(std::async(std::launch::async, [&] { return heldUntilClosed(server.port(), c.pieces, c.interval, 5s); }));
    for (size_t i = 0; i < held.size(); ++i) {
        auto closedAfter = held[i].get();
        // The lower bound leaves some room under 300 ms for timing. The upper one is far from the
        // client's own 5 s, so a connection that the server never closed fails.
        EXPECT_GE(closedAfter, 250ms) << cases[i].what;
        EXPECT_LT(closedAfter, 2s) << cases[i].what;
    }
    MainLoop::setMain(nullptr);
}

TEST(LoopbackReceiverLimits, ConnectionsWithoutARequestLineAreClosedSoonAndGiveWayToNewOnes)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // 2 s for the whole request, at most 4 connections, and 300 ms for the request line.
    LoopbackServer server("expected-state", std::nullopt, {std::chrono::seconds(2), 4, std::chrono::milliseconds(300)});
    server.start();
    // Silent: closed at the request-line limit. A request line and then nothing: the whole request
    // has the longer limit.
    auto silent = std::async(std::launch::async, [&] { return heldUntilClosed(server.port(), {}, 50ms, 8s); });
    // The complete first line takes this connection past the 300 ms limit, so the close should
    // come near 2 s instead.
    auto lineOnly = std::async(std::launch::async, [&] {
        return heldUntilClosed(server.port(), {"GET /?code=x&state=expected-state HTTP/1.1\r\n"}, 50ms, 8s);
    });
    auto silentFor = silent.get();
    EXPECT_GE(silentFor, 250ms);
    EXPECT_LT(silentFor, 2s);
    auto lineFor = lineOnly.get();
    EXPECT_GE(lineFor, 1800ms);
    EXPECT_LT(lineFor, 4s);

    // Every slot held by idle connections: a new one takes the place of the oldest.
    std::vector<int> heldOpen;
    // Twelve connections are more than the four places, so the receiver is full however it handles
    // the surplus.
    for (int i = 0; i < 12; ++i)
        heldOpen.push_back(connectTo(server.port()));
    // Time for the receiver to take the connections, yet well inside the 300 ms after which it
    // would close silent ones by itself.
    std::this_thread::sleep_for(100ms);
    auto started = std::chrono::steady_clock::now();
    // Nobody waits for the code in this test, and the loop isn't run; the page must be answered
    // all the same.
    auto reply = rawRequest(server.port(), get("/?code=patient&state=expected-state"));
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().rfind("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 250ms) << "it waited for the idle ones to time out";
    for (int fd : heldOpen)
        ::close(fd);
    MainLoop::setMain(nullptr);
}

// Any local process can find the port: 200 clients that connect, send nothing and connect again
// when closed don't keep the browser's redirect out.
TEST(LoopbackReceiverLimits, TheRedirectIsAnsweredWithinASecondUnderASiegeOfIdleClients)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    LoopbackServer server("expected-state");
    server.start();
    // Shared by the test thread and the siege thread, hence atomic.
    std::atomic<bool> besieging{true};
    std::atomic<int> reconnects{0};
    std::thread siege([&] {
        std::vector<int> fds(200, -1);
        // Replaces the descriptor in place; -1 means that there is none to close yet. The socket
        // doesn't block, so connect returns before the connection stands and one slow client can't
        // hold up the other 199.
        auto reconnect = [&](int& fd) {
            if (fd >= 0)
                ::close(fd);
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(server.port());
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            // The first 200 connections count too, so a total above 200 proves that some were
            // closed and came back.
            ++reconnects;
        };
        for (int& fd : fds)
            reconnect(fd);
        std::vector<pollfd> polled(fds.size());
        // poll waits at most 20 ms, so the thread soon notices when the siege is over.
        while (besieging) {
            for (size_t i = 0; i < fds.size(); ++i)
                polled[i] = {fds[i], POLLIN, 0};
            ::poll(polled.data(), polled.size(), 20);
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!polled[i].revents)
                    continue;
                char buf[256];
                ssize_t n = ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT);
                // EAGAIN leaves the connection alone; an end of stream, another error or a hang-up
                // makes the client connect again.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || (polled[i].revents & (POLLHUP | POLLERR)))
                    reconnect(fds[i]);
            }
        }
        for (int fd : fds)
            ::close(fd);
    });
    // Past the first round of request-line time-outs, so the clients are reconnecting.
    std::this_thread::sleep_for(2500ms);
    std::optional<std::string> code;
    spawn([&]() -> Task<void> { code = co_await server.waitForCode(); });
    auto started = std::chrono::steady_clock::now();
    auto reply = rawRequest(server.port(), get("/?code=through&state=expected-state"));
    // Bounded, so that a request without an answer becomes a failed test and not one that hangs.
    bool answered = reply.wait_for(5s) == std::future_status::ready;
    auto took = std::chrono::steady_clock::now() - started;
    // The siege ends before the first ASSERT, because a failed ASSERT returns at once and
    // destroying a thread that wasn't joined ends the process.
    besieging = false;
    siege.join();
    ASSERT_TRUE(answered) << "no answer within 5 s";
    EXPECT_EQ(reply.get().rfind("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_LT(took, 1s);
    RecordProperty("answeredAfterMs", int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_GT(reconnects.load(), 200) << "the idle clients were never closed";
    RecordProperty("reconnects", reconnects.load());
    loop.runUntil([&] { return code.has_value(); }, 1s);
    EXPECT_EQ(code, "through");
    MainLoop::setMain(nullptr);
}

TEST(LoopbackReceiverLimits, RunningOutOfDescriptorsDoesNotSpin)
{
    // The receiver runs in a child with few descriptors; this process floods it with held
    // connections, so that accepting fails with EMFILE, and watches its CPU time.
    int ports[2];
    // The child chooses its port only after the fork, so it reports the number through this pipe.
    ASSERT_EQ(::pipe(ports), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ports[0]);
        // Soft and hard limit alike. Standard streams, the pipe and the listener use up part of
        // the 48.
        rlimit few{48, 48};
        ::setrlimit(RLIMIT_NOFILE, &few);
        VirtualLoop loop;
        MainLoop::setMain(&loop);
        // Descriptors must be what runs out: 1000 connections are far more than 48 descriptors
        // allow, and 60 s keeps time-outs from freeing any during the measurement.
        LoopbackServer server("expected-state", std::nullopt, {std::chrono::seconds(60), 1000});
        server.start();
        uint16_t port = server.port();
        [[maybe_unused]] auto written = ::write(ports[1], &port, sizeof port);
        // The child must not return into the test framework; it stays here until the parent kills
        // it.
        for (;;)
            ::pause();  // the receiver's own thread does the work
    }
    ::close(ports[1]);
    uint16_t port = 0;
    // The parent has closed its own writing end, so a child that died early gives 0 here and not
    // an endless wait.
    ASSERT_EQ(::read(ports[0], &port, sizeof port), ssize_t(sizeof port));
    ::close(ports[0]);
    std::vector<int> held;
    // 48 descriptors in the child, the kernel's queue of 64 behind them: connecting doesn't block.
    for (int i = 0; i < 90; ++i)
        held.push_back(connectTo(port));
    // Lets the child run into the limit first, so that the second measured below holds nothing but
    // the starved state.
    std::this_thread::sleep_for(300ms);
    auto before = cpuTimeOf(child);
    std::this_thread::sleep_for(1s);
    // A loop that retried accept without a pause would use close to 1000 ms of that second.
    auto used = cpuTimeOf(child) - before;
    EXPECT_LT(used, 200ms) << "the receiver spins while descriptors are out";
    // Once they are given back, a request gets through.
    for (int fd : held)
        ::close(fd);
    std::string reply;
    if (int fd = connectTo(port); fd >= 0) {
        // The child may fail to answer at all, so this client gives up after 5 s without data.
        // rawRequest has no such limit, which is why it isn't used here.
        timeval patience{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        std::string request = get("/?code=after&state=expected-state");
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, size_t(n));
        ::close(fd);
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(LoopbackPage, ContentLengthCountsBytes)
{
    // The last message needs more bytes than characters: "zurückgewiesen" has 14 letters but takes
    // 15 bytes in UTF-8. A length counted in characters would cut the page short.
    for (std::string message : {"", "plain", "Sign-in failed: zurückgewiesen — 拒否"}) {
        std::string reply = LoopbackServer::response("200 OK", message);
        std::string page = bodyOf(reply);
        EXPECT_NE(reply.find("Content-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos)
            << message;
        EXPECT_EQ(page.rfind("<html><body style=", 0), 0u);
        EXPECT_NE(page.find("<h2>Ovra</h2><p>" + message + "</p>"), std::string::npos);
    }
}

TEST(Pkce, S256ChallengeOfTheRfc7636Example)
{
    // S256 is the SHA-256 of the verifier's text in base64url without padding. This pair comes
    // from the standard, so it checks the hash and the alphabet independently of make().
    EXPECT_EQ(Pkce::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshValuesHaveTheirLengthsAndAlphabet)
{
    Pkce a = Pkce::make(), b = Pkce::make();
    // In base64url without padding, 32 bytes take 43 characters and 16 bytes take 22. 43 is also
    // the shortest verifier that RFC 7636 allows.
    EXPECT_EQ(a.verifier.size(), 43u);
    EXPECT_EQ(a.challenge.size(), 43u);
    EXPECT_EQ(a.state.size(), 22u);
    EXPECT_EQ(a.challenge, Pkce::challengeFor(a.verifier));
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_NE(a.state, b.state);
    // isalnum isn't defined for negative values, hence the cast. The padding sign = would fail
    // here too.
    for (char c : a.verifier + a.challenge + a.state)
        EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
}
