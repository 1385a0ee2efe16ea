/*
 * Follows another app's request to use the library from a link or typed code through lookup,
 * question and decision. The fixture plays the service through service.override and the user
 * through the ModalAlert presenter. Both read their replies from members when called, so a test
 * can change them between steps. The central difference is between the two ways in: a typed code
 * makes and uploads a library before the lookup, while a link keeps a new library's token in
 * memory and uploads nothing until the user allows it. Most checks compare the order of requests,
 * so an extra sync round shows up as a failure.
 */
#include "LibraryTesting.h"

#include "ui/ModalAlert.h"

#include <optional>

namespace ovra::testing {
namespace {

class PairingTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Answers at once with a button index, so no window opens and the waiting code goes on
        // within the same run of the loop.
        ModalAlert::presenter() = [this](const ModalAlert& alert) {
            alerts.push_back(alert);
            // The failure alert offers no decision, so it gets 0 whatever the test chose for the
            // question.
            return alert.title == "Couldn't connect" ? 0 : answer;
        };
        service.override = [this](const HttpRequest& r) -> HttpResponse {
            if (r.method == "POST" && r.url.ends_with("/api/library"))
                return created;
            if (r.url.ends_with("/api/oauth/pair")) {
                json::Value body = json::Value::parse(r.body);
                actions.push_back(body["action"].get<std::string>());
                pairBodies.push_back(body);
                // Only the lookup uses the scripted reply; approving and denying succeed in each
                // test that gets that far.
                return body["action"] == "lookup" ? lookupReply : HttpResponse{200, {}, "{}"};
            }
            if (r.method == "DELETE")
                return deleteReply;
            return service.standard(r);
        };
    }
    void TearDown() override
    {
        // A test may have installed a presenter that captures its own locals, which are gone by
        // now. It is removed before the base class runs the loop again.
        ModalAlert::presenter() = nullptr;
        LibraryTest::TearDown();
    }
    // Every request's method and path, without the waits.
    std::vector<std::string> trail() const
    {
        std::vector<std::string> made;
        for (size_t i = from; i < http.requests().size(); ++i) {
            const HttpRequest& r = http.requests()[i];
            if (r.url.find("wait=") != std::string::npos)
                continue;
            std::string path = r.url.substr(std::string(testBase).size());
            // Cuts off the query; without a question mark, find returns npos and the whole path is
            // kept.
            made.push_back(r.method + " " + path.substr(0, path.find('?')));
        }
        return made;
    }
    bool uploaded() const
    {
        for (const HttpRequest& r : http.requests())
            if (r.method == "PUT")
                return true;
        return false;
    }

    HttpResponse created{201, {}, R"({"token":"new"})"};
    HttpResponse lookupReply{200, {}, R"({"client":"Claude","host":"claude.ai","code":"ABCD-2345"})"};
    HttpResponse deleteReply{200, {}, "{}"};
    // The index of the button pressed: 0 is Don't Allow and 1 is Allow, so a test that sets
    // nothing refuses.
    int answer = 0;
    std::vector<ModalAlert> alerts;
    std::vector<std::string> actions;
    std::vector<json::Value> pairBodies;
};

TEST_F(PairingTest, APairingLinkNamesItsFirstIdOnly)
{
    // The first id decides even when it is empty or has no value: "?id=&id=second" gives none, not
    // "second". Scheme and host must match exactly, in lower case, and a question mark after "#"
    // doesn't start a query.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"ovra://pair?id=abc", "abc"},
        {"ovra://pair?id=a%20b%2Bc&x=1", "a b+c"},
        {"ovra://pair?x=1&id=first&id=second", "first"},
        {"ovra://pair?id=&id=second", std::nullopt},
        {"ovra://pair?id&id=second", std::nullopt},
        {"ovra://pair", std::nullopt},
        {"ovra://pair?", std::nullopt},
        {"ovra://pair?other=1", std::nullopt},
        {"ovra://pairing?id=abc", std::nullopt},
        {"OVRA://PAIR?id=abc", std::nullopt},
        {"https://pair?id=abc", std::nullopt},
        {"ovra://pair#?id=abc", std::nullopt},
        {"ovra://pair/?id=abc#end", "abc"},
    };
    for (const auto& [url, id] : cases)
        EXPECT_EQ(CloudLibrary::pairingID(url), id) << url;
    // An id of 512 characters is the longest accepted. One more and the link is refused as a
    // whole, not shortened.
    EXPECT_EQ(CloudLibrary::pairingID("ovra://pair?id=" + std::string(512, 'x')), std::string(512, 'x'));
    EXPECT_EQ(CloudLibrary::pairingID("ovra://pair?id=" + std::string(513, 'x')), std::nullopt);
}

