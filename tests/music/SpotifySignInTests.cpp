// Spotify sign-ins against a real OAuth server (oauth2-mock-server, which checks PKCE), the browser
// step played by an HTTP client that follows its redirect to our loopback receiver, the Web API by a
// loopback stand-in, and the sign-in kept by a real keyring (gnome-keyring on a private bus).
#include "calendar/Url.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "music/SpotifyAccount.h"
#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/QtHttpClient.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"
#include "support/PeerBrowser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

using ovra::testing::browse;
using ovra::testing::Keyring;
using ovra::testing::rawGet;

// A port that was free a moment ago; `hold` keeps it taken by a listening socket.
struct Port {
    int fd = -1;
    uint16_t number = 0;
    // The zeroed `sin_port` lets the kernel pick a free port at bind, and `getsockname` then reads
    // back which one it was. `number` outlives the socket, so a released port can still be handed
    // to an account.
    explicit Port(bool hold)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        number = ntohs(a.sin_port);
        if (hold)
            ::listen(fd, 1);
        else
            release();
    }
    // Can be called twice: `fd` goes back to -1 after the close, so the destructor does nothing
    // for a port already released.
    void release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    ~Port() { release(); }
    // Whether something can listen on it now.
    bool isFree() const
    {
        // Tries the port for real with a second socket. `SO_REUSEADDR` keeps finished connections
        // still in TIME_WAIT from making the port look taken, while a socket listening there still
        // makes the bind fail.
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(number);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(probe, 1) == 0;
        ::close(probe);
        return ok;
    }
};

// Refuses every request, which drives the sign-in down its path for a browser that can't be
// opened.
class FailingWorkspace final : public Workspace {
public:
    bool open(const std::string&) override { return false; }
    bool hasApplicationFor(const std::string&) override { return false; }
    bool openFolder(const std::string&) override { return false; }
    bool openSettings(SettingsPage) override { return false; }
    bool canOpenSettings(SettingsPage) override { return false; }
};

const char* const playlists = R"({"items":[
  {"uri":"spotify:playlist:37i9dQZF1DXcBWIGoYBM5M","name":"Today's Top Hits","tracks":{"total":50},
   "images":[{"url":"https://i.scdn.co/image/ab67706f","width":null}],"owner":{"display_name":"Spotify"}}]})";

