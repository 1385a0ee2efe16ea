/*
 * Checks the Qt HTTP client against a loopback server: what goes over the wire, what comes back,
 * and how failures are reported. Most tests set up routes or a handler, call exchange for a
 * finished outcome and then compare it with the requests the server recorded. Time-outs run on the
 * loop's clock, which the tests move by hand, while server delays pass in real time, so a test
 * first waits for the request to arrive and then advances the loop. The fake client is held to
 * some of the same rules, and the last test uses the real Qt loop.
 */
#include "HttpTest.h"
#include "platform/FakeHttpClient.h"
#include "platform/Log.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtHttpClient.h"
#include "platform/QtMainLoop.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;
using ovra::test::HttpTest;

namespace {

TEST_F(HttpTest, RequestsArriveAsSentAndRepliesComeBackWhole)
{
    // Each part of the reply reveals something about the request: the status and X-Seen-Method the
    // method, the body what was received.
    server.setHandler([](const ServedRequest& request) {
        HttpResponse response{request.method == "GET" ? 200 : 201, {{"X-Seen-Method", request.method}, {"X-Trace", "a"}},
                              "echo:" + request.body};
        return LoopbackHttpServer::Reply{response, {}};
    });
    struct Case {
        std::string method;
        std::string target;
        std::string body;
        std::string path;
        std::vector<std::pair<std::string, std::string>> query;
        int status;
    };
    // The first target covers decoding: "%40" becomes "@" in the path, "%3A" a colon and "+" a
    // space in the query, and a name without "=" still counts as a field. The PATCH case shows
    // that a repeated name keeps both values in order, and that UTF-8 bytes pass unchanged.
    std::vector<Case> cases = {
        {"GET", "/calendars/a%40b.example/events?timeMin=2026-01-05T00%3A00%3A00Z&pageToken=p+2&empty", "",
         "/calendars/a@b.example/events", {{"timeMin", "2026-01-05T00:00:00Z"}, {"pageToken", "p 2"}, {"empty", ""}}, 200},
        {"POST", "/token", "grant_type=refresh_token&refresh_token=r1", "/token", {}, 201},
        {"PATCH", "/me/events/7?x=1&x=2", "{\"subject\":\"Stand-up \xE2\x9C\x93\"}", "/me/events/7", {{"x", "1"}, {"x", "2"}}, 201},
        {"DELETE", "/items/9", "", "/items/9", {}, 201},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.method + " " + c.target);
        HttpRequest request{c.method, server.url(c.target),
                            {{"Authorization", "Bearer t0k"}, {"X-Order", "first"}, {"Content-Type", "text/plain"}},
                            c.body};
        Outcome<HttpResponse> outcome = exchange(request);
        ASSERT_TRUE(outcome.ok()) << describe(outcome.error);
        EXPECT_EQ(outcome.value->status, c.status);
        EXPECT_EQ(outcome.value->body, "echo:" + c.body);
        // The reply's fields are looked up here in another case than they were sent in, so the
        // lookup must ignore case.
        EXPECT_EQ(outcome.value->header("x-seen-method"), c.method);
        EXPECT_EQ(outcome.value->header("X-TRACE"), "a");

        // One more request per case, so nothing was sent twice along the way.
        ASSERT_EQ(server.requestCount(), i + 1);
        ServedRequest served = server.requests().back();
        EXPECT_EQ(served.method, c.method);
        EXPECT_EQ(served.path, c.path);
        EXPECT_EQ(served.query, c.query);
        EXPECT_EQ(served.body, c.body);
        EXPECT_EQ(served.header("authorization"), "Bearer t0k");
        EXPECT_EQ(served.header("Content-Type"), "text/plain");
        // The caller's fields keep their order among whatever the transport adds.
        auto position = [&](const std::string& name) {
            // Compares names exactly, so the fields must also arrive spelled as they were sent. A
            // name that isn't found gives the size of the list, a position behind all real ones.
            for (size_t k = 0; k < served.headers.size(); ++k)
                if (served.headers[k].first == name)
                    return k;
            return served.headers.size();
        };
        EXPECT_LT(position("Authorization"), position("X-Order"));
        EXPECT_LT(position("X-Order"), position("Content-Type"));
    }
}

