// The online library client on the virtual loop, against a scripted service.
#pragma once

#include "library/CloudLibrary.h"
#include "library/Keychain.h"
#include "platform/FakeHttpClient.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/ThemeLibrary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra {
class BoardStore;
}

namespace ovra::testing {

// Besides being the client's base URL, this is the prefix that PairingTest::trail cuts off by
// length, and its host appears in the expected "Couldn't reach 127.0.0.1." sentences.
inline constexpr const char* testBase = "http://127.0.0.1:9";

// What the scripted service answers: a handler per request, else the document for reads, 200 for
// writes, 404 for the board, and a wait that answers at once with the document's revision.
struct ScriptedService {
    json::Value document = json::Value::object();
    int readStatus = 200;
    int writeStatus = 200;
    std::string writeReply = "{}";
    // When set, this takes each request in place of standard(). A handler that cares about only
    // some requests must pass the rest to standard() itself.
    std::function<HttpResponse(const HttpRequest&)> override;
    std::vector<json::Value> writes;

    HttpResponse answer(const HttpRequest& request)
    {
        if (override)
            return override(request);
        return standard(request);
    }
    HttpResponse standard(const HttpRequest& request)
    {
        bool wait = request.url.find("wait=") != std::string::npos;
        // Tested before the method and the wait, so a board URL gets 404 however it is asked for.
        if (request.url.find("/api/board") != std::string::npos)
            return {404, {}, "{}"};
        // Doesn't look at readStatus: a test that makes reads fail still has its waits answered
        // with 200.
        if (request.method == "GET" && wait)
            return {200, {}, json::write(json::Value{{"rev", document.value("rev", 0)}, {"active", false}})};
        if (request.method == "GET")
            return {readStatus, {}, json::write(document)};
        if (request.method == "PUT") {
            // Recorded whatever writeStatus says, so this lists attempts, not accepted writes. The
            // document itself stays as the test set it.
            writes.push_back(json::Value::parse(request.body));
            return {writeStatus, {}, writeReply};
        }
        return {200, {}, "{}"};
    }
};

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        Settings::redirectStandard(store);
        store->removePersistentDomain();
        // Set after the domain is cleared, which would otherwise wipe it again.
        store->set("cloudBase", testBase);
        SecretStore::setStandard(secrets);
        ThemeLibrary::resetSync();
    }
    void TearDown() override
    {
        // The client goes first, while the loop, settings and secrets it uses are still installed.
        // The loop then finishes what is left before those are taken away.
        library.reset();
        loop.runUntilSettled();
        store->removePersistentDomain();
        Settings::redirectStandard(nullptr);
        SecretStore::setStandard(nullptr);
        MainLoop::setMain(nullptr);
    }

    // The client, holding the token (none: not connected).
    CloudLibrary& make(std::optional<std::string> token = "t0k")
    {
        // Passing none doesn't remove a token stored earlier, so tests that make several clients
        // clear the secret themselves.
        if (token)
            secrets->write(Keychain::service, Keychain::account, "library", *token);
        CloudLibrary::Services services;
        services.http = &http;
        services.board = board;
        services.bootClock = [this] {
            // Adding sleptSeconds lets the boot clock run ahead of the loop's clock, as after a
            // sleep, without firing timers.
            return std::chrono::duration<double>(loop.now().time_since_epoch()).count() + sleptSeconds;
        };
        hooks.overlayUp = [this] { return overlay; };
        library = std::make_unique<CloudLibrary>(std::move(services), hooks);
        return *library;
    }
    void syncNow()
    {
        spawn(library->sync());
        loop.runUntilSettled();
    }
    // Requests to a path, by method ("GET", "PUT"), counting waits apart.
    size_t count(const std::string& method, const std::string& path, bool waits = false) const
    {
        size_t n = 0;
        // Setting from to the current number of requests makes later counts cover only what
        // follows. The path may match anywhere in the URL.
        for (size_t i = from; i < http.requests().size(); ++i)
            if (const HttpRequest& r = http.requests()[i]; r.method == method && r.url.find(path) != std::string::npos &&
                (r.url.find("wait=") != std::string::npos) == waits)
                ++n;
        return n;
    }

    VirtualLoop loop;
    std::shared_ptr<Settings> store = std::make_shared<Settings>("library-tests");
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    ScriptedService service;
    // Looks service up on each request, so a test can change its answers after the client is made.
    FakeHttpClient http{[this](const HttpRequest& request) { return service.answer(request); }};
    CloudLibrary::Hooks hooks;
    BoardStore* board = nullptr;
    bool overlay = false;
    double sleptSeconds = 0;
    // Requests before this index aren't counted.
    size_t from = 0;
    // Declared last so that it is destroyed before the members it was given.
    std::unique_ptr<CloudLibrary> library;
};

} // namespace ovra::testing
