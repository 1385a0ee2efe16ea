// The assistant's stills relayed by this computer: the client on the Qt loop with the real HTTP client
// and the real preview tool drawing off screen, against the loopback stand-in of the web service.
//
// RelayedStill: from the revision's move (the web app's request appearing) to the write that
// carries the still reaching the stand-in, both on the stand-in's own clock; 12 stills one after
// another, the median and the slowest, split into the long poll's answer to the document's fetch
// (rev_to_fetch) and the fetch to the write (fetch_to_write).
//
// FourStillsInOneRound: four stills asked at once, answered in one round; the main loop's longest
// stall (the longest gap of a 1 ms probe timer, less its interval) beside the tool's own longest
// call, both timed in this run, 10 rounds.
#include "connector/OvraConnector.h"
#include "layouts/DesignedLayouts.h"
#include "library/CloudLibrary.h"
#include "library/Keychain.h"
#include "platform/ChildProcess.h"
#include "platform/QtHttpClient.h"
#include "platform/QtMainLoop.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "themes/BundledFonts.h"
#include "ui/Font.h"

#include "BlitReference.h"
#include "support/TestSetup.h"
#include "support/Tools.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string cpuName()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

// The stand-in, its control side asked with curl (from any thread: the main loop keeps running).
class StandIn {
public:
    StandIn()
    {
        ChildProcess::Options options;
        options.executable = "/usr/bin/env";
        options.arguments = {"node", std::string(OVRA_PEERS_DIR) + "/library-service.mjs", "--hold", "45"};
        options.pipeInput = true;
        options.pipeOutput = true;
        child_ = std::make_unique<ChildProcess>(options);
        json::Value ports;
        if (json::parse(child_->readLine().value_or(""), ports) && ports.is_object()) {
            service = ports.value("service", 0);
            control_ = ports.value("control", 0);
        }
    }
    json::Value call(const std::string& method, const std::string& path, const json::Value& body = nullptr) const
    {
        std::string output;
        std::vector<std::string> arguments = {"-s", "-X", method, "http://127.0.0.1:" + std::to_string(control_) + path};
        if (!body.is_null())
            arguments.insert(arguments.end(), {"--data-binary", json::write(body)});
        testing::runTool("/usr/bin/curl", arguments, &output);
        json::Value parsed;
        return json::parse(output, parsed) ? parsed : json::Value();
    }
    int service = 0;

private:
    std::unique_ptr<ChildProcess> child_;
    int control_ = 0;
};

// Runs the loop until `done` holds or the time is up.
bool runUntil(MainLoop& loop, const std::function<bool()>& done, std::chrono::seconds limit)
{
    auto end = Steady::now() + limit;
    while (!done()) {
        if (Steady::now() > end)
            return false;
        loop.runFor(std::chrono::duration_cast<Duration>(5ms));
    }
    return true;
}

// Work on a helper thread while the main loop runs.
template <class F>
auto offTheLoop(MainLoop& loop, F work)
{
    std::optional<decltype(work())> answer;
    std::atomic<bool> done{false};
    std::thread helper([&] {
        answer = work();
        done = true;
    });
    runUntil(loop, [&] { return done.load(); }, 120s);
    helper.join();
    return *answer;
}

// The longest gap between two ticks of a 1 ms timer while it lives, less the interval.
class StallProbe {
public:
    explicit StallProbe(MainLoop& loop)
        : last_(Steady::now()), timer_(loop.every(std::chrono::duration_cast<Duration>(1ms), [this] {
              auto now = Steady::now();
              longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count() - 1);
              last_ = now;
          }))
    {
    }
    void reset()
    {
        last_ = Steady::now();
        longest_ = 0;
    }
    double longest() const { return longest_; }

private:
    Steady::time_point last_;
    double longest_ = 0;
    Timer timer_;
};

// One process-wide set-up: a private home, the off-screen application, the Qt loop, fonts and
// layouts as the connector has them, and a custom theme to draw.
struct Setup {
    QtMainLoop* loop = nullptr;
    std::string themeID;
};

Setup& setUp()
{
    static Setup made = [] {
        testing::usePrivateHome("library-relay", {.runtimeFolder = true, .removeAtExit = true});
        bench::app();
        static QtMainLoop loop;
        MainLoop::setMain(&loop);
        fonts::registerInstalled();
        BundledFonts::registerFonts();
        DesignedLayouts::install();
        Setup s;
        s.loop = &loop;
        json::Value created = OvraConnector::call("create_theme", {{"name", "Harbour"}, {"based_on", "midnight"}});
        json::Value answer;
        if (created.contains("content") && !created["content"].empty() &&
            json::parse(created["content"][0].value("text", ""), answer) && answer.is_object())
            s.themeID = answer.value("id", "");
        return s;
    }();
    return made;
}

// The client of one library on the stand-in, started with the relay the application wires.
struct Relaying {
    explicit Relaying(const StandIn& service)
    {
        Settings::standard().set("cloudBase", "http://127.0.0.1:" + std::to_string(service.service));
        service.call("POST", "/library", {{"library", "L"}});
        std::string token = service.call("POST", "/token", {{"library", "L"}}).value("token", "");
        secrets = std::make_shared<MemorySecretStore>();
        SecretStore::setStandard(secrets);
        secrets->write(Keychain::service, Keychain::account, "library", token);
        CloudLibrary::Services services;
        services.http = &http;
        CloudLibrary::Hooks hooks;
        hooks.overlayUp = [] { return false; };
        hooks.relay.call = [this](const std::string& tool, const json::Value& arguments) {
            auto started = Steady::now();
            json::Value result = OvraConnector::call(tool, arguments);
            longestCall = std::max(longestCall, std::chrono::duration<double, std::milli>(Steady::now() - started).count());
            return result;
        };
        hooks.relay.ensureChecked = [](const std::string&, std::function<void()> done) { done(); };
        library = std::make_unique<CloudLibrary>(std::move(services), std::move(hooks));
        library->start();
    }
    ~Relaying()
    {
        library.reset();
        SecretStore::setStandard(nullptr);
    }

