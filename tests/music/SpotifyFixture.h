#pragma once
// A Spotify account over an in-memory keyring and the real HTTP client, with one loopback server
// standing in for Spotify's token endpoint and Web API, answering in their JSON.
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "music/SpotifyAccount.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/QtHttpClient.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"
#include "support/LoopTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace ovra::test {

class SpotifyFixture : public ::testing::Test {
protected:
    SpotifyFixture()
    {
        MainLoop::setMain(&loop);
        static std::atomic<int> counter{0};
        settings = std::make_shared<Settings>("com.quillmore.ovra.spotify-test-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(counter++));
        CalendarAuth::setBundledForTesting({});
        settings->set(SpotifyAccount::clientIDKey, std::string("0123456789abcdef0123456789abcdef"));
        endpoints.authorize = server.url("/authorize");
        endpoints.token = server.url("/api/token");
        endpoints.webAPI = server.url("/");
    }
    ~SpotifyFixture() override
    {
        account.reset();
        http.reset();
        settings->removePersistentDomain();
        MainLoop::setMain(nullptr);
    }

    // Makes the account over what is saved now.
    SpotifyAccount& start()
    {
        account.reset();
        account = std::make_unique<SpotifyAccount>(*http, workspace, tokens, *settings, endpoints);
        return *account;
    }
    // Saves a sign-in as an earlier run would have left it, then makes the account.
    SpotifyAccount& signedIn(std::string refresh = "refresh-1", std::optional<std::string> name = "Ana")
    {
        tokens.set(SpotifyAccount::savedText(refresh, name), SpotifyAccount::itemName);
        return start();
    }

    // Runs the task on the loop until it ends (real I/O included); rethrows its error.
    template <class T>
    T run(Task<T> task)
    {
        return ovra::testing::runToEnd(loop, std::move(task));
    }
    void finish(const bool& done) { ASSERT_TRUE(ovra::testing::turnUntil(loop, done)) << "the task didn't finish"; }
    template <class T>
    std::string errorOf(Task<T> task)
    {
        try {
            run(std::move(task));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
    // Waits until the account's playlist load has ended.
    void settleLoad()
    {
        bool idle = false;
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(idle = !account->loading()) && std::chrono::steady_clock::now() < limit)
            loop.runUntil([&] { return !account->loading(); }, std::chrono::seconds(0), std::chrono::milliseconds(50));
        ASSERT_TRUE(idle) << "the playlist load didn't end";
    }

    std::optional<std::string> saved() { return secrets->read(TokenStore::service, SpotifyAccount::itemName); }
    static HttpResponse json(int status, std::string body) { return LoopbackHttpServer::json(status, std::move(body)); }
    static std::string tokenReply(const std::string& access, std::optional<std::string> refresh = std::nullopt,
                                  std::string expires = "3600")
    {
        std::string body = R"({"access_token":")" + access + R"(","token_type":"Bearer","expires_in":)" + expires;
        if (refresh)
            body += R"(,"refresh_token":")" + *refresh + "\"";
        return body + "}";
    }

    VirtualLoop loop;
    // Set before the members below, which need a main loop.
    bool loopIsMain = (MainLoop::setMain(&loop), true);
    LoopbackHttpServer server;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    TokenStore tokens{*secrets, ""};
    std::unique_ptr<QtHttpClient> http = std::make_unique<QtHttpClient>();
    RecordingWorkspace workspace;
    SpotifyEndpoints endpoints;
    std::unique_ptr<SpotifyAccount> account;
};

} // namespace ovra::test