// One keyring serves the whole suite, while the settings, OAuth peer, token store and account are
// made anew for each test. A test calls `start`, then `signIn`, then runs the loop through
// `waitFor` while the peer or a raw request plays the browser.
class SpotifySignIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keyring = new Keyring(); }
    static void TearDownTestSuite()
    {
        delete keyring;
        keyring = nullptr;
    }

    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // The sink locks because messages may come from threads other than the test's. It captures
        // the fixture, so TearDown has to take it out before the members go.
        Log::setSink([this](LogLevel, std::string_view category, std::string_view message) {
            std::lock_guard lock(logMutex);
            logged += std::string(category) + ": " + std::string(message) + "\n";
        });
        // The process id keeps test processes running side by side out of each other's settings;
        // TearDown removes the domain again.
        settings = std::make_shared<Settings>("com.quillmore.ovra.spotify-signin-test-" + std::to_string(::getpid()));
        CalendarAuth::setBundledForTesting({});
        settings->set(SpotifyAccount::clientIDKey, std::string("0123456789abcdef0123456789abcdef"));
        peer = std::make_unique<ChildProcess>(ChildProcess::Options{
            "/usr/bin/node", {std::string(OVRA_SOURCE_DIR) + "/tests/peers/oauth-server.mjs"}, {}, true, true, false, {}});
        auto line = peer->readLine();
        // The peer reports its port on its first line. "listening " is ten characters, so
        // `substr(10)` turns "listening 41234" into "41234" for the base address.
        ASSERT_TRUE(line && line->rfind("listening ", 0) == 0)
            << "the OAuth peer didn't start (scripts/setup installs it): " << line.value_or("");
        std::string base = "http://127.0.0.1:" + line->substr(10);
        endpoints.authorize = base + "/authorize";
        endpoints.token = base + "/token";
        endpoints.webAPI = api.url("/");
        api.route("GET", "/v1/me", LoopbackHttpServer::json(200, R"({"display_name":"Ana B","id":"ana"})"));
        api.route("GET", "/v1/me/playlists", LoopbackHttpServer::json(200, playlists));
        keyringStore = makeSecretServiceStore();
        // The keyring is shared by the suite, so a sign-in saved by an earlier test would be
        // restored here and make the account start out signed in.
        for (auto& name : keyringStore->accounts(TokenStore::service))
            keyringStore->remove(TokenStore::service, name);
        tokens = std::make_unique<TokenStore>(*keyringStore, "");
    }
    void TearDown() override
    {
        // The account goes first, while the main loop, settings and token store it was built on
        // are still there. TearDown also runs after a failed assertion in SetUp, when no account
        // exists yet; the reset is then a no-op.
        account.reset();
        if (peer)
            peer->closeInput();
        Log::setSink({});
        settings->removePersistentDomain();
        MainLoop::setMain(nullptr);
    }

    // Replaces the fixture's account, so a reference from an earlier `start` is dead after this
    // call. The endpoints are passed at this moment: a test that changes one must do so before
    // calling `start`.
    SpotifyAccount& start(Workspace& where)
    {
        account = std::make_unique<SpotifyAccount>(http, where, *tokens, *settings, endpoints, port.number);
        return *account;
    }
    // The limit is 30 s of real time, because the peer and the keyring are separate processes that
    // don't follow the virtual clock. The condition is asked once more at the end, so success in
    // the last slice still counts.
    bool waitFor(const std::function<bool()>& condition)
    {
        auto limit = std::chrono::steady_clock::now() + 30s;
        while (!condition() && std::chrono::steady_clock::now() < limit)
            loop.runUntil(condition, 0s, 50ms);
        return condition();
    }
    // The keyring item as another program reads it.
    std::string secretTool()
    {
        ChildProcess::Options options;
        options.executable = "/usr/bin/secret-tool";
        options.arguments = {"lookup", "service", TokenStore::service, "account", SpotifyAccount::itemName};
        options.pipeOutput = true;
        options.timeLimit = std::chrono::milliseconds(20000);
        ChildProcess tool(options);
        // The output is read to its end before waiting for the exit; a tool blocked on a full pipe
        // would otherwise never finish.
        std::string out = tool.readAllOutput();
        tool.wait();
        if (!out.empty() && out.back() == '\n')
            out.pop_back();  // the tool ends its answer with a line break
        return out;
    }
    // Needs a URL that parses, since the result is dereferenced unchecked. A missing `state` gives
    // an empty string.
    std::string stateOf(const std::string& url)
    {
        for (auto& [name, value] : Url::parse(url)->queryItems())
            if (name == "state")
                return value.value_or("");
        return {};
    }

    static Keyring* keyring;
    // Declared ahead of the other members, so it is built before them and destroyed after them.
    VirtualLoop loop;
    // Set before the members below, which need a main loop.
    bool loopIsMain = (MainLoop::setMain(&loop), true);
    // Reserves nothing: it only finds a number for the sign-in's receiver, which must be able to
    // listen there itself.
    Port port{false};
    LoopbackHttpServer api;
    QtHttpClient http;
    RecordingWorkspace workspace;
    SpotifyEndpoints endpoints;
    std::shared_ptr<Settings> settings;
    std::unique_ptr<ChildProcess> peer;
    std::shared_ptr<SecretStore> keyringStore;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<SpotifyAccount> account;
    std::mutex logMutex;
    std::string logged;
};

Keyring* SpotifySignIn::keyring = nullptr;

