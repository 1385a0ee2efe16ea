// Full sign-ins against a real OAuth server (oauth2-mock-server, started here), with the browser step
// played by an HTTP client that follows the provider's redirect to our loopback receiver, and the
// tokens kept by a real Secret Service (gnome-keyring on a private session bus).
#include "NetFixture.h"

#include "calendar/CalendarClient.h"
#include "calendar/Url.h"
#include "calendar/auth/AuthError.h"
#include "calendar/auth/LoopbackServer.h"
#include "calendar/auth/MicrosoftAuth.h"
#include "calendar/auth/Pkce.h"
#include "platform/ChildProcess.h"
#include "support/PeerBrowser.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <filesystem>
#include <future>
#include <optional>
#include <utility>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

using ovra::testing::browse;
using ovra::testing::Keyring;
using ovra::testing::RawReply;

// Two servers share the work: the peer process answers the authorize, token and revoke addresses,
// and the inherited loopback server answers the calendar lookups from the replies a test
// registers. The keyring lives for the whole suite, while the peer, the store and the sign-in
// object are made anew for each test.
class PeerSignIn : public test::NetFixture {
protected:
    static void SetUpTestSuite() { keyring = new Keyring(); }
    static void TearDownTestSuite()
    {
        delete keyring;
        keyring = nullptr;
    }

    void SetUp() override
    {
        peer = std::make_unique<ChildProcess>(ChildProcess::Options{
            "/usr/bin/node", {std::string(OVRA_SOURCE_DIR) + "/tests/peers/oauth-server.mjs"}, {}, true, true, false, {}});
        // The peer reports its port on its first line of output, so reading that line also waits
        // until it can be reached.
        auto line = peer->readLine();
        ASSERT_TRUE(line && line->rfind("listening ", 0) == 0)
            << "the OAuth peer didn't start (scripts/setup installs it): " << line.value_or("");
        // The prefix "listening " is ten characters long, so "listening 4000" leaves "4000" as the
        // port.
        std::string base = "http://127.0.0.1:" + line->substr(10);
        endpoints.googleAuthorize = endpoints.microsoftAuthorize = base + "/authorize";
        keyringStore = makeSecretServiceStore();
        // Each test starts with an empty keyring.
        for (const char* service : {CalendarAuth::tokenService, TokenStore::service})
            for (auto& name : keyringStore->accounts(service))
                keyringStore->remove(service, name);
        start(keyringStore);
        // start() points the token endpoints at the loopback server; these come from the peer.
        endpoints.googleToken = endpoints.microsoftToken = base + "/token";
        endpoints.googleRevoke = base + "/revoke";
        // Built only after the endpoints above have their peer addresses, so the sign-in object is
        // handed the finished set.
        google = std::make_unique<GoogleAuth>(*auth, *http, workspace, *settings, endpoints);
        // Looks each request up by its path alone. A path that no test registered gets a 404 with
        // a JSON error, so a sign-in sees an ordinary failed lookup rather than a hanging one.
        server.setHandler([this](const ServedRequest& r) -> LoopbackHttpServer::Reply {
            std::lock_guard lock(mutex);
            auto it = replies.find(r.path);
            if (it == replies.end())
                return {json(404, R"({"error":{"message":"Not Found"}})")};
            return {it->second};
        });
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp failed, so the peer may not exist here.
        if (peer)
            peer->closeInput();
    }

    void serve(const std::string& path, HttpResponse response)
    {
        // Takes the same lock as the handler, since replies can be added while the server is
        // answering. A second call for the same path replaces the earlier reply.
        std::lock_guard lock(mutex);
        replies[path] = std::move(response);
    }

    // Runs a sign-in while the person in the browser signs in as user.
    Account signInAs(CalendarProvider provider, const std::string& user, std::optional<bool> edit = std::nullopt,
                     std::optional<std::string> hint = std::nullopt, RawReply* page = nullptr)
    {
        // Remembers how many pages were open before, because a test may sign in twice. With one
        // page already open, the second sign-in has to wait for a count of two, not just for a
        // list that isn't empty.
        size_t opened = workspace.opened.size();
        std::optional<Account> account;
        std::exception_ptr error;
        bool done = false;
        // The coroutine can't throw into this function, so it stores its exception, which is
        // rethrown below once the loop has finished.
        spawn([&]() -> Task<void> {
            try {
                account = co_await google->signIn(provider, edit, hint);
            } catch (...) {
                error = std::current_exception();
            }
            // Set last, after the account or the error is in place, because the waits below take
            // it as the sign that one of them can be read.
            done = true;
        });
        // A sign-in can also fail before it opens a page, so done ends the wait too.
        auto browserOpened = [&] { return done || workspace.opened.size() > opened; };
        for (int i = 0; i < 400 && !browserOpened(); ++i)
            loop.runUntil(browserOpened, 0s, 50ms);
        // Stays invalid when the sign-in ended without needing a browser; valid() below keeps
        // get() from being called on it then.
        std::future<RawReply> browser;
        if (!done)
            browser = browse(workspace.opened.back(), user);
        // The browser's request and the sign-in have to make progress together: the loop runs here
        // while the future stands for the browser's side.
        finish(done);
        // Waits for the page the browser ended on, so it comes after the loop has let the sign-in
        // answer the redirect.
        if (browser.valid() && page)
            *page = browser.get();
        if (error)
            std::rethrow_exception(error);
        // The coroutine stores either an account or an error before it ends, so having neither
        // means it was still running when finish() returned.
        if (!account)
            throw std::runtime_error("the sign-in didn't finish");
        return *account;
    }

