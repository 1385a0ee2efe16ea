/*
 * Checks how the diagnostics service sends queued events to a loopback HTTP server, what it keeps
 * or forgets after each kind of reply, and what it tells the user. Tests start the service through
 * the fixture, queue events, call upload() and let settle() carry the exchange through; then they
 * compare the requests the server saw with the queue and the files in the folder. Starting the
 * service records a launch event, so a queue holds one more event than the test added until that
 * one is sent or dropped. Table tests drop the service and its folder before each case.
 */
#include "DiagnosticsFixture.h"

#include "platform/Task.h"

using namespace ovra;
using namespace std::chrono_literals;
using test::DiagnosticsFixture;

namespace {

// Uses the virtual clock, so an event's age comes out the same in every run.
std::int64_t nowMsOf(const VirtualLoop& loop)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop.now().time_since_epoch()).count();
}

// The end is left out: range(0, 200) holds the 200 numbers 0 to 199.
std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

} // namespace

class TelemetryFixture : public DiagnosticsFixture {
protected:
    // Two optionals are nested: the outer one stays empty until the deletion has finished, the
    // inner one is empty on success and otherwise holds the message for the user. Running out of
    // time returns a text too, so it can't be taken for success.
    std::optional<std::string> runDeletion()
    {
        std::optional<std::optional<std::string>> result;
        // Service and result are passed as parameters, since captures would go away with the
        // temporary lambda while the coroutine is still suspended.
        spawn([](Diagnostics& d, std::optional<std::optional<std::string>>& out) -> Task<void> {
            out = co_await d.deleteMyData();
        }(*service, result));
        loop.runUntil([&] { return result.has_value(); }, 1min);
        EXPECT_TRUE(result.has_value());
        return result ? *result : std::optional<std::string>("never finished");
    }
};