TEST_F(SpotifySignIn, RunsEndToEndAndKeepsTheSignInInTheKeyring)
{
    SpotifyAccount& a = start(workspace);
    a.signIn();
    EXPECT_TRUE(a.signingIn());
    // Also stops when the sign-in ends early, so a failure shows its error at once instead of
    // after the full 30 s.
    ASSERT_TRUE(waitFor([&] { return !workspace.opened.empty() || !a.signingIn(); })) << a.error().value_or("");
    ASSERT_EQ(workspace.opened.size(), 1u) << a.error().value_or("");
    a.signIn();  // already signing in: nothing more
    std::string url = workspace.opened.back();
    // The browser's request runs beside the test. Its answer is collected only after the loop has
    // carried the sign-in to its end.
    auto page = browse(url, "ana");
    ASSERT_TRUE(waitFor([&] { return !a.signingIn(); }));
    EXPECT_EQ(page.get().status, 200);
    EXPECT_EQ(workspace.opened.size(), 1u);

    // The authorize URL: its seven items in order, the redirect on the loopback port.
    auto items = Url::parse(url)->queryItems();
    std::vector<std::string> names;
    for (auto& [name, value] : items)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"client_id", "response_type", "redirect_uri", "scope",
                                               "code_challenge_method", "code_challenge", "state"}));
    // The indexes below rely on the order just checked: 0 is the client ID, 2 the redirect, 3 the
    // scope, 5 the challenge and 6 the state.
    EXPECT_EQ(items[0].second, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(items[2].second, "http://127.0.0.1:" + std::to_string(port.number) + "/callback");
    EXPECT_EQ(items[3].second, "playlist-read-private playlist-read-collaborative");
    // Parsing turns the separator back into a space, so the raw URL is searched too: the space
    // must travel as %20, not as a plus sign.
    EXPECT_NE(url.find("scope=playlist-read-private%20playlist-read-collaborative"), std::string::npos);
    // A PKCE S256 challenge is a 32-byte SHA-256 hash in unpadded base64url: 256 bits at 6 per
    // character round up to 43.
    EXPECT_EQ(items[5].second->size(), 43u);
    EXPECT_EQ(items[6].second->size(), 22u);
    // Both values must stay within the base64url alphabet, with no plus, slash or equals sign that
    // would need escaping in a query.
    for (auto& [name, value] : items)
        if (name == "code_challenge" || name == "state")
            EXPECT_EQ(value->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                      std::string::npos);

    EXPECT_FALSE(a.error()) << *a.error();
    EXPECT_TRUE(a.signedIn());
    EXPECT_EQ(a.name(), "Ana B");
    ASSERT_EQ(a.playlists().size(), 1u);
    EXPECT_EQ(a.playlists()[0].subtitle, "50 songs");
    auto me = api.requestsTo("/v1/me");
    ASSERT_EQ(me.size(), 1u);
    // Drops the seven characters of "Bearer ", leaving the bare access token to search for in the
    // log and files below.
    std::string access = me[0].header("Authorization").value_or("").substr(7);
    EXPECT_FALSE(access.empty());

    // Saved compactly in the real keyring, where another program finds it.
    std::string item = secretTool();
    auto saved = nlohmann::json::parse(item);
    // `dump()` without an indent writes no spaces and sorts the keys, so equal text proves the
    // item is compact as well as valid.
    EXPECT_EQ(item, saved.dump());
    ASSERT_TRUE(saved.contains("refresh"));
    EXPECT_EQ(saved["name"], "Ana B");
    // Just `name` and `refresh`: the short-lived access token isn't stored.
    EXPECT_EQ(saved.size(), 2u);

    // A new account (the next launch) restores it, and its refresh works against the peer.
    SpotifyAccount next(http, workspace, *tokens, *settings, endpoints, port.number);
    // True before the loop runs again, so the constructor itself restores the sign-in from the
    // store.
    EXPECT_TRUE(next.signedIn());
    EXPECT_EQ(next.name(), "Ana B");
    bool refreshed = false;
    // The coroutine refers to `next` and `refreshed` on this stack frame, so the test has to wait
    // for it before leaving. The flag is set after `validToken` returns and stays false if it
    // throws.
    spawn([&]() -> Task<void> {
        co_await next.validToken();
        refreshed = true;
    });
    EXPECT_TRUE(waitFor([&] { return refreshed; }));
    EXPECT_TRUE(port.isFree()) << "the receiver is closed";

    // No token in the log or in any file the run left.
    std::string refresh = saved["refresh"].get<std::string>();
    {
        std::lock_guard lock(logMutex);
        EXPECT_EQ(logged.find(access), std::string::npos) << logged;
        EXPECT_EQ(logged.find(refresh), std::string::npos) << logged;
    }
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const char* root = std::getenv(folder);
        if (!root || !std::filesystem::exists(root))
            continue;
        for (auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            // Files above 1 MiB (1 << 20 bytes) are passed over, so the check covers the smaller
            // ones.
            if (!entry.is_regular_file() || entry.file_size() > (1 << 20))
                continue;
            std::string text = files::read(entry.path().string()).value_or("");
            EXPECT_EQ(text.find(refresh), std::string::npos) << entry.path();
            EXPECT_EQ(text.find(access), std::string::npos) << entry.path();
        }
    }
}

TEST_F(SpotifySignIn, CancellingEndsItSilentlyAndFreesThePort)
{
    SpotifyAccount& a = start(workspace);
    a.signIn();
    ASSERT_TRUE(waitFor([&] { return !workspace.opened.empty(); }));
    // Shows that the receiver really was listening; without this, the free port at the end would
    // prove nothing about cancelling.
    EXPECT_FALSE(port.isFree());
    a.cancelSignIn();
    // Cancelling may need the loop to wind the sign-in down, so the outcome is checked once
    // `signingIn` turns false.
    ASSERT_TRUE(waitFor([&] { return !a.signingIn(); }));
    EXPECT_FALSE(a.error());
    EXPECT_FALSE(a.signedIn());
    EXPECT_TRUE(port.isFree());
}

