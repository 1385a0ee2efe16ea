// The product account end to end: a Google sign-in against the OAuth peer (oauth2-mock-server; the
// browser step follows its redirect to our loopback receiver), the ID token checked by the loopback
// stand-in of the web service against the peer's keys, and the account section drawing the result.
#include "SectionTesting.h"

#include "calendar/DateFormats.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "calendar/auth/TokenStore.h"
#include "library/AccountSection.h"
#include "library/OvraAccount.h"
#include "platform/ChildProcess.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtHttpClient.h"
#include "platform/Workspace.h"
#include "support/PeerBrowser.h"

#include <future>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

// The same id is given to the app and, as the expected audience, to the service; a sign-in passes
// only while the two agree.
constexpr const char* clientID = "ovra-google-client";

// Lets a test poll for the end of a task. The flag is set after the await, so a task that throws
// never sets it.
Task<void> marking(Task<void> task, bool& done)
{
    co_await std::move(task);
    done = true;
}

// Runs two Node child processes, the OAuth peer and the web service, and points the real account
// code at them over loopback. Tests call computer() for a fresh client, then signInAs() or
// runToEnd(); control() sets up the service and reads its state through a second port.
class AccountPeerTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        ensureQtCoreInstance();
        real = std::make_unique<QtHttpClient>();
        oauth = start({std::string(OVRA_PEERS_DIR) + "/oauth-server.mjs"});
        auto listening = oauth->readLine();
        // The peer prints one line once it is up, such as "listening 4000"; the prefix is 10
        // characters long, so substr(10) is the port.
        ASSERT_TRUE(listening && listening->rfind("listening ", 0) == 0) << listening.value_or("");
        peerBase = "http://127.0.0.1:" + listening->substr(10);
        // The peer names itself by "localhost" in the tokens it signs.
        issuer = "http://localhost:" + listening->substr(10);
        service = start({std::string(OVRA_PEERS_DIR) + "/library-service.mjs", "--hold", "2"});
        // The service prints both its ports as one JSON line. If no line comes, the empty object
        // leaves the ports at 0 and the check below stops the test.
        auto ports = json::Value::parse(service->readLine().value_or("{}"));
        servicePort = ports.value("service", 0);
        controlPort = ports.value("control", 0);
        ASSERT_NE(servicePort, 0);
        store->set("cloudBase", serviceBase());
        store->set("clientID", clientID);
        store->set("clientSecret", "google-secret");
        // Tells the service whose ID tokens to accept: this issuer, these signing keys, this
        // audience. A test can post again to change it.
        control("POST", "/google", {{"issuer", issuer}, {"jwks", peerBase + "/jwks"}, {"audience", clientID}});
        OAuthEndpoints endpoints;
        endpoints.googleAuthorize = peerBase + "/authorize";
        endpoints.googleToken = peerBase + "/token";
        tokens = std::make_unique<TokenStore>(tokenSecrets, "");
        calendars = std::make_unique<CalendarAuth>(*tokens, tokenSecrets, *store);
        google = std::make_unique<GoogleAuth>(*calendars, *real, browser, *store, endpoints);
    }
    void TearDown() override
    {
        // Users go before what they use: the section holds raw pointers to account and library,
        // and the account points to library, google and the HTTP client. The loop settles in
        // between, so that work still under way ends while google and the client exist.
        hosts.reset();
        account.reset();
        library.reset();
        loop.runUntilSettled();
        google.reset();
        calendars.reset();
        for (auto* peer : {&service, &oauth})
            if (*peer)
                (*peer)->closeInput();
        service.reset();
        oauth.reset();
        real.reset();
        loop.runUntilSettled();
        LibraryTest::TearDown();
    }
    // Node is found on the PATH through env. Output is piped so that SetUp can read the ports, and
    // the time limit ends a peer that a stuck test leaves behind.
    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments)
    {
        ChildProcess::Options options;
        options.executable = "/usr/bin/env";
        options.arguments = {"node"};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.pipeInput = true;
        options.pipeOutput = true;
        options.timeLimit = 5min;
        return std::make_unique<ChildProcess>(options);
    }
    std::string serviceBase() const { return "http://127.0.0.1:" + std::to_string(servicePort); }
    // Makes an asynchronous request look like a plain call by running the loop until the reply is
    // there. A missing or unreadable reply gives a null value; a null body sends none.
    json::Value control(const std::string& method, const std::string& path, const json::Value& body = nullptr)
    {
        HttpRequest request;
        request.method = method;
        request.url = "http://127.0.0.1:" + std::to_string(controlPort) + path;
        if (!body.is_null())
            request.body = json::write(body);
        std::optional<HttpResponse> reply;
        spawn([&]() -> Task<void> { reply = co_await real->send(std::move(request)); });
        EXPECT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 1min));
        json::Value parsed;
        return reply && json::parse(reply->body, parsed) ? parsed : json::Value();
    }
    // This computer's client and account, the library token already held or none.
    OvraAccount& computer(std::optional<std::string> token = std::nullopt)
    {
        // Only the client side is rebuilt; both peers and the Google sign-in objects stay, so the
        // service sees a second computer. The old section goes first because it points into the
        // account and library.
        hosts.reset();
        account.reset();
        library.reset();
        // The keychain entry is settled before the CloudLibrary is made, so a new computer never
        // starts with the previous one's token.
        secrets->remove(Keychain::service, Keychain::account);
        if (token)
            secrets->write(Keychain::service, Keychain::account, "library", *token);
        CloudLibrary::Services services;
        services.http = real.get();
        library = std::make_unique<CloudLibrary>(std::move(services), hooks);
        account = std::make_unique<OvraAccount>(
            OvraAccount::Services{.http = real.get(), .library = library.get(), .auth = google.get()});
        OvraAccount* a = account.get();
        CloudLibrary* c = library.get();
        hosts = std::make_unique<SectionHosts>(
            [a, c](const OverlayTheme& theme) { return AccountSection{theme, a, c}.body(); });
        return *account;
    }
    // Signs in while the person in the browser picks this user; waits until the first sync ended.
    void signInAs(const std::string& user)
    {
        // The browser records pages across sign-ins, so a new page shows as a count above this
        // one, not as a list that is no longer empty.
        size_t opened = browser.opened.size();
        bool done = false;
        spawn(marking(account->signIn(), done));
        auto opening = [&] { return done || browser.opened.size() > opened; };
        // At most 600 turns of 50 ms, about 30 s of real time.
        for (int i = 0; i < 600 && !opening(); ++i)
            loop.runUntil(opening, 0s, 50ms);
        ASSERT_TRUE(opening());
        // A sign-in that is already done ended without waiting for the person, so its error is the
        // useful part of the message.
        ASSERT_FALSE(done) << account->error().value_or("(no error)") << " after " << browser.opened.size() - opened
                           << " browser pages";
        EXPECT_TRUE(hosts->shows("Waiting…"));
        // The page loads alongside the loop. Asking for its reply before the sign-in is done would
        // block the thread that has to move the sign-in on.
        std::future<RawReply> page = browse(browser.opened.back(), user);
        ASSERT_TRUE(wait(done));
        EXPECT_EQ(page.get().status, 200);
        loop.runUntilSettled();
    }
    // Runs the loop without moving its clock (the sign-in's own timeout stays far off) until done,
    // for at most a minute of real time.
    bool wait(const bool& done)
    {
        auto limit = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < limit)
            loop.runUntil([&] { return done; }, 0s, 50ms);
        return done;
    }
    // A failed assertion here returns from this helper only; the calling test goes on.
    void runToEnd(Task<void> task)
    {
        bool done = false;
        spawn(marking(std::move(task), done));
        ASSERT_TRUE(wait(done));
        loop.runUntilSettled();
    }

    std::unique_ptr<QtHttpClient> real;
    std::unique_ptr<ChildProcess> oauth, service;
    std::string issuer, peerBase;
    int servicePort = 0, controlPort = 0;
    // Holds the Google tokens, apart from the secrets that computer() clears of the library token.
    MemorySecretStore tokenSecrets;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<CalendarAuth> calendars;
    RecordingWorkspace browser;
    std::unique_ptr<GoogleAuth> google;
    std::unique_ptr<OvraAccount> account;
    std::unique_ptr<SectionHosts> hosts;
};

