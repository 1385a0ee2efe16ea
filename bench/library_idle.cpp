// The online library left alone: the client on the Qt loop with the real HTTP client, against the
// loopback stand-in of the web service holding each wait 45 s, for 10 minutes
// (OVRA_LIBRARY_IDLE_MINUTES changes it). A sampler thread reads every other thread's context
// switches (/proc/self/task/*/status) once a second; the counters give the switches per wait cycle,
// the seconds with any switch per cycle, and the seconds with a single switch (a lone wake-up between
// the waits' answers) per cycle. OVRA_LIBRARY_IDLE_TRACE prints the seconds and each thread's total.
#include "library/CloudLibrary.h"
#include "library/Keychain.h"
#include "platform/ChildProcess.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtHttpClient.h"
#include "platform/QtMainLoop.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"

#include "TemporaryFolder.h"
#include "support/Tools.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ovra {
namespace {

using namespace std::chrono_literals;

constexpr int holdSeconds = 45;

// Adds up voluntary and involuntary switches since each thread began, so callers must subtract two
// readings. A thread that ends between the listing and the opening gives no lines and adds
// nothing.
long switchesOfOthers(long self)
{
    long total = 0;
    std::error_code ignored;
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        // The sampler wakes once a second to take its reading; counted in, it would make every
        // second look active.
        if (task.path().filename() == std::to_string(self))
            continue;
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Blocks until curl has finished. Curl is a process of its own, so its threads don't appear under
// /proc/self/task. Output that isn't JSON gives a null value, and an empty body sends no data
// argument at all.
json::Value control(int port, const std::string& method, const std::string& path, const std::string& body = {})
{
    std::string output;
    std::vector<std::string> arguments = {"-s", "-X", method, "http://127.0.0.1:" + std::to_string(port) + path};
    if (!body.empty())
        arguments.insert(arguments.end(), {"--data-binary", body});
    testing::runTool("/usr/bin/curl", arguments, &output);
    json::Value parsed;
    return json::parse(output, parsed) ? parsed : json::Value();
}

void IdleWaits(benchmark::State& state)
{
    double minutes = std::getenv("OVRA_LIBRARY_IDLE_MINUTES") ? std::atof(std::getenv("OVRA_LIBRARY_IDLE_MINUTES")) : 10;
    for (auto _ : state) {
        bench::TemporaryFolder folder("library-idle");
        std::filesystem::create_directories(folder.path() + "/config/ovra");
        setenv("XDG_CONFIG_HOME", (folder.path() + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
        ChildProcess::Options options;
        options.executable = "/usr/bin/env";
        options.arguments = {"node", std::string(OVRA_PEERS_DIR) + "/library-service.mjs", "--hold",
                             std::to_string(holdSeconds)};
        options.pipeInput = true;
        options.pipeOutput = true;
        ChildProcess peer(options);
        json::Value ports;
        if (!json::parse(peer.readLine().value_or(""), ports) || !ports.is_object()) {
            state.SkipWithError("the stand-in didn't start (needs node)");
            return;
        }
        int controlPort = ports["control"].get<int>();
        // The library has to exist before a token for it is asked for.
        control(controlPort, "POST", "/library", R"({"library":"L"})");
        std::string token = control(controlPort, "POST", "/token", R"({"library":"L"})")["token"];

        // Qt needs its application object before an event loop can run.
        ensureQtCoreInstance();
        QtMainLoop loop;
        MainLoop::setMain(&loop);
        auto settings = std::make_shared<Settings>("library-idle");
        Settings::redirectStandard(settings);
        settings->set("cloudBase", "http://127.0.0.1:" + std::to_string(ports["service"].get<int>()));
        auto secrets = std::make_shared<MemorySecretStore>();
        SecretStore::setStandard(secrets);
        secrets->write(Keychain::service, Keychain::account, "library", token);
        {
            QtHttpClient http;
            CloudLibrary::Services services;
            services.http = &http;
            CloudLibrary library(std::move(services), {});
            library.start();
            loop.runFor(5s);  // the launch round; the first wait is open

            std::atomic<bool> sampling{true};
            // Written only by the sampler and read only after the join, so it needs no lock; the
            // flag, which both threads use at once, is atomic.
            std::vector<long> perSecond;
            std::thread sampler([&] {
                // The kernel's thread id is what names the folders in /proc/self/task;
                // std::thread's own id would not match them.
                long self = syscall(SYS_gettid);
                long last = switchesOfOthers(self);
                while (sampling) {
                    // The flag is looked at after a full sleep and reading, so stopping can take
                    // about a second and the last sample may reach slightly past the measured
                    // time.
                    std::this_thread::sleep_for(1s);
                    long now = switchesOfOthers(self);
                    perSecond.push_back(now - last);
                    last = now;
                }
            });
            // The main thread waits in the Qt loop here, and its own switches are among those
            // counted.
            loop.runFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(minutes * 60)));
            sampling = false;
            sampler.join();

            long total = 0, active = 0, single = 0;
            for (long n : perSecond) {
                total += n;
                // The comparisons add 0 or 1. Samples of 0, 1 and 4 give a total of 5, two active
                // seconds and one single.
                active += n > 0;
                single += n == 1;  // a lone wake-up between the waits' answers
            }
            if (std::getenv("OVRA_LIBRARY_IDLE_TRACE")) {
                for (long n : perSecond)
                    fprintf(stderr, "%ld ", n);
                fprintf(stderr, "\n");
                std::error_code ignored;
                // These totals run from each thread's start, so unlike the seconds printed above
                // they include the launch round. The sampler has been joined and isn't listed.
                for (auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
                    std::ifstream in(task.path() / "status");
                    std::string line, name;
                    long count = 0;
                    while (std::getline(in, line)) {
                        if (line.rfind("Name:", 0) == 0)
                            name = line.substr(6);
                        else if (line.find("ctxt_switches:") != std::string::npos)
                            count += std::stol(line.substr(line.find(':') + 1));
                    }
                    fprintf(stderr, "%s %ld\n", name.c_str(), count);
                }
            }
            // Ten minutes give 600 / 45, about 13.3 cycles, so 40 switches would read as 3 per
            // cycle. A run shorter than one hold counts as one cycle, which also keeps a setting
            // of 0 from dividing by zero.
            double cycles = std::max(1.0, minutes * 60 / holdSeconds);
            state.counters["switches_per_cycle"] = double(total) / cycles;
            state.counters["active_seconds_per_cycle"] = double(active) / cycles;
            state.counters["lone_switches_per_cycle"] = double(single) / std::max(1.0, minutes * 60 / holdSeconds);
            state.counters["cycles"] = cycles;
            state.counters["error"] = library.error() ? 1 : 0;
        }
        // Lets the loop handle what the client and http left queued while it is still the main
        // loop.
        loop.runFor(200ms);
        Settings::redirectStandard(nullptr);
        SecretStore::setStandard(nullptr);
        MainLoop::setMain(nullptr);
    }
}

BENCHMARK(IdleWaits)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
} // namespace ovra