TEST_F(SpotifySignIn, TheSignInWindowHostsTheBrowserWaitAndClosesWhenTheCodeArrives)
{
    SpotifyAccount& a = start(workspace);
    std::vector<std::string> steps;
    // The host receives the browser wait as an operation and must await it. Code before the await
    // stands for showing the window, code after it for closing it, so the two steps also prove the
    // wait returned.
    a.signInHost = [&](std::function<Task<void>()> operation) -> Task<void> {
        steps.push_back("shown");
        co_await operation();
        steps.push_back("closed");
    };
    a.signIn();
    ASSERT_TRUE(waitFor([&] { return !workspace.opened.empty(); }));
    auto page = browse(workspace.opened.back(), "ana");
    ASSERT_TRUE(waitFor([&] { return !a.signingIn(); }));
    EXPECT_EQ(steps, (std::vector<std::string>{"shown", "closed"}));
    EXPECT_TRUE(a.signedIn());
}

// The blocks share the settings, store and endpoints, so their order matters. The third leaves
// `endpoints.token` pointing at a server that ends with its block, and the fourth removes the
// client ID that the earlier ones need.
TEST_F(SpotifySignIn, FailuresSaySoAndLeaveNothingListening)
{
    // The port is busy.
    {
        Port busy(true);
        SpotifyAccount a(http, workspace, *tokens, *settings, endpoints, busy.number);
        a.signIn();
        // Checked without running the loop: a busy port is reported before `signIn` returns, and
        // no browser page is opened.
        EXPECT_FALSE(a.signingIn());
        EXPECT_EQ(a.error(), "Couldn't start sign-in (port " + std::to_string(busy.number) + " is busy).");
        EXPECT_TRUE(workspace.opened.empty());
    }
    // No browser starts.
    {
        FailingWorkspace none;
        SpotifyAccount& a = start(none);
        a.signIn();
        EXPECT_EQ(a.error(), "Couldn't open your web browser for the sign-in.");
        EXPECT_FALSE(a.signingIn());
        // The receiver's port must be given back when the browser fails to open, or the next
        // attempt would find it busy.
        EXPECT_TRUE(port.isFree());
    }
    // The token endpoint answers without a refresh token: the earlier sign-in stays.
    {
        // Saved before `start`, so the new account restores Bo's sign-in and has something to lose
        // when the exchange fails.
        tokens->set(SpotifyAccount::savedText("earlier", "Bo"), SpotifyAccount::itemName);
        LoopbackHttpServer token;
        token.route("POST", "/api/token",
                    LoopbackHttpServer::json(200, R"({"access_token":"a","token_type":"Bearer","expires_in":3600})"));
        endpoints.token = token.url("/api/token");
        SpotifyAccount& a = start(workspace);
        a.signIn();
        ASSERT_TRUE(waitFor([&] { return !workspace.opened.empty(); }));
        std::string state = stateOf(workspace.opened.back());
        // The request blocks until it is answered, so it runs on another thread while this one
        // keeps the loop going.
        auto redirect = std::async(std::launch::async, [&] {
            return rawGet(a.redirectURI() + "?code=abc&state=" + state);
        });
        ASSERT_TRUE(waitFor([&] { return !a.signingIn(); }));
        // The browser gets its page even though the sign-in as a whole fails; the error is shown
        // by the account instead.
        EXPECT_EQ(redirect.get().status, 200);
        EXPECT_EQ(a.error(), "Spotify didn't finish signing in.");
        EXPECT_EQ(a.name(), "Bo");
        EXPECT_TRUE(a.signedIn());
        EXPECT_EQ(tokens->get(SpotifyAccount::itemName), R"({"name":"Bo","refresh":"earlier"})");
        EXPECT_TRUE(port.isFree());
        auto exchange = token.requestsTo("/api/token");
        ASSERT_EQ(exchange.size(), 1u);
        // OAuth requires the exchange to repeat the redirect address used for authorizing, here in
        // its form-encoded spelling.
        EXPECT_NE(exchange[0].body.find("redirect_uri=" + Url::encodeQueryValue(a.redirectURI())), std::string::npos);
        EXPECT_NE(exchange[0].body.find("grant_type=authorization_code"), std::string::npos);
    }
    // No client ID in this build.
    {
        // Both sources of a client ID have to be empty, the setting and the bundled one, to reach
        // this error.
        settings->remove(SpotifyAccount::clientIDKey);
        CalendarAuth::setBundledForTesting({});
        SpotifyAccount& a = start(workspace);
        a.signIn();
        EXPECT_EQ(a.error(), "This build has no Spotify client ID; the README says how to add one.");
        EXPECT_FALSE(a.signingIn());
    }
}

} // namespace
