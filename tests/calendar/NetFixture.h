/*
 * Signs test accounts in and runs their requests against a server on the same machine. The
 * constructor installs the virtual loop and fills in the client ids, but the service objects exist
 * only after start(), which a test calls before it uses auth, http or google. They are built from
 * one another, so the order in which they are made and torn down matters. A test then hands its
 * tasks to run() or errorOf(), which turn the loop until the task ends.
 */
#pragma once
// A calendar account service over an in-memory keyring and the real HTTP client, with a loopback
// server standing in for Google Calendar, Microsoft Graph and the token endpoints.
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "calendar/auth/TokenStore.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/QtHttpClient.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"
#include "support/LoopTasks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ovra::test {

class NetFixture : public ::testing::Test {
protected:
    NetFixture()
    {
        MainLoop::setMain(&loop);
        static std::atomic<int> counter{0};
        // The process id and a counter make up the name, so tests that run side by side don't
        // share settings.
        settings = std::make_shared<Settings>("com.quillmore.ovra.calnet-test-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(counter++));
        settings->set("clientID", std::string("google-client"));
        settings->set("clientSecret", std::string("google-secret"));
        settings->set("microsoftClientID", std::string("ms-client"));
    }
    ~NetFixture() override
    {
        // What uses the others goes first: google was given auth and http. All three go while the
        // loop is still the main one, so work they do on destruction still finds it.
        google.reset();
        auth.reset();
        http.reset();
        MainLoop::setMain(nullptr);
    }

    // Makes the services; call after changing the endpoints or the keyring.
    void start(std::shared_ptr<SecretStore> keyring = nullptr)
    {
        secrets = keyring ? keyring : std::make_shared<MemorySecretStore>();
        tokens = std::make_unique<TokenStore>(*secrets, "");
        auth = std::make_unique<CalendarAuth>(*tokens, *secrets, *settings);
        http = std::make_unique<QtHttpClient>();
        endpoints.googleToken = server.url("/token");
        endpoints.googleRevoke = server.url("/revoke");
        endpoints.googleCalendar = server.url("/calendar/v3");
        endpoints.microsoftToken = server.url("/common/oauth2/v2.0/token");
        endpoints.graph = server.url("/v1.0");
        google = std::make_unique<GoogleAuth>(*auth, *http, workspace, *settings, endpoints);
    }

    // Runs the task on the loop until it ends (real I/O included); rethrows its error.
    template <class T>
    T run(Task<T> task)
    {
        return ovra::testing::runToEnd(loop, std::move(task));
    }
    void finish(const bool& done) { ASSERT_TRUE(ovra::testing::turnUntil(loop, done)) << "the task didn't finish"; }
    std::string errorOf(Task<void> task)
    {
        try {
            // run() hands back the task's value, so the void task is wrapped in one that returns
            // an int. The lambda and its captures live until the full expression ends, and run()
            // finishes the task within it.
            run([&]() -> Task<int> {
                co_await std::move(task);
                co_return 0;
            }());
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }

    Account googleAccount(std::string email = "ana@example.com")
    {
        Account a;
        a.email = std::move(email);
        a.refreshToken = "refresh-" + a.email;
        a.scopes = GoogleAuth::readOnlyScope;
        return a;
    }
    Account microsoftAccount(std::string email = "mo@contoso.com")
    {
        Account a;
        a.email = std::move(email);
        a.refreshToken = "refresh-" + a.email;
        a.scopes = "offline_access openid email User.Read Calendars.Read";
        a.kind = CalendarProvider::Microsoft;
        a.editing = false;
        return a;
    }
    // Stores the account with a token that is good for an hour.
    void signedIn(const Account& a, std::string token = "")
    {
        // An empty token is replaced by "token-" plus the address, which differs from account to
        // account.
        auth->store(a, token.empty() ? "token-" + a.email : token, 3600);
    }

    static HttpResponse json(int status, std::string body) { return LoopbackHttpServer::json(status, std::move(body)); }

    VirtualLoop loop;
    LoopbackHttpServer server;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<SecretStore> secrets;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<CalendarAuth> auth;
    std::unique_ptr<QtHttpClient> http;
    RecordingWorkspace workspace;
    OAuthEndpoints endpoints;
    std::unique_ptr<GoogleAuth> google;
};

} // namespace ovra::test