TEST_F(HttpTest, RepeatedHeaderNamesTravelTogether)
{
    server.route("GET", "/", LoopbackHttpServer::text(200, "ok"));
    Outcome<HttpResponse> outcome = exchange({"GET", server.url(), {{"Accept", "text/html"}, {"accept", "application/json"}}});
    ASSERT_TRUE(outcome.ok()) << describe(outcome.error);
    // The two names differ just in case, so they count as one field, whose values are joined with
    // a comma in the order given.
    EXPECT_EQ(server.requests().at(0).header("Accept"), "text/html, application/json");
}

TEST_F(HttpTest, ErrorStatusesAreRepliesWithTheirBodies)
{
    server.route("GET", "/gone", LoopbackHttpServer::json(404, R"({"error":"notFound"})"));
    server.route("POST", "/broken", LoopbackHttpServer::text(500, "backend exploded"));
    server.route("GET", "/empty", HttpResponse{204, {}, ""});
    // Answers the paths that have no route of their own, taking the status from the last segment:
    // "/status/429" gives 429 with the body "status 429".
    server.setHandler([](const ServedRequest& request) {
        int status = std::stoi(request.path.substr(request.path.rfind('/') + 1));
        return LoopbackHttpServer::Reply{LoopbackHttpServer::text(status, "status " + std::to_string(status)), {}};
    });
    // There are two kinds of success here. The outcome is ok whenever a reply arrived, even a 500;
    // the reply's own ok() depends on the status and holds for 204 and 299 but not from 400 up.
    struct Case {
        std::string method, path;
        int status;
        std::string body;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{{"GET", "/gone", 404, R"({"error":"notFound"})", false},
                                           {"POST", "/broken", 500, "backend exploded", false},
                                           {"GET", "/empty", 204, "", true},
                                           {"GET", "/status/400", 400, "status 400", false},
                                           {"GET", "/status/401", 401, "status 401", false},
                                           {"PUT", "/status/403", 403, "status 403", false},
                                           {"POST", "/status/405", 405, "status 405", false},
                                           {"GET", "/status/409", 409, "status 409", false},
                                           {"GET", "/status/410", 410, "status 410", false},
                                           {"GET", "/status/429", 429, "status 429", false},
                                           {"GET", "/status/503", 503, "status 503", false},
                                           {"GET", "/status/299", 299, "status 299", true}}) {
        SCOPED_TRACE(c.path);
        Outcome<HttpResponse> outcome = exchange({c.method, server.url(c.path), {}, c.method == "POST" ? "x" : ""});
        ASSERT_TRUE(outcome.ok()) << describe(outcome.error);
        EXPECT_EQ(outcome.value->status, c.status);
        EXPECT_EQ(outcome.value->ok(), c.ok);
        EXPECT_EQ(outcome.value->body, c.body);
    }
}

