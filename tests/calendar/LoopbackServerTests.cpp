#include "calendar/auth/AuthError.h"
#include "calendar/auth/LoopbackServer.h"
#include "calendar/auth/Pkce.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Sends raw bytes to 127.0.0.1:port from another thread (optionally in two pieces) and reads the
// whole answer.
std::future<std::string> rawRequest(uint16_t port, std::string first, std::string second = {})
{
    return std::async(std::launch::async, [=] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return std::string("connect failed");
        }
        ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
        if (!second.empty()) {
            std::this_thread::sleep_for(50ms);
            ::send(fd, second.data(), second.size(), MSG_NOSIGNAL);
        }
        std::string reply;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, size_t(n));
        ::close(fd);
        return reply;
    });
}

std::string get(const std::string& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

struct Waiting {
    bool done = false;
    std::optional<std::string> code;
    std::exception_ptr error;
    std::string errorText() const
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

class LoopbackReceiver : public ::testing::Test {
protected:
    LoopbackReceiver() { MainLoop::setMain(&loop); }
    ~LoopbackReceiver() override { MainLoop::setMain(nullptr); }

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
        loop.runUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }, 1s);
        return reply.get();
    }

    VirtualLoop loop;
    LoopbackServer server{"expected-state"};
    Waiting outcome;
};

std::string bodyOf(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

} // namespace

TEST_F(LoopbackReceiver, StartsOnTheLoopbackAddressAndAnAnyFreePort)
{
    std::string uri = server.start();
    EXPECT_EQ(uri, "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_GT(server.port(), 0);
}

TEST_F(LoopbackReceiver, TheMatchingRedirectGivesTheCodeAndTheClosingPage)
{
    server.start();
    wait();
    std::string reply = send(get("/?code=4%2F0Ab-x&state=expected-state&scope=a%20b"));
    loop.runUntil([&] { return outcome.done; }, 1s);
    ASSERT_TRUE(outcome.code) << outcome.errorText();
    EXPECT_EQ(*outcome.code, "4/0Ab-x");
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
        loop.runUntilIdle();
        EXPECT_FALSE(outcome.done) << c.what;
    }
    // Still listening for the real redirect.
    send(get("/?state=expected-state&code=late"));
    loop.runUntil([&] { return outcome.done; }, 1s);
    ASSERT_TRUE(outcome.code);
    EXPECT_EQ(*outcome.code, "late");
}

TEST_F(LoopbackReceiver, AnErrorRedirectWithTheStateEndsTheWaitAndShowsTheErrorAsText)
{
    server.start();
    wait();
    std::string reply = send(get("/?error=%3Cb%3Edenied%3C%2Fb%3E%20%26%20%22it%27s%22&state=expected-state"));
    loop.runUntil([&] { return outcome.done; }, 1s);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.errorText(), "Sign-in failed: <b>denied</b> & \"it's\"");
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
    loop.advance(299s);
    EXPECT_FALSE(outcome.done);
    loop.advance(1s);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.errorText(), "Sign-in timed out.");
}

TEST_F(LoopbackReceiver, APortInUseFailsTheStart)
{
    server.start();
    LoopbackServer second("x", server.port());
    EXPECT_THROW(second.start(), std::system_error);
}

TEST(LoopbackPage, ContentLengthCountsBytes)
{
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
    EXPECT_EQ(Pkce::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshValuesHaveTheirLengthsAndAlphabet)
{
    Pkce a = Pkce::make(), b = Pkce::make();
    EXPECT_EQ(a.verifier.size(), 43u);
    EXPECT_EQ(a.challenge.size(), 43u);
    EXPECT_EQ(a.state.size(), 22u);
    EXPECT_EQ(a.challenge, Pkce::challengeFor(a.verifier));
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_NE(a.state, b.state);
    for (char c : a.verifier + a.challenge + a.state)
        EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
}