TEST_F(TelemetryFixture, BatchesAreAtMost200EventsAnd60000BytesWithTheFirstEventAlwaysTaken)
{
    // Two 25,000-byte events fit into 60,000 bytes and a third would make 75,000, hence the pairs.
    // A 70,000-byte event breaks the limit by itself but is still taken as the first of its batch,
    // otherwise it would block the queue for good.
    struct Case {
        const char* name;
        int count;
        std::size_t padding;
        std::vector<std::vector<int>> batches;
    } cases[] = {
        {"250 small events: 200, then the other 50 at once", 250, 0, {range(0, 200), range(200, 250)}},
        {"25,000-byte events go in pairs", 5, 25'000, {{0, 1}, {2, 3}, {4}}},
        {"a 70,000-byte event goes alone", 2, 70'000, {{0}, {1}}},
    };
    for (const Case& c : cases) {
        // The old service is dropped before its folder is removed, so the next one starts without
        // a queue left over from the previous case.
        service.reset();
        files::remove(folder);
        LoopbackHttpServer fresh;
        base = fresh.url("/");
        auto& d = started();
        // Answering 400 first throws the launch event away, so the batches counted below hold
        // nothing but the numbered events.
        fresh.route("POST", "/api/telemetry", LoopbackHttpServer::json(400, "{}"));
        d.upload();
        settle();
        fresh.route("POST", "/api/telemetry", LoopbackHttpServer::json(204, ""));
        std::size_t before = fresh.requestCount();
        queue(c.count, c.padding);
        d.upload();
        settle();
        std::vector<std::vector<int>> batches;
        auto requests = fresh.requestsTo("/api/telemetry");
        // Starts after the request that carried the launch event. A single upload() leads to all
        // the batches, because an accepted one is followed by the next.
        for (std::size_t i = before; i < requests.size(); ++i) {
            std::vector<int> ns;
            auto body = nlohmann::json::parse(requests[i].body);
            for (auto& e : body["events"])
                ns.push_back(e.value("n", -1));
            batches.push_back(ns);
        }
        EXPECT_EQ(batches, c.batches) << c.name;
        EXPECT_EQ(d.pendingCount(), 0u) << c.name;
    }
}

TEST_F(TelemetryFixture, A400DropsTheBatchUnsentA500OrNoReplyKeepsItAndA2xxRecordsIt)
{
    struct Case {
        const char* name;
        std::optional<int> status;  // none: nobody listens
        std::size_t left;
        bool lastSent;
    } cases[] = {
        {"400", 400, 0, false},
        {"500", 500, 3, false},
        {"302 to elsewhere", 302, 3, false},
        {"no reply", std::nullopt, 3, false},
        {"200", 200, 0, true},
    };
    for (const Case& c : cases) {
        service.reset();
        files::remove(folder);
        LoopbackHttpServer fresh;
        // Nothing is expected to listen on port 1, so the connection fails and the case has no
        // reply at all.
        base = c.status ? fresh.url("/") : std::string("http://127.0.0.1:1/");
        auto& d = started();
        auto reply = LoopbackHttpServer::json(c.status.value_or(200), "{}");
        if (c.status == 302)
            reply.headers.push_back({"Location", fresh.url("/elsewhere")});
        fresh.route("POST", "/api/telemetry", reply);
        fresh.route("POST", "/elsewhere", LoopbackHttpServer::json(200, "{}"));
        queue(2);
        d.upload();
        settle();
        EXPECT_EQ(d.pendingCount(), c.left) << c.name;
        EXPECT_EQ(files::exists(folder + "/last-sent.json"), c.lastSent) << c.name;
        EXPECT_EQ(d.lastSent().has_value(), c.lastSent) << c.name;
        EXPECT_TRUE(fresh.requestsTo("/elsewhere").empty()) << c.name << ": no redirect is followed";
        EXPECT_FALSE(d.uploading()) << c.name;
        if (c.lastSent) {
            auto sent = file("last-sent.json");
            ASSERT_TRUE(sent);
            // Three events: the launch and the two queued ones.
            EXPECT_EQ((*sent)["events"].size(), 3u);
            EXPECT_EQ((*sent)["app"]["version"], "1.2.3");
            auto text = *files::read(folder + "/last-sent.json");
            EXPECT_NE(text.find("\n  \"app\""), std::string::npos) << "pretty, with sorted keys: " << text;
        }
        if (c.left) {
            // The next attempt sends the same batch again.
            std::size_t before = fresh.requestCount();
            d.upload();
            settle();
            if (c.status)
                EXPECT_EQ(fresh.requestCount(), before + 1) << c.name;
            EXPECT_EQ(d.pendingCount(), c.left) << c.name;
        }
    }
}

TEST_F(TelemetryFixture, OnlyThePlainHeadersGoAndNoCookieComesBack)
{
    auto& d = started();
    // The 500 keeps the batch queued, so the second upload has something to send and would show a
    // cookie stored from the first reply.
    auto reply = LoopbackHttpServer::json(500, "{}");
    reply.headers.push_back({"Set-Cookie", "tracker=1; Path=/"});
    server.route("POST", "/api/telemetry", reply);
    d.upload();
    settle();
    d.upload();
    settle();
    auto requests = server.requestsTo("/api/telemetry");
    ASSERT_EQ(requests.size(), 2u);
    for (const ServedRequest& r : requests) {
        // Names are lowered because HTTP header names ignore case, then compared as a whole set,
        // so an additional header fails the test just as a missing one does.
        std::set<std::string> names;
        for (auto& [name, value] : r.headers) {
            std::string lower = name;
            for (auto& ch : lower)
                ch = char(std::tolower(ch));
            names.insert(lower);
        }
        EXPECT_EQ(names, (std::set<std::string>{"host", "content-type", "content-length", "connection",
                                                "accept-encoding", "accept-language", "user-agent"}));
        EXPECT_EQ(r.header("Accept-Language"), "*");
        EXPECT_EQ(r.header("User-Agent"), "Ovra");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_FALSE(r.header("Cookie"));
    }
    auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["id"], d.installID());
    EXPECT_EQ(body["device"]["ramGB"], 16);
}

TEST_F(TelemetryFixture, AnAcceptedBatchRemovesExactlyTheEventsItCarriedAfterTheCapMovedTheQueue)
{
    auto& d = started();
    queue(1999);  // 2,000 with the launch
    // The first reply waits, so that 100 more events push the 100 oldest out meanwhile; later ones fail.
    auto answered = std::make_shared<std::atomic<int>>(0);
    server.setHandler([answered](const ServedRequest&) {
        if ((*answered)++ == 0)
            return LoopbackHttpServer::Reply{LoopbackHttpServer::json(200, "{}"), 300ms};
        return LoopbackHttpServer::Reply{LoopbackHttpServer::json(500, "{}")};
    });
    d.upload();
    ASSERT_TRUE(d.uploading());
    // The queue is full at 2,000, so these 100 push out the launch and n 0 to 98 while the batch
    // that carries them is still waiting for its answer.
    for (int i = 0; i < 100; ++i)
        d.record(json::Value{{"type", "test"}, {"n", 5000 + i}});
    loop.runUntil([&] { return !d.uploading() && server.requestCount() >= 2; }, 0s);
    settle();
    // Sent: the launch and n 0…198. Of those, n 99…198 were still queued; only they go.
    auto events = d.pendingEvents();
    // Of 2,000 queued events the 100 with n 99 to 198 go, leaving 199 to 1998 and the new 5000 to
    // 5099: 1,800 and 100. Removing the first 200 by position instead would have lost 100 events
    // that were never sent.
    ASSERT_EQ(events.size(), 1900u);
    EXPECT_EQ(events.front().value("n", -1), 199);
    EXPECT_EQ(events.back().value("n", -1), 5099);
}

TEST_F(TelemetryFixture, AnOverlayPostponesTheUploadBy600SecondsButExpiredEventsStillGo)
{
    auto& d = started();
    server.route("POST", "/api/telemetry", LoopbackHttpServer::json(204, ""));
    // Its age is exactly the expiry limit when upload() runs, and that already counts as expired.
    d.record(json::Value{{"type", "old"}, {"at", nowMsOf(loop) - Diagnostics::expiryMs}});
    overlayUp = true;
    d.upload();
    settle();
    EXPECT_EQ(server.requestCount(), 0u);
    // The one left is the launch event, which waits for the overlay to go.
    EXPECT_EQ(d.pendingCount(), 1u) << "the expired event left memory";
    overlayUp = false;
    loop.advance(599s);
    settle();
    // Counting again just before the last second shows that precisely one request follows once the
    // 600 seconds are reached.
    std::size_t early = server.requestCount();
    loop.advance(1s);
    settle();
    EXPECT_EQ(server.requestCount(), early + 1);
}

TEST_F(TelemetryFixture, AReplyAfterTheUserSaidNoRemovesNothingAndWritesNoLastSent)
{
    auto& d = started();
    server.route("POST", "/api/telemetry", LoopbackHttpServer::json(200, "{}"), 200ms);
    d.upload();
    // The setting changes while the reply is still 200 ms away, so the service has to look at it
    // again when the answer arrives; the launch event stays although the server accepted it.
    settings->set("shareDiagnostics", false);  // another process, or the switch before deactivate
    settle();
    EXPECT_EQ(d.pendingCount(), 1u);
    EXPECT_FALSE(files::exists(folder + "/last-sent.json"));
}

TEST_F(TelemetryFixture, DeletionSendsTheIdentifierAndOnSuccessForgetsWhatWasSent)
{
    auto& d = started();
    server.route("POST", "/api/telemetry", LoopbackHttpServer::json(200, "{}"));
    d.upload();
    settle();
    // The upload emptied the queue, so these two are all that is pending when the deletion is
    // tried.
    queue(2);
    std::string id = d.installID();
    ASSERT_TRUE(files::exists(folder + "/last-sent.json"));

    // A refused deletion must change nothing here: the identifier is still needed to ask again.
    server.route("DELETE", "/api/telemetry", LoopbackHttpServer::json(503, "{}"));
    EXPECT_EQ(runDeletion(), "127.0.0.1 couldn't delete it right now (error 503).");
    EXPECT_EQ(d.installID(), id);
    EXPECT_EQ(d.pendingCount(), 2u);

    server.route("DELETE", "/api/telemetry", LoopbackHttpServer::json(200, "{}"));
    EXPECT_EQ(runDeletion(), std::nullopt);
    auto deletes = server.requestsTo("/api/telemetry");
    ASSERT_FALSE(deletes.empty());
    EXPECT_EQ(deletes.back().method, "DELETE");
    EXPECT_EQ(nlohmann::json::parse(deletes.back().body), (nlohmann::json{{"id", id}}));
    EXPECT_EQ(deletes.back().header("User-Agent"), "Ovra");
    // Checked before installID() is called again further down, as that call hands out a new
    // identifier.
    EXPECT_FALSE(settings->contains("diagnosticsID"));
    EXPECT_EQ(d.pendingCount(), 0u);
    EXPECT_FALSE(files::exists(folder + "/last-sent.json"));
    EXPECT_FALSE(d.lastSent());
    EXPECT_EQ(file("pending.json"), nlohmann::json::array());
    EXPECT_NE(d.installID(), id);
    EXPECT_EQ(d.transparencyText().find("Last sent"), std::string::npos);

    base = "http://127.0.0.1:1/";
    EXPECT_EQ(runDeletion(), "Couldn't reach 127.0.0.1. Try again when you're online.");
    // Without an address there is nowhere to send the request, and that has to be reported as an
    // error, not as a success.
    base = std::nullopt;
    EXPECT_TRUE(runDeletion().has_value());
}

TEST_F(TelemetryFixture, OnlyASecureOrLoopbackAddressIsEverSentTo)
{
    struct Case {
        std::string base;
        bool sent;
    } cases[] = {{"http://example.org/", false},  {"ftp://127.0.0.1/", false},
                 {"http://user@127.0.0.1/", false}, {"http://localhost:1/", true}};
    for (const Case& c : cases) {
        service.reset();
        base = c.base;
        auto& d = started();
        // No request can be seen for the refused ones; the queue stays and nothing is in flight.
        d.upload();
        // uploading() right after upload() tells whether a request was begun. The localhost case
        // counts as sent although nobody answers, while a user name in the address is enough to
        // refuse even a loopback host.
        EXPECT_EQ(d.uploading(), c.sent) << c.base;
        settle();
    }
}

TEST_F(TelemetryFixture, TheTransparencyTextSaysWhatWaitsAndWhatWasLastSent)
{
    settings->set("shareDiagnostics", false);
    auto& off = make();
    off.start();
    EXPECT_EQ(off.transparencyText(), "Diagnostics are off. Nothing is recorded or sent.\n");
    files::makeFolders(folder);
    // Written by hand, as a service that is off sends nothing; what was sent earlier must still be
    // shown after diagnostics are turned off.
    files::writeAtomically(folder + "/last-sent.json", "{\"x\": 1}");
    EXPECT_EQ(off.transparencyText(),
              "Diagnostics are off. Nothing is recorded or sent.\n\nLast sent:\n\n{\"x\": 1}\n");

    service.reset();
    files::remove(folder);
    auto& d = started();
    std::string one = d.transparencyText();
    // rfind with position 0 can match at the very start alone, so this checks how the text begins
    // and leaves the rest open.
    EXPECT_EQ(one.rfind("Waiting to be sent (1 event):\n\n{\n", 0), 0u) << one;
    EXPECT_NE(one.find("\"type\": \"launch\""), std::string::npos) << one;
    queue(1);
    EXPECT_EQ(d.transparencyText().rfind("Waiting to be sent (2 events):", 0), 0u);
    server.route("POST", "/api/telemetry", LoopbackHttpServer::json(200, "{}"));
    d.upload();
    settle();
    std::string after = d.transparencyText();
    EXPECT_EQ(after.rfind("Nothing is waiting to be sent.\n\nLast sent (", 0), 0u) << after;
}
