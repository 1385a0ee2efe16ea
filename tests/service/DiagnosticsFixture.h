/*
 * Supplies the shared setup for tests that drive Diagnostics from consent to disk and network. A
 * test builds a service, started or not, records events, and then settles the loop and the pending
 * writes before it looks at the files or at the requests the server received. The service borrows
 * the settings and the HTTP client by raw pointer and calls back into the fixture, so the fixture
 * must outlive it. The callbacks read the fixture's fields when called, which lets a test change
 * them after the service is built.
 */
#pragma once
// The diagnostics service over a private settings domain, a scratch folder, the virtual loop and the
// real HTTP client talking to a recording loopback server.
#include "service/Diagnostics.h"

#include "../platform/TestEnvironment.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/QtHttpClient.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace ovra::test {

class DiagnosticsFixture : public ::testing::Test {
protected:
    DiagnosticsFixture()
    {
        // Set before any service or client is built, so that they find the virtual loop as the
        // main one.
        MainLoop::setMain(&loop);
        folders::ensure(folders::config());
        static int counter = 0;
        // The process id separates test programs running side by side, and the counter separates
        // fixtures within one program.
        settings = std::make_unique<Settings>("diagnostics-test-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(++counter));
        settings->removePersistentDomain();
        // Only the path is set here. The folder is not created, so tests can check that nothing
        // was written.
        folder = home.path() + "/data/ovra/Diagnostics";
        base = server.url("/");
    }
    ~DiagnosticsFixture() override
    {
        // The service goes first because it points at the settings and the client, and because
        // base and onMeterEnd, declared after it, would otherwise be destroyed before it. The main
        // loop is cleared only once both are gone.
        service.reset();
        http.reset();
        MainLoop::setMain(nullptr);
    }

    Diagnostics::Services services(bool eligible = true)
    {
        // One client is kept across several calls, so a service built later does not invalidate
        // the pointer an earlier one holds.
        if (!http)
            http = std::make_unique<QtHttpClient>();
        Diagnostics::Services s;
        s.settings = settings.get();
        s.http = http.get();
        s.folder = folder;
        s.eligible = eligible;
        s.baseURL = [this]() -> std::optional<std::string> { return base; };
        s.overlayUp = [this] { return overlayUp; };
        s.endMeter = [this] {
            // Counted before the hook runs, so the hook already sees the new total.
            ++meterEnds;
            if (onMeterEnd)
                onMeterEnd();
        };
        s.appInfo = [] { return json::Value{{"version", "1.2.3"}, {"build", "abc1234"}}; };
        s.deviceInfo = [] { return json::Value{{"ramGB", 16}, {"hz", {60}}}; };
        return s;
    }

    // The new service is constructed before the assignment destroys the old one, and any reference
    // from an earlier call dangles afterwards. Tests that need the old one gone first reset
    // service themselves.
    Diagnostics& make(bool eligible = true)
    {
        service = std::make_unique<Diagnostics>(services(eligible));
        return *service;
    }

    // A started service with the consent stored as yes, its first events (the launch) cleared.
    Diagnostics& started()
    {
        settings->set("shareDiagnostics", true);
        make();
        // The launch event is still in the queue when this returns, so tests that count events
        // must include it.
        service->start();
        return *service;
    }

    // Events are numbered from 0 in n, which lets tests recognise them after trimming or upload;
    // padding makes each one larger by that many bytes.
    void queue(int count, std::size_t padding = 0)
    {
        for (int i = 0; i < count; ++i)
            service->record(json::Value{{"type", "test"}, {"n", i}, {"pad", std::string(padding, 'x')}});
    }

    void settle()
    {
        // The loop runs first so that writes queued by its callbacks are covered by the drain.
        loop.runUntilSettled();
        if (service)
            service->drainWrites();
    }

    // Settles before reading, so the result reflects all queued writes. A file that can't be read
    // gives nullopt, while malformed JSON throws and fails the test.
    std::optional<nlohmann::json> file(const std::string& name)
    {
        settle();
        auto text = files::read(folder + "/" + name);
        if (!text)
            return std::nullopt;
        return nlohmann::json::parse(*text);
    }

    // The events of each POST the server received, as their "n".
    std::vector<std::vector<int>> postedBatches()
    {
        std::vector<std::vector<int>> batches;
        for (const ServedRequest& r : server.requestsTo("/api/telemetry")) {
            // Deletions go to the same path and carry no batch.
            if (r.method != "POST")
                continue;
            std::vector<int> ns;
            auto body = nlohmann::json::parse(r.body);
            // Events without a number, such as the launch, appear as -1.
            for (auto& e : body["events"])
                ns.push_back(e.value("n", -1));
            batches.push_back(ns);
        }
        return batches;
    }

    // Declared first, so the scratch folder outlives every other member.
    ScratchHome home;
    VirtualLoop loop;
    std::unique_ptr<Settings> settings;
    LoopbackHttpServer server;
    std::unique_ptr<QtHttpClient> http;
    std::unique_ptr<Diagnostics> service;
    std::string folder;
    std::optional<std::string> base;
    bool overlayUp = false;
    int meterEnds = 0;
    std::function<void()> onMeterEnd;
};

} // namespace ovra::test