TEST_F(AccountPeerTest, ASignInMakesOneAccountThatASecondComputerShares)
{
    // A library this computer made before signing in (a pairing's) becomes the account's.
    control("POST", "/library", {{"library", "L"}});
    std::string anonymous = control("POST", "/token", {{"library", "L"}})["token"];
    computer(anonymous);
    signInAs("ana@example.com");
    ASSERT_FALSE(account->error()) << *account->error();
    EXPECT_EQ(account->email(), "ana@example.com");
    ASSERT_TRUE(library->token());
    // Signing in replaces the pairing's token, while the account below keeps its library L.
    EXPECT_NE(*library->token(), anonymous);
    ASSERT_TRUE(library->lastSync());
    EXPECT_EQ(hosts->labels()[1], "A");
    EXPECT_TRUE(hosts->shows("Synced " + DateFormats::timeOnly().format(*library->lastSync())));
    hosts->write("account-peer-signed-in");
    json::Value accounts = control("GET", "/accounts");
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]["library"], "L");

    // The second computer, without a library of its own, signs in to the same account and library.
    computer();
    signInAs("ana@example.com");
    ASSERT_FALSE(account->error()) << *account->error();
    EXPECT_TRUE(account->isSignedIn());
    EXPECT_EQ(control("GET", "/accounts").size(), 1u);
    json::Value log = control("GET", "/log");
    // A set counts each token once however often it read. Two means one for each computer; a read
    // with the pairing's token would add a third.
    std::set<std::string> readers;
    for (const json::Value& entry : log)
        if (entry["method"] == "GET" && entry["path"] == "/api/library")
            readers.insert(entry["auth"].get<std::string>());
    EXPECT_EQ(readers.size(), 2u) << "both computers read library L with tokens of their own";
}