TEST_F(HttpTest, RefusedConnectionIsATransportErrorThatKeepsTheQueryPrivate)
{
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one at bind, and getsockname tells which. The
    // socket never listens, so a connection to that port is refused once it is closed.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);  // nobody listens there now
    // The port comes back in network byte order and has to be turned round before it goes into the
    // URL.
    int port = ntohs(address.sin_port);

    Outcome<HttpResponse> outcome = exchange({"GET", "http://127.0.0.1:" + std::to_string(port) + "/x?access_token=s3cret"});
    ASSERT_FALSE(outcome.ok());
    std::string message;
    EXPECT_EQ(kindOf(outcome, message), HttpError::Kind::Transport);
    // The message names the host and port, which help to find the cause, but leaves out the query,
    // since that can carry a token.
    EXPECT_NE(message.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << message;
    EXPECT_NE(message.find("refused"), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
}

TEST_F(HttpTest, RequestsThatCantBeSentSayWhy)
{
    // Each pair breaks one thing: no scheme, a scheme other than http, no host, no method, or a
    // space inside the method. That space would split the request line in the wrong place.
    for (const auto& [method, url] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "not a url"}, {"GET", "ftp://127.0.0.1/file"}, {"GET", "http:///nohost"}, {"", server.url()},
             {"GET X", server.url()}}) {
        SCOPED_TRACE(method + " " + url);
        Outcome<HttpResponse> outcome = exchange({method, url});
        ASSERT_FALSE(outcome.ok());
        std::string message;
        EXPECT_EQ(kindOf(outcome, message), HttpError::Kind::InvalidRequest);
        EXPECT_FALSE(message.empty());
    }
    // Fields that would smuggle another header or request onto the wire.
    for (const HttpHeaders& headers : std::vector<HttpHeaders>{{{"X-Id", "1\r\nX-Admin: yes"}},
                                                               {{"X-Id\nX-Admin", "yes"}},
                                                               {{"X-Id: 1", "2"}},
                                                               {{"", "empty name"}},
                                                               {{"X-Id", std::string("a\0b", 3)}}}) {
        // The last value was built with an explicit length of 3; without it, the string would end
        // at the NUL and be a harmless "a".
        SCOPED_TRACE(headers[0].first);
        Outcome<HttpResponse> outcome = exchange({"GET", server.url(), headers});
        ASSERT_FALSE(outcome.ok());
        std::string message;
        EXPECT_EQ(kindOf(outcome, message), HttpError::Kind::InvalidRequest);
        EXPECT_FALSE(message.empty());
    }
    // Most of these requests were addressed to the running server, so a count of zero shows that
    // they were rejected before anything was sent.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpTest, SlowReplyTimesOutOnTheLoopClock)
{
    server.route("GET", "/slow", LoopbackHttpServer::text(200, "late"), 30s);
    std::optional<Outcome<HttpResponse>> result;
    spawn(collect(client, {"GET", server.url("/slow")}, result));
    loop.runUntilIdle();
    // The request has to be on its way before the clock moves, so that what runs out is the wait
    // for the reply.
    ASSERT_TRUE(server.waitForRequests(1));
    // The default time-out is 60 s. At 59 s nothing has happened yet; two more seconds make 61 and
    // end the request. The test doesn't wait that long, as just the loop's clock moves.
    loop.advance(59s);
    EXPECT_FALSE(result.has_value());
    loop.advance(2s);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    std::string message;
    EXPECT_EQ(kindOf(*result, message), HttpError::Kind::TimedOut);
    EXPECT_NE(message.find("timed out after 60 seconds"), std::string::npos) << message;

    // The aborted request lets go of the loop: nothing is pending once its end has come back.
    EXPECT_TRUE(loop.runUntil([&] { return loop.pendingWork() == 0; }, 0s, 5s));
}

TEST_F(HttpTest, ShortTimeOutIsHonoured)
{
    server.route("GET", "/slow", LoopbackHttpServer::text(200, "late"), 30s);
    std::optional<Outcome<HttpResponse>> result;
    HttpRequest request{"GET", server.url("/slow")};
    // The request's own limit replaces the default: 6 s on the loop's clock are enough here, where
    // the test above needed more than 60.
    request.timeout = 5s;
    spawn(collect(client, request, result));
    ASSERT_TRUE(server.waitForRequests(1));
    loop.advance(6s);
    ASSERT_TRUE(result.has_value());
    std::string message;
    EXPECT_EQ(kindOf(*result, message), HttpError::Kind::TimedOut);
}

TEST_F(HttpTest, ConcurrentRequestsEachGetTheirOwnReply)
{
    server.setHandler([](const ServedRequest& request) {
        return LoopbackHttpServer::Reply{LoopbackHttpServer::text(200, "reply to " + request.path), 50ms};
    });
    // Sized before the requests start, because each one keeps a reference to its slot. Growing the
    // vector later would move the slots and leave those references dangling.
    std::vector<std::optional<Outcome<HttpResponse>>> outcomes(8);
    for (int i = 0; i < 8; ++i)
        spawn(collect(client, {"GET", server.url("/item/" + std::to_string(i))}, outcomes[i]));
    // Replies may arrive in any order, so the loop runs until all eight slots are filled. Even one
    // after another, eight delays of 50 ms would take 400 ms, within the limit of 1 s.
    ASSERT_TRUE(loop.runUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.has_value(); }); }, 1s));
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(outcomes[i]->ok()) << describe(outcomes[i]->error);
        EXPECT_EQ(outcomes[i]->value->body, "reply to /item/" + std::to_string(i));
    }
    EXPECT_EQ(server.requestCount(), 8u);
}

TEST_F(HttpTest, PagedRoutesAnswerInTurnAndRepeatTheLast)
{
    server.routeInTurn("GET", "/events",
                       {LoopbackHttpServer::json(200, R"({"page":1})"), LoopbackHttpServer::json(200, R"({"page":2})")});
    std::vector<std::string> bodies;
    // Three requests meet two prepared replies, so the third gets page 2 again. The differing
    // pageToken doesn't matter for the route, which goes by the path.
    for (int i = 0; i < 3; ++i) {
        Outcome<HttpResponse> outcome = exchange({"GET", server.url("/events?pageToken=" + std::to_string(i))});
        ASSERT_TRUE(outcome.ok()) << describe(outcome.error);
        EXPECT_EQ(outcome.value->header("content-type"), "application/json");
        bodies.push_back(outcome.value->body);
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"page":1})", R"({"page":2})", R"({"page":2})"}));
    auto served = server.requestsTo("/events");
    ASSERT_EQ(served.size(), 3u);
    EXPECT_EQ(served[2].queryValue("pageToken"), "2");
}