    QtHttpClient http;
    std::shared_ptr<MemorySecretStore> secrets;
    std::unique_ptr<CloudLibrary> library;
    double longestCall = 0;
};

// Runs the loop until the stand-in holds results for all the keys; a helper thread asks it, so the
// loop never waits for the asking.
bool waitForAnswers(MainLoop& loop, const StandIn& service, const std::vector<std::string>& keys,
                    std::chrono::seconds limit)
{
    std::atomic<bool> answered{false};
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        while (watching && !answered) {
            json::Value s = service.call("GET", "/state?library=L");
            bool all = s.is_object() && s.contains("answeredAt");
            for (const std::string& key : keys)
                all = all && s["answeredAt"].contains(key);
            answered = all;
            if (!all)
                std::this_thread::sleep_for(20ms);
        }
    });
    bool done = runUntil(loop, [&] { return answered.load(); }, limit);
    watching = false;
    watcher.join();
    return done;
}

json::Value stillRequest(const std::string& themeID)
{
    double at = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    return {{"tool", "preview_theme"}, {"args", {{"id", themeID}}}, {"id", themeID}, {"at", at}};
}

// The arrival of the first call of that kind after `from` on the stand-in's clock; -1 when none.
double firstAfter(const json::Value& log, double from, const std::string& method, const std::string& query)
{
    for (const json::Value& entry : log)
        if (entry.value("path", "") == "/api/library" && entry.value("method", "") == method &&
            entry.value("query", "") == query && entry.value("at", 0.0) > from)
            return entry.value("at", 0.0);
    return -1;
}

void RelayedStill(benchmark::State& state)
{
    Setup& setup = setUp();
    if (setup.themeID.empty()) {
        state.SkipWithError("the connector made no theme");
        return;
    }
    MainLoop& loop = *setup.loop;
    std::vector<double> total, fetch, write;
    for (auto _ : state) {
        StandIn service;
        if (!service.service) {
            state.SkipWithError("the stand-in didn't start (needs node and tests/peers/node_modules)");
            return;
        }
        Relaying client(service);
        loop.runFor(std::chrono::duration_cast<Duration>(3s));  // the launch round; the wait is open
        for (int i = 0; i < 12; ++i) {
            std::string key = "still-" + std::to_string(i);
            json::Value asked = offTheLoop(loop, [&] {
                return service.call("POST", "/request", {{"library", "L"}, {"key", key}, {"request", stillRequest(setup.themeID)}});
            });
            double revAt = asked.value("revAt", 0.0);
            if (!waitForAnswers(loop, service, {key}, 60s)) {
                state.SkipWithError("a still wasn't answered within a minute");
                return;
            }
            json::Value s = service.call("GET", "/state?library=L");
            double writeAt = s["answeredAt"][key].get<double>();
            double fetchAt = firstAfter(service.call("GET", "/log"), revAt, "GET", "");
            total.push_back(writeAt - revAt);
            if (fetchAt > 0) {
                fetch.push_back(fetchAt - revAt);
                write.push_back(writeAt - fetchAt);
            }
        }
    }
    state.counters["median_ms"] = median(total);
    state.counters["slowest_ms"] = total.empty() ? 0 : *std::max_element(total.begin(), total.end());
    state.counters["rev_to_fetch_ms"] = median(fetch);
    state.counters["fetch_to_write_ms"] = median(write);
    state.counters["stills"] = double(total.size());
    state.SetLabel(cpuName());
}

void FourStillsInOneRound(benchmark::State& state)
{
    Setup& setup = setUp();
    if (setup.themeID.empty()) {
        state.SkipWithError("the connector made no theme");
        return;
    }
    MainLoop& loop = *setup.loop;
    std::vector<double> stalls, calls, margins;
    for (auto _ : state) {
        StandIn service;
        if (!service.service) {
            state.SkipWithError("the stand-in didn't start (needs node and tests/peers/node_modules)");
            return;
        }
        Relaying client(service);
        loop.runFor(std::chrono::duration_cast<Duration>(3s));
        StallProbe probe(loop);
        for (int round = 0; round < 10; ++round) {
            json::Value requests = json::Value::object();
            std::vector<std::string> keys;
            for (int i = 0; i < 4; ++i) {
                keys.push_back("round-" + std::to_string(round) + "-" + std::to_string(i));
                requests[keys.back()] = stillRequest(setup.themeID);
            }
            client.longestCall = 0;
            probe.reset();
            // One revision for all four: seeded into the document at once.
            offTheLoop(loop, [&] {
                return service.call("POST", "/library", {{"library", "L"}, {"document", {{"requests", requests}}}});
            });
            if (!waitForAnswers(loop, service, keys, 120s)) {
                state.SkipWithError("four stills weren't answered within two minutes");
                return;
            }
            stalls.push_back(probe.longest());
            calls.push_back(client.longestCall);
            margins.push_back(probe.longest() - client.longestCall);
        }
    }
    state.counters["longest_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["median_longest_stall_ms"] = median(stalls);
    state.counters["tool_longest_ms"] = *std::max_element(calls.begin(), calls.end());
    state.counters["median_stall_over_tool_ms"] = median(margins);
    state.counters["worst_stall_over_tool_ms"] = *std::max_element(margins.begin(), margins.end());
    state.SetLabel(cpuName());
}

BENCHMARK(RelayedStill)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FourStillsInOneRound)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace ovra