TEST_F(AccountPeerTest, AnIDTokenTheServiceCantCheckIsRefused)
{
    // The service takes tokens for another client only: the audience doesn't match.
    control("POST", "/google", {{"issuer", issuer}, {"jwks", peerBase + "/jwks"}, {"audience", "someone-else"}});
    computer();
    // The browser part still succeeds and the sign-in task still ends, so signInAs passes; the
    // refusal shows only in the account's error.
    signInAs("ana@example.com");
    EXPECT_EQ(account->error(), "Ovra couldn't check your Google sign-in.");
    EXPECT_FALSE(account->isSignedIn());
    EXPECT_TRUE(control("GET", "/accounts").empty());
}

TEST_F(AccountPeerTest, DeletingWhileTheServiceIsDownKeepsTheAccountAndUpItIsGone)
{
    computer();
    signInAs("bea@example.com");
    ASSERT_TRUE(account->isSignedIn());
    std::string token = *library->token();

    // Down: nothing listens at the service's address any more.
    store->set("cloudBase", "http://127.0.0.1:9");
    runToEnd(account->deleteAccount());
    ASSERT_TRUE(account->error());
    // rfind at position 0 checks for a prefix, as the reason in the middle of the message depends
    // on the system.
    EXPECT_EQ(account->error()->rfind("Couldn't delete your account: ", 0), 0u) << *account->error();
    EXPECT_NE(account->error()->find("Try again when you're online."), std::string::npos);
    // A failed deletion must leave the sign-in and the token as they were.
    EXPECT_TRUE(account->isSignedIn());
    EXPECT_EQ(library->token(), token);
    EXPECT_TRUE(hosts->shows(*account->error()));
    hosts->write("account-peer-delete-offline");

    // The same account object reaches the service again, so a changed address has to take effect
    // without rebuilding the client.
    store->set("cloudBase", serviceBase());
    runToEnd(account->deleteAccount());
    EXPECT_FALSE(account->error());
    EXPECT_FALSE(account->isSignedIn());
    // Once the service has confirmed, the token goes together with the account on both sides.
    EXPECT_FALSE(library->token());
    EXPECT_TRUE(control("GET", "/accounts").empty());
    EXPECT_TRUE(hosts->shows("Not signed in"));
}

} // namespace
} // namespace ovra::testing
