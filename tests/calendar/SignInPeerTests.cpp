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

struct RawReply {
    int status = 0;
    std::string location;
    std::string body;
};

// A blocking GET of an http://127.0.0.1 URL, without following redirects.
RawReply rawGet(const std::string& url)
{
    RawReply reply;
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0)
        return reply;
    size_t slash = url.find_first_of("/?", prefix.size());
    std::string host = url.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    int port = std::atoi(url.c_str() + prefix.size());
    std::string target = slash == std::string::npos ? "/" : url.substr(slash);
    if (target[0] == '?')
        target = "/" + target;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return reply;
    }
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        text.append(buf, size_t(n));
    ::close(fd);
    if (text.size() > 12)
        reply.status = std::atoi(text.c_str() + 9);
    std::string head = text.substr(0, text.find("\r\n\r\n"));
    for (const char* name : {"\r\nLocation: ", "\r\nlocation: "})
        if (auto at = head.find(name); at != std::string::npos)
            reply.location = head.substr(at + strlen(name), head.find("\r\n", at + 2) - at - strlen(name));
    reply.body = text.substr(std::min(text.size(), head.size() + 4));
    return reply;
}

// The person in the browser: opens the authorization URL as the given user and follows the redirect.
std::future<RawReply> browse(std::string url, std::string user)
{
    return std::async(std::launch::async, [url, user] {
        RawReply provider = rawGet(url + "&test_user=" + Url::encodeQueryValue(user));
        if (provider.status != 302)
            return provider;
        return rawGet(provider.location);
    });
}

// One private session bus with an unlocked keyring for the whole suite.
class Keyring {
public:
    Keyring()
    {
        for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
            if (const char* value = ::getenv(name))
                saved_.emplace_back(name, value);
            else
                saved_.emplace_back(name, std::nullopt);
        char pattern[] = "/tmp/ovra-keyring-XXXXXX";
        runtime_ = ::mkdtemp(pattern);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        bus_ = std::make_unique<ChildProcess>(ChildProcess::Options{
            "/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"}, {}, false, true, false, {}});
        auto address = bus_->readLine();
        if (!address)
            throw std::runtime_error("no session bus");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
        ChildProcess keyring(ChildProcess::Options{
            "/bin/sh",
            {"-c", "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1;"
                   " gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1"},
            // Its own keyring files: parallel runs must never share (or race to create) one.
            {{"XDG_DATA_HOME", runtime_ + "/data"}},
            false,
            false,
            false,
            std::chrono::milliseconds(20000)});
        keyring.wait();
    }
    ~Keyring()
    {
        bus_.reset();
        std::error_code ignored;  // the keyring daemon may still be clearing its folder
        std::filesystem::remove_all(runtime_, ignored);
        // The suites after this one get the bus and folder they had, not the ones just removed.
        for (const auto& [name, value] : saved_)
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
    std::string runtime_;
    std::unique_ptr<ChildProcess> bus_;
};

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
        auto line = peer->readLine();
        ASSERT_TRUE(line && line->rfind("listening ", 0) == 0)
            << "the OAuth peer didn't start (scripts/setup installs it): " << line.value_or("");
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
        google = std::make_unique<GoogleAuth>(*auth, *http, workspace, *settings, endpoints);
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
        if (peer)
            peer->closeInput();
    }

    void serve(const std::string& path, HttpResponse response)
    {
        std::lock_guard lock(mutex);
        replies[path] = std::move(response);
    }

    // Runs a sign-in while the person in the browser signs in as user.
    Account signInAs(CalendarProvider provider, const std::string& user, std::optional<bool> edit = std::nullopt,
                     std::optional<std::string> hint = std::nullopt, RawReply* page = nullptr)
    {
        size_t opened = workspace.opened.size();
        std::optional<Account> account;
        std::exception_ptr error;
        bool done = false;
        spawn([&]() -> Task<void> {
            try {
                account = co_await google->signIn(provider, edit, hint);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        });
        auto browserOpened = [&] { return done || workspace.opened.size() > opened; };
        for (int i = 0; i < 400 && !browserOpened(); ++i)
            loop.runUntil(browserOpened, 0s, 50ms);
        std::future<RawReply> browser;
        if (!done)
            browser = browse(workspace.opened.back(), user);
        finish(done);
        if (browser.valid() && page)
            *page = browser.get();
        if (error)
            std::rethrow_exception(error);
        if (!account)
            throw std::runtime_error("the sign-in didn't finish");
        return *account;
    }

    std::optional<std::string> keyringItem(const std::string& service, const std::string& name)
    {
        return makeSecretServiceStore()->read(service, name);
    }

    static Keyring* keyring;
    std::unique_ptr<ChildProcess> peer;
    std::shared_ptr<SecretStore> keyringStore;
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
    EXPECT_EQ(account.scopes, std::string(GoogleAuth::readOnlyScope) + " " + googleEditScope);
    EXPECT_TRUE(account.canEdit());
    EXPECT_EQ(auth->signingIn(), std::nullopt);
    EXPECT_EQ(keyringItem(CalendarAuth::tokenService, "ana@example.com"), account.refreshToken);

    // The authorization URL: its items in their order.
    auto url = Url::parse(workspace.opened.back());
    std::vector<std::string> items;
    for (auto& [name, value] : url->queryItems())
        items.push_back(name + "=" + value.value_or(""));
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], "client_id=google-client");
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

TEST_F(PeerSignIn, TheTokenServerRefusesAWrongCodeVerifier)
{
    std::optional<std::string> failure;
    bool done = false;
    spawn([&]() -> Task<void> {
        try {
            ConsentCode consent = co_await google->consentCode([&](const std::string& redirect,
                                                                    const std::string& challenge,
                                                                    const std::string& state) {
                return endpoints.googleAuthorize + "?client_id=c&response_type=code&redirect_uri=" +
                       Url::encodeQueryValue(redirect) + "&code_challenge=" + challenge +
                       "&code_challenge_method=S256&state=" + state;
            });
            std::map<std::string, std::string> form;
            form["code"] = consent.code;
            form["client_id"] = "c";
            form["redirect_uri"] = consent.redirectURI;
            form["grant_type"] = "authorization_code";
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
    ASSERT_TRUE(opened());
    auto browser = browse(workspace.opened.back(), "ana@example.com");
    finish(done);
    ASSERT_TRUE(failure);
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
    EXPECT_TRUE(google->isWaitingForBrowser());
    EXPECT_EQ(auth->signingIn(), CalendarProvider::Google);
    google->cancelSignIn();
    finish(done);
    EXPECT_TRUE(isCancellation(error));
    EXPECT_EQ(auth->signingIn(), std::nullopt);
    EXPECT_TRUE(auth->accounts().empty());
    // The read-only scope is asked for when "calendarEditing" is unset.
    auto url = Url::parse(workspace.opened.back());
    EXPECT_EQ(url->queryItems()[3].second, GoogleAuth::readOnlyScope);
}

} // namespace