TEST_F(PairingTest, ALinkWithoutAnIdDoesNothingAtAll)
{
    auto& library = make(std::nullopt);
    library.approveFromLink("ovra://pair?id=");
    // 600 characters is over the limit, so this counts as having no id. Neither link may get as
    // far as creating a library.
    library.approveFromLink("ovra://pair?id=" + std::string(600, 'x'));
    loop.runUntilSettled();
    EXPECT_TRUE(http.requests().empty());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(PairingTest, ATypedCodeMakesALibraryFirstAndIsSentAsTyped)
{
    auto& library = make(std::nullopt);
    std::optional<CloudLibrary::PairRequest> found;
    spawn([&]() -> Task<void> {
        // The key is a local of the coroutine, so it stays alive while the lookup is suspended.
        CloudLibrary::PairKey key{CloudLibrary::PairKey::Kind::Code, "abcd 2345"};
        found = co_await library.lookupPairing(key);
    });
    loop.runUntilSettled();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->client, "Claude");
    EXPECT_EQ(found->host, "claude.ai");
    EXPECT_EQ(found->code, "ABCD-2345");
    // Creation is followed by a full round, the read and then the write, and only after that is
    // the code looked up.
    EXPECT_EQ(trail(), (std::vector<std::string>{"POST /api/library", "GET /api/library", "PUT /api/library",
                                                 "POST /api/oauth/pair"}));
    // The spaces and lower case go to the service untouched; the tidy form "ABCD-2345" comes from
    // its reply.
    EXPECT_EQ(pairBodies.at(0), json::Value({{"action", "lookup"}, {"code", "abcd 2345"}}));
    EXPECT_EQ(library.token(), "new");
    // On this path the token is stored for good straight away, with no question in between.
    EXPECT_EQ(secrets->read(Keychain::service, Keychain::account), "new");
    const HttpRequest& lookup = http.requests().back();
    EXPECT_EQ(lookup.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Authorization", "Bearer new"}, {"Content-Type", "application/json"}}));
    // The creating request comes before there is a token, so it carries no Authorization header,
    // and it has no body either.
    EXPECT_TRUE(http.requests().front().headers.empty());
    EXPECT_TRUE(http.requests().front().body.empty());

    // Approving runs one round; denying none.
    from = http.requests().size();
    // The second argument is the decision; false denies.
    spawn(library.decidePairing({CloudLibrary::PairKey::Kind::Code, "abcd 2345"}, false));
    loop.runUntilSettled();
    EXPECT_EQ(count("GET", "api/library"), 0u);
    spawn(library.decidePairing({CloudLibrary::PairKey::Kind::Code, "abcd 2345"}, true));
    loop.runUntilSettled();
    EXPECT_EQ(count("GET", "api/library"), 1u);
    EXPECT_EQ(actions, (std::vector<std::string>{"lookup", "deny", "approve"}));
}

TEST_F(PairingTest, TheRequestsTextsAreMadeSafeToShow)
{
    struct Case {
        const char* what;
        std::string reply;
        CloudLibrary::PairRequest shown;
    };
    // A missing client, or one that isn't a string, becomes "An app", while host and code become
    // empty. Control characters are dropped, including U+0085, which takes two bytes in UTF-8.
    // Long texts are cut: client 200 to 80, host 300 to 253, code 50 to 32.
    const Case cases[] = {
        {"nothing given", "{}", {"An app", "", ""}},
        {"texts of other kinds", R"({"client":5,"host":null,"code":[1]})", {"An app", "", ""}},
        {"control characters", json::write(json::Value{{"client", "Evil\nApp\u0007\u0085"}, {"host", "a\rb.c"}, {"code", "AB\tCD"}}),
         {"EvilApp", "ab.c", "ABCD"}},
        {"long texts", json::write(json::Value{{"client", std::string(200, 'c')}, {"host", std::string(300, 'h')}, {"code", std::string(50, 'k')}}),
         {std::string(80, 'c'), std::string(253, 'h'), std::string(32, 'k')}},
    };
    // Holds a token, so each case goes straight to the lookup without making a library.
    auto& library = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lookupReply = {200, {}, c.reply};
        std::optional<CloudLibrary::PairRequest> found;
        spawn([&]() -> Task<void> {
            CloudLibrary::PairKey key{CloudLibrary::PairKey::Kind::Code, "x"};
            found = co_await library.lookupPairing(key);
        });
        loop.runUntilSettled();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->client, c.shown.client);
        EXPECT_EQ(found->host, c.shown.host);
        EXPECT_EQ(found->code, c.shown.code);
    }
}