    std::optional<std::string> keyringItem(const std::string& service, const std::string& name)
    {
        // Opens a store of its own instead of using keyringStore, so the value is read back from
        // the Secret Service and not from the object that wrote it.
        return makeSecretServiceStore()->read(service, name);
    }

    static Keyring* keyring;
    std::unique_ptr<ChildProcess> peer;
    std::shared_ptr<SecretStore> keyringStore;
    // Guards replies, which the test fills through serve() and the server's handler reads.
    std::mutex mutex;
    std::map<std::string, HttpResponse> replies;
};

Keyring* PeerSignIn::keyring = nullptr;

TEST_F(PeerSignIn, AGoogleSignInRunsEndToEndAndKeepsItsTokenInTheKeyring)
{
    serve("/calendar/v3/calendars/primary", json(200, R"({"kind":"calendar#calendar","id":"ana@example.com"})"));
    RawReply page;
    Account account = signInAs(CalendarProvider::Google, "ana@example.com", true, std::string("ana@example.com"), &page);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("You can close this tab and go back to Ovra."), std::string::npos);

    EXPECT_EQ(account.email, "ana@example.com");
    EXPECT_FALSE(account.refreshToken.empty());
    // Editing was asked for, so the granted scopes are the read-only one, a space, then the edit
    // scope.
    EXPECT_EQ(account.scopes, std::string(GoogleAuth::readOnlyScope) + " " + googleEditScope);
    EXPECT_TRUE(account.canEdit());
    EXPECT_EQ(auth->signingIn(), std::nullopt);
    EXPECT_EQ(keyringItem(CalendarAuth::tokenService, "ana@example.com"), account.refreshToken);

    // The authorization URL: its items in their order.
    auto url = Url::parse(workspace.opened.back());
    std::vector<std::string> items;
    for (auto& [name, value] : url->queryItems())
        items.push_back(name + "=" + value.value_or(""));
    // Stops the test before the fixed positions below are read. Items 4 and 6 aren't compared, but
    // the count still notices an item added or dropped.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], "client_id=google-client");
    // The receiver's port isn't fixed, so only the start of the address is compared; rfind with
    // position 0 is a starts-with check.
    EXPECT_EQ(items[1].rfind("redirect_uri=http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(items[2], "response_type=code");
    EXPECT_EQ(items[3], "scope=" + *account.scopes);
    EXPECT_EQ(items[5], "code_challenge_method=S256");
    EXPECT_EQ(items[7], "access_type=offline");
    EXPECT_EQ(items[8], "prompt=consent select_account");
    EXPECT_EQ(items[9], "login_hint=ana@example.com");

    // The access token came with the sign-in; the address lookup carried it.
    auto lookup = server.requestsTo("/calendar/v3/calendars/primary");
    ASSERT_EQ(lookup.size(), 1u);
    EXPECT_EQ(lookup[0].header("Authorization"), "Bearer " + auth->accessTokens.at("ana@example.com").token);
    // A refresh with the stored refresh token works against the same server.
    std::string fresh = run(google->validAccessToken(auth->accounts()[0], true));
    EXPECT_FALSE(fresh.empty());
}

// Drives the consent and the token request separately instead of through signIn(), so that the
// verifier can be swapped between the two steps.
TEST_F(PeerSignIn, TheTokenServerRefusesAWrongCodeVerifier)
{
    std::optional<std::string> failure;
    bool done = false;
    spawn([&]() -> Task<void> {
        try {
            ConsentCode consent = co_await google->consentCode([&](const std::string& redirect,
                                                                    const std::string& challenge,
                                                                    const std::string& state) {
                // The redirect address contains ":" and "/", so it is encoded before it goes into
                // the query.
                return endpoints.googleAuthorize + "?client_id=c&response_type=code&redirect_uri=" +
                       Url::encodeQueryValue(redirect) + "&code_challenge=" + challenge +
                       "&code_challenge_method=S256&state=" + state;
            });
            std::map<std::string, std::string> form;
            form["code"] = consent.code;
            form["client_id"] = "c";
            form["redirect_uri"] = consent.redirectURI;
            form["grant_type"] = "authorization_code";
            // A newly made verifier doesn't hash to the challenge sent with the authorization
            // request. The code, client and redirect address do match that request, so the
            // verifier is what the server has to object to.
            form["code_verifier"] = Pkce::make().verifier;
            co_await google->tokenRequest(std::move(form), endpoints.googleToken, CalendarProvider::Google);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        done = true;
    });
    auto opened = [&] { return !workspace.opened.empty(); };
    for (int i = 0; i < 400 && !opened(); ++i)
        loop.runUntil(opened, 0s, 50ms);
    // Without a page, back() below would read from an empty list.
    ASSERT_TRUE(opened());
    auto browser = browse(workspace.opened.back(), "ana@example.com");
    finish(done);
    ASSERT_TRUE(failure);
    // Only the start is pinned, as the rest of the message isn't this test's concern.
    EXPECT_EQ(failure->rfind("Google sign-in failed: ", 0), 0u) << *failure;
}

TEST_F(PeerSignIn, AMicrosoftSignInRunsEndToEnd)
{
    serve("/v1.0/me", json(200, R"({"@odata.context":"x","mail":null,"userPrincipalName":"mo@contoso.onmicrosoft.com"})"));
    Account account = signInAs(CalendarProvider::Microsoft, "mo@contoso.com", false);
    EXPECT_EQ(account.email, "mo@contoso.onmicrosoft.com");
    EXPECT_EQ(account.kind, CalendarProvider::Microsoft);
    EXPECT_EQ(account.editing, false);
    EXPECT_EQ(account.scopes, MicrosoftAuth::readOnlyScopes);
    // Microsoft tokens are kept under "ms:" plus the address, Google ones under the bare address,
    // so one address used with both providers has two separate items.
    EXPECT_EQ(keyringItem(CalendarAuth::tokenService, "ms:mo@contoso.onmicrosoft.com"), account.refreshToken);
    auto me = server.requestsTo("/v1.0/me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0].queryValue("$select"), "mail,userPrincipalName");

    auto url = Url::parse(workspace.opened.back());
    std::vector<std::string> names;
    for (auto& [name, value] : url->queryItems())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "response_mode", "scope",
                                               "code_challenge", "code_challenge_method", "state", "prompt"}));
    EXPECT_EQ(url->queryItems()[8].second, "select_account");
}

// The failed lookup leaves no address from /v1.0/me, yet each account must still get the address
// its person signed in with. Were both given the same fallback, the second would replace the first
// and its refresh token.
TEST_F(PeerSignIn, TwoMicrosoftSignInsWhoseLookupFailsKeepTwoAccounts)
{
    serve("/v1.0/me", json(401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token is empty."}})"));
    Account first = signInAs(CalendarProvider::Microsoft, "ana@contoso.com", false);
    Account second = signInAs(CalendarProvider::Microsoft, "bo@contoso.com", false);
    EXPECT_EQ(first.email, "ana@contoso.com");
    EXPECT_EQ(second.email, "bo@contoso.com");
    ASSERT_EQ(auth->accounts().size(), 2u);
    EXPECT_NE(auth->accounts()[0].refreshToken, auth->accounts()[1].refreshToken);
}

TEST_F(PeerSignIn, CancellingTheSignInWindowEndsTheSignInSilently)
{
    bool done = false;
    std::exception_ptr error;
    spawn([&]() -> Task<void> {
        try {
            co_await google->signIn(CalendarProvider::Google);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    auto opened = [&] { return !workspace.opened.empty(); };
    for (int i = 0; i < 400 && !opened(); ++i)
        loop.runUntil(opened, 0s, 50ms);
    // Nobody follows the opened page in this test, so the sign-in is still waiting when it is
    // cancelled.
    EXPECT_TRUE(google->isWaitingForBrowser());
    EXPECT_EQ(auth->signingIn(), CalendarProvider::Google);
    google->cancelSignIn();
    // Cancelling only asks for the end; the loop has to run until the coroutine has caught its
    // exception.
    finish(done);
    EXPECT_TRUE(isCancellation(error));
    EXPECT_EQ(auth->signingIn(), std::nullopt);
    EXPECT_TRUE(auth->accounts().empty());
    // The read-only scope is asked for when "calendarEditing" is unset.
    auto url = Url::parse(workspace.opened.back());
    // Position 3 holds the scope, as in the end-to-end Google test.
    EXPECT_EQ(url->queryItems()[3].second, GoogleAuth::readOnlyScope);
}

} // namespace