TEST_F(HttpTest, CompletionsDontRunAfterTheClientIsGone)
{
    server.route("GET", "/slow", LoopbackHttpServer::text(200, "late"), 300ms);
    // Declared outside the inner block because the completion refers to it and must not be left
    // with a dead variable if it did run late.
    bool completed = false;
    {
        QtHttpClient shortLived;
        HttpRequestHandle handle =
            shortLived.start({"GET", server.url("/slow")}, [&](Outcome<HttpResponse>) { completed = true; });
        // Destroying a handle cancels its request, and the handle goes before the client here.
        // Released, it no longer does so, and the request is still open when the client itself is
        // destroyed.
        handle.release();
        ASSERT_TRUE(server.waitForRequests(1));
    }
    loop.runUntilIdle();
    // Twice the default time-out, so a timer left behind by the client would have fired by now.
    loop.advance(120s);
    EXPECT_FALSE(completed);
    EXPECT_EQ(loop.pendingWork(), 0);
}

// Run again under LANG=de_DE.UTF-8 (ctest), where Qt's own Accept-Language is the German list.
TEST_F(HttpTest, UnfollowedRedirectsAndTheRequestsOwnAgentAndLanguages)
{
    server.route("GET", "/moved", {302, {{"Location", "/there"}}, "moved"});
    server.route("GET", "/there", LoopbackHttpServer::text(200, "here"));
    HttpRequest unfollowed{"GET", server.url("/moved")};
    // With following switched off, the 302 is handed over as an ordinary reply with its Location
    // and body, and "/there" is never asked.
    unfollowed.followRedirects = false;
    Outcome<HttpResponse> reply = exchange(unfollowed);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value->status, 302) << "the redirect is the reply";
    EXPECT_EQ(reply.value->header("Location"), "/there");
    EXPECT_EQ(reply.value->body, "moved");
    EXPECT_TRUE(server.requestsTo("/there").empty());
    reply = exchange({"GET", server.url("/moved")});
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value->body, "here") << "followed by default";

    // The fields a served request carries under a name, in any case.
    auto fields = [](const ServedRequest& r, std::string_view name) {
        std::vector<std::string> out;
        // The four-iterator form of equal also compares the lengths, so a name that merely begins
        // the same doesn't match.
        for (const auto& [key, value] : r.headers)
            if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                out.push_back(value);
        return out;
    };
    ASSERT_TRUE(exchange({"GET", server.url("/plain")}).ok());
    ServedRequest plain = server.requestsTo("/plain").at(0);
    // The baseline for the checks below: without fields from the caller, exactly one of each is
    // sent. If the caller's value were added and not put in its place, two would show up later.
    ASSERT_EQ(fields(plain, "User-Agent").size(), 1u) << "Qt sends an agent of its own";
    ASSERT_EQ(fields(plain, "Accept-Language").size(), 1u) << "and the locale's languages";
    // Just the run under a German locale can check the language itself; elsewhere this step is
    // skipped.
    if (const char* lang = std::getenv("LANG"); lang && std::string_view(lang).starts_with("de_DE"))
        EXPECT_TRUE(fields(plain, "Accept-Language")[0].starts_with("de")) << fields(plain, "Accept-Language")[0];

    const char* agent = "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";
    ASSERT_TRUE(exchange({"GET", server.url("/own"), {{"user-agent", agent}, {"Accept-Language", "fr-CH, fr;q=0.9"}}}).ok());
    ServedRequest own = server.requestsTo("/own").at(0);
    // Comparing the whole list checks two things at once: the caller's value arrived unchanged,
    // and it is the only one. The name was given in lower case and still replaced Qt's field.
    EXPECT_EQ(fields(own, "User-Agent"), std::vector<std::string>{agent});
    EXPECT_EQ(fields(own, "Accept-Language"), std::vector<std::string>{"fr-CH, fr;q=0.9"});

    // Given empty, the field would go out as Qt's own: the request is refused instead, by the fake too.
    FakeHttpClient fake([](const HttpRequest&) { return HttpResponse{302, {{"Location", "/b"}}, {}}; });
    // Remembered so that the end of the test can show that none of the refused requests reached
    // the server.
    size_t served = server.requestCount();
    // The third set has a valid field before the empty one, so the check has to go through the
    // whole list and not stop at the first entry.
    for (const HttpHeaders& headers : std::vector<HttpHeaders>{{{"User-Agent", ""}}, {{"accept-language", ""}},
                                                               {{"Accept-Language", "de"}, {"USER-AGENT", ""}}}) {
        // In each set the empty field is the last one, so its name labels the case.
        SCOPED_TRACE(headers.back().first);
        std::string message;
        Outcome<HttpResponse> refused = exchange({"GET", server.url("/empty"), headers});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(kindOf(refused, message), HttpError::Kind::InvalidRequest);
        EXPECT_NE(message.find("empty"), std::string::npos) << message;

        std::optional<Outcome<HttpResponse>> faked;
        HttpRequestHandle handle = fake.start({"GET", "https://example.test/a", headers},
                                              [&](Outcome<HttpResponse> o) { faked = std::move(o); });
        loop.runUntilIdle();
        ASSERT_TRUE(faked && !faked->ok());
        EXPECT_EQ(kindOf(*faked, message), HttpError::Kind::InvalidRequest);
    }
    EXPECT_EQ(server.requestCount(), served);
    EXPECT_TRUE(fake.requests().empty()) << "the fake's handler never saw them";
}