TEST_F(PairingTest, PairingFailuresSayWhy)
{
    struct Case {
        const char* what;
        std::optional<HttpResponse> created;  // none: a library is already held
        HttpResponse lookup;
        std::string message;  // empty: any sentence
    };
    // An error sentence in the reply is shown as it is. Otherwise a failed lookup names the host
    // and a failed creation has its own sentence. Where the reply isn't JSON the wording isn't
    // fixed, so the case asks only for some text.
    const Case cases[] = {
        {"the service's sentence", std::nullopt, {404, {}, R"({"error":"That request expired."})"}, "That request expired."},
        {"another status", std::nullopt, {502, {}, "<html>"}, "Couldn't reach 127.0.0.1."},
        {"an answer that isn't an object", std::nullopt, {200, {}, "[1]"}, "Couldn't reach 127.0.0.1."},
        {"an answer that isn't JSON", std::nullopt, {200, {}, "<html>"}, ""},
        {"no library could be made", HttpResponse{500, {}, R"({"error":"Full."})"}, {200, {}, "{}"}, "Full."},
        {"no library, no reason", HttpResponse{500, {}, ""}, {200, {}, "{}"}, "Couldn't create your online library."},
        {"a made library without a token", HttpResponse{201, {}, R"({"token":7})"}, {200, {}, "{}"},
         "Couldn't create your online library."},
        {"a made library that isn't JSON", HttpResponse{201, {}, "tok"}, {200, {}, "{}"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lookupReply = c.lookup;
        if (c.created)
            created = *c.created;
        // The cases about creation start without a token, because a client that holds one wouldn't
        // ask for a new library.
        auto& client = make(c.created ? std::nullopt : std::optional<std::string>("t0k"));
        std::optional<std::string> failure;
        spawn([&]() -> Task<void> {
            // Caught inside the coroutine, since nothing awaits the spawned task to receive the
            // exception.
            try {
                CloudLibrary::PairKey key{CloudLibrary::PairKey::Kind::Code, "x"};
                co_await client.lookupPairing(key);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
        loop.runUntilSettled();
        ASSERT_TRUE(failure);
        EXPECT_FALSE(failure->empty());
        if (!c.message.empty())
            EXPECT_EQ(*failure, c.message);
        // A failed creation has to leave the client as it was, without a token and no longer busy,
        // with the reason kept in error().
        if (c.created) {
            EXPECT_FALSE(client.token());
            EXPECT_EQ(client.error(), *failure);
            EXPECT_FALSE(client.busy());
        }
        library.reset();
        loop.runUntilSettled();
        // The next case may need a computer without a library, and make(std::nullopt) wouldn't
        // clear the stored token.
        secrets->remove(Keychain::service, Keychain::account);
    }
}

TEST_F(PairingTest, ALinkOnAComputerWithoutALibraryUploadsNothingUntilAllowed)
{
    struct Case {
        const char* what;
        int answer;
        HttpResponse lookup;
        HttpResponse deleted;
        std::vector<std::string> trail;
        bool kept;
    };
    // The two pairing posts are the lookup and the decision. A refusal or a failed lookup ends by
    // deleting the library just made, and the token is dropped even if that deletion fails. Only
    // Allow is followed by the read and write that upload the themes.
    const Case cases[] = {
        {"Don't Allow, the default", 0, {200, {}, "{}"}, {200, {}, "{}"},
         {"POST /api/library", "POST /api/oauth/pair", "POST /api/oauth/pair", "DELETE /api/library"}, false},
        {"Don't Allow, and the deletion failed", 0, {200, {}, "{}"}, {500, {}, ""},
         {"POST /api/library", "POST /api/oauth/pair", "POST /api/oauth/pair", "DELETE /api/library"}, false},
        {"a failed lookup", 1, {404, {}, R"({"error":"No such request."})"}, {200, {}, "{}"},
         {"POST /api/library", "POST /api/oauth/pair", "DELETE /api/library"}, false},
        {"Allow", 1, {200, {}, "{}"}, {200, {}, "{}"},
         {"POST /api/library", "POST /api/oauth/pair", "POST /api/oauth/pair", "GET /api/library", "PUT /api/library"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer = c.answer;
        lookupReply = c.lookup;
        deleteReply = c.deleted;
        alerts.clear();
        actions.clear();
        // One HTTP client records all cases, so the trail has to start after the previous case's
        // requests.
        from = http.requests().size();
        auto& client = make(std::nullopt);
        bool sawHeldToken = false;
        // No round may start while the question is open: the timer, a local change, the waiter.
        ModalAlert::presenter() = [&](const ModalAlert& alert) {
            alerts.push_back(alert);
            // True only if the client has the token while the secret store doesn't have it yet.
            sawHeldToken = client.token().has_value() && !secrets->read(Keychain::service, Keychain::account);
            // Tries to start a round in the middle of the question. If the client let it run, an
            // extra read would appear in the trail.
            spawn(client.sync());
            return alert.title == "Couldn't connect" ? 0 : answer;
        };
        client.approveFromLink("ovra://pair?id=req1");
        loop.runUntilSettled();
        EXPECT_EQ(trail(), c.trail);
        EXPECT_EQ(client.token().has_value(), c.kept);
        EXPECT_EQ(secrets->read(Keychain::service, Keychain::account).has_value(), c.kept);
        EXPECT_TRUE(sawHeldToken) << "the new token stays in memory until the answer";
        ASSERT_FALSE(alerts.empty());
        if (c.lookup.status == 200) {
            // The lookup reply is an empty object here, so the title falls back to "An app".
            EXPECT_EQ(alerts[0].title, "Let An app use your Ovra themes, tasks and notes?");
            EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Don't Allow", "Allow"}));
            EXPECT_EQ(actions.back(), c.answer == 1 ? "approve" : "deny");
        } else {
            EXPECT_EQ(alerts[0].title, "Couldn't connect");
            EXPECT_EQ(alerts[0].detail, "No such request.");
        }
        library.reset();
        loop.runUntilSettled();
        secrets->remove(Keychain::service, Keychain::account);
    }
}

TEST_F(PairingTest, ALinkOnAComputerWithALibraryAsksAndKeepsIt)
{
    auto& library = make();
    answer = 0;
    library.approveFromLink("ovra://pair?id=req1&id=req2");
    loop.runUntilSettled();
    // Only the lookup and the denial: a library that existed before the link is neither created
    // again nor deleted on refusal.
    EXPECT_EQ(trail(), (std::vector<std::string>{"POST /api/oauth/pair", "POST /api/oauth/pair"}));
    EXPECT_EQ(pairBodies.at(0), json::Value({{"action", "lookup"}, {"id", "req1"}}));
    // Refusing the app leaves the existing library connected under its old token.
    EXPECT_EQ(library.token(), "t0k");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].detail,
              "Claude (claude.ai) will be able to make, change and apply your Ovra themes, and read and add to your tasks "
              "and notes. Nothing else: not your calendar, meetings or files.\n\nThe sign-in page shows the code "
              "ABCD-2345. Only allow this if you just started connecting.");

    answer = 1;
    from = http.requests().size();
    library.approveFromLink("ovra://pair?id=req3");
    loop.runUntilSettled();
    // One post for the lookup and one for the approval.
    EXPECT_EQ(count("POST", "api/oauth/pair"), 2u);
    EXPECT_EQ(count("GET", "api/library"), 1u) << "one round after the approval";
    EXPECT_EQ(actions.back(), "approve");
}

} // namespace
} // namespace ovra::testing