TEST(FakeHttpClientTest, AnswersLaterWithTheHandlersReplyOrError)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // The return type is spelled out because it can't be deduced from a braced list. The two paths
    // stand for the two endings: "/down" throws, which becomes a failed outcome, and other
    // addresses get their own body back.
    FakeHttpClient fake([](const HttpRequest& request) -> HttpResponse {
        if (request.url.ends_with("/down"))
            throw HttpError(HttpError::Kind::Transport, "The request to example.test failed: Connection refused.");
        return {200, {}, request.body};
    });
    std::vector<Outcome<HttpResponse>> outcomes;
    HttpRequestHandle up =
        fake.start({"POST", "https://example.test/up", {}, "hello"}, [&](Outcome<HttpResponse> o) { outcomes.push_back(o); });
    HttpRequestHandle down =
        fake.start({"GET", "https://example.test/down"}, [&](Outcome<HttpResponse> o) { outcomes.push_back(o); });
    // The fake must not call back from inside start, just as the real client doesn't; code that
    // stores the handle first could otherwise pass here and fail in use.
    EXPECT_TRUE(outcomes.empty()) << "a completion ran before the caller returned";
    loop.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].value->body, "hello");
    EXPECT_FALSE(outcomes[1].ok());
    // A request whose handler threw is recorded like one that succeeded, and the order is the
    // order of the calls.
    ASSERT_EQ(fake.requests().size(), 2u);
    EXPECT_EQ(fake.requests()[1].url, "https://example.test/down");
}

} // namespace

namespace {

TEST(QtHttpClientOnQtLoopTest, DeliversOnTheApplicationsLoop)
{
    // Qt's event loop needs an application object, so this comes before the loop and the client
    // are created.
    ensureQtCoreInstance();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    LoopbackHttpServer server;
    server.route("GET", "/ping", LoopbackHttpServer::text(200, "pong"));
    QtHttpClient client;
    std::optional<Outcome<HttpResponse>> outcome;
    std::thread::id deliveredOn;
    // Runs inside loop.run(), stores the result and the thread it came on, and then ends the loop
    // with 0.
    HttpRequestHandle handle = client.start({"GET", server.url("/ping")}, [&](Outcome<HttpResponse> o) {
        outcome = std::move(o);
        deliveredOn = std::this_thread::get_id();
        loop.quit(0);
    });
    // Keeps a lost reply from hanging the test: after 20 s the loop ends with 1, and the return
    // value of run() tells the two endings apart.
    Timer watchdog = loop.after(std::chrono::seconds(20), [&] { loop.quit(1); });
    ASSERT_EQ(loop.run(), 0) << "no reply within 20 s";
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? describe(outcome->error) : "no outcome");
    EXPECT_EQ(outcome->value->body, "pong");
    // The test called run() on this thread, so the completion must have come here and not on a
    // thread of the client or the server.
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

} // namespace
