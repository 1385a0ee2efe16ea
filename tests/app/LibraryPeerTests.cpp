// Two real Ovras, each in a desktop of its own (display, bus, unlocked keyring, home), keeping one
// online library in step through the loopback stand-in of the web service (tests/peers). Changes
// come from each home's own connector (`ovra --mcp` under the MCP SDK's client).
#include "DesktopSession.h"

#include "platform/Base64.h"
#include "platform/ChildProcess.h"
#include "support/Tools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Runs two whole applications against one local web service and checks that edits made on either
// end up the same on both. StandIn owns the service process and steers it through a control port;
// Computer owns one desktop, its settings, its stored token and its application. Changes go in
// through a connector process and are read back from the files the application writes, so the
// checks poll until both homes agree. The service has to be running before a Computer is built,
// since its port is written into the settings that the application starts with.
constexpr const char* square = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";

// Looks for a single package manifest as the sign that the Node packages are there; without it the
// test is skipped, not failed.
bool peersInstalled()
{
    return std::filesystem::exists(std::string(OVRA_PEERS_DIR) + "/node_modules/@modelcontextprotocol/sdk/package.json");
}

// Starts the Node service as a child and learns its two ports from the first line it prints: one
// for the applications, one for the test's own commands.
class StandIn {
public:
    StandIn()
    {
        ChildProcess::Options options;
        options.executable = "/usr/bin/env";
        options.arguments = {"node", std::string(OVRA_PEERS_DIR) + "/library-service.mjs", "--hold", "3"};
        options.pipeInput = true;
        options.pipeOutput = true;
        options.timeLimit = 15min;
        child_ = std::make_unique<ChildProcess>(options);
        // If the child prints nothing, the fallback "{}" leaves both ports at 0, which the test
        // checks for before it goes on.
        json ports = json::parse(child_->readLine().value_or("{}"));
        service = ports.value("service", 0);
        control_ = ports.value("control", 0);
    }
    // Sends one control request with curl and parses the answer. An answer that isn't JSON comes
    // back as a discarded value instead of an exception, so callers ask is_object() or is_array()
    // first.
    json call(const std::string& method, const std::string& path, const json& body = nullptr) const
    {
        std::string output;
        std::vector<std::string> arguments = {"-s", "-X", method, "http://127.0.0.1:" + std::to_string(control_) + path};
        // The body goes through a file named after this process, so test processes running side by
        // side don't overwrite each other's. Calls within one process reuse the name and must not
        // overlap.
        std::string file = (std::filesystem::temp_directory_path() / ("library-control-" + std::to_string(getpid()))).string();
        if (!body.is_null()) {
            // The temporary stream closes at the end of this statement, so the whole body is on
            // disk before curl reads it.
            std::ofstream(file) << body.dump();
            arguments.insert(arguments.end(), {"--data-binary", "@" + file});
        }
        testing::runTool("/usr/bin/curl", arguments, &output);
        return json::parse(output, nullptr, false);
    }
    // Gives an empty object when the library has no document yet, so a waiting check can look for
    // keys in it at any time.
    json document() const
    {
        json state = call("GET", "/state?library=L");
        return state.is_object() && state.contains("document") ? state["document"] : json::object();
    }
    void moveRev() const { call("POST", "/rev", {{"library", "L"}}); }
    // Service requests made with the token, matching the query.
    size_t requests(const std::string& token, const std::string& query) const
    {
        size_t n = 0;
        json log = call("GET", "/log");
        if (!log.is_array())
            return n;
        // Token and query are both compared whole, so "?asset=huge-1" counts one computer's
        // fetches of that one asset and no others.
        for (const json& entry : log)
            if (entry["auth"] == "Bearer " + token && entry["query"] == query)
                ++n;
        return n;
    }
    int service = 0;

private:
    std::unique_ptr<ChildProcess> child_;
    int control_ = 0;
};

// One simulated computer: a desktop whose home is filled in by the constructor, and an application
// that start() and stop() can run more than once over that same home.
class Computer {
public:
    Computer(const StandIn& service, std::string token) : token(std::move(token))
    {
        std::filesystem::create_directories(desktop.home() + "/config/ovra");
        json settings = {{"onboardingDone", true}, {"cloudBase", "http://127.0.0.1:" + std::to_string(service.service)}};
        std::ofstream(desktop.home() + "/config/ovra/com.quillmore.ovra.json") << settings.dump();
        std::string work = desktop.calendarsFolder() + "/work";
        std::filesystem::create_directories(work);
        std::ofstream(work + "/displayname") << "Work";
        // secret-tool reads the secret from its standard input, hence the pipe; printf %s adds no
        // newline that would become part of it. The member is named through this because the
        // parameter of the same name has been moved from.
        std::string store = "printf %s '" + this->token +
                            "' | secret-tool store --label=Ovra xdg:schema com.quillmore.ovra.Secret"
                            " service com.quillmore.ovra.cloud account library";
        EXPECT_EQ(desktop.run("/bin/sh", {"-c", store}), 0);
    }
    void start()
    {
        // The log keeps the lines of earlier runs, so the search begins at its present end;
        // otherwise a restart would be satisfied by the first run's message.
        size_t before = desktop.log().size();
        app = desktop.startOvra({}, {{"OVRA_LOG", "info"}});
        ASSERT_TRUE(waitUntil([&] { return desktop.log().find("Ovra is running", before) != std::string::npos; }, 60s))
            << desktop.log();
    }
    void stop()
    {
        // Does nothing when no application is held, so it can be called twice. Releasing the child
        // afterwards leaves the home as it is for a later start().
        if (!app)
            return;
        app->kill(SIGTERM);
        app->waitFor(20s);
        app.reset();
    }
    // One connector call in this home; the result's first text, parsed when it is JSON.
    json connector(const std::string& name, const json& arguments)
    {
        ChildProcess::Options options;
        options.executable = "/usr/bin/env";
        options.arguments = {"node", std::string(OVRA_PEERS_DIR) + "/mcp-steps.mjs", OVRA_EXECUTABLE};
        options.environment = desktop.environment();
        options.pipeInput = true;
        options.pipeOutput = true;
        options.timeLimit = 60s;
        ChildProcess client(options);
        client.write(json{{"name", name}, {"arguments", arguments}}.dump() + "\n");
        // Closing the input marks the end of the steps; only then is the output read to its end,
        // and the child waited for last, so it can't block on a full pipe.
        client.closeInput();
        std::string output = client.readAllOutput();
        client.wait();
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            json event = json::parse(line, nullptr, false);
            if (event.is_object() && event.value("event", "") == "call") {
                // An error result from the tool fails the test here but is still returned, so the
                // caller's next step runs with whatever it holds.
                EXPECT_FALSE(event["result"].value("isError", false)) << line;
                for (const json& item : event["result"]["content"])
                    if (item.value("type", "") == "text") {
                        std::string text = item.value("text", "");
                        json parsed = json::parse(text, nullptr, false);
                        // Plain sentences are wrapped as {"text": …}, so callers can index either
                        // kind of answer; the add_note step relies on this to find its id.
                        return parsed.is_discarded() ? json{{"text", text}} : parsed;
                    }
                return json::object();
            }
        }
        ADD_FAILURE() << "the connector didn't answer " << name << ": " << output;
        return json();
    }
    // A text setting as stored now; empty while the file is missing or unreadable.
    std::string setting(const std::string& key) const
    {
        json settings = desktop.settings();
        if (!settings.is_object() || !settings.contains(key) || !settings[key].is_string())
            return {};
        return settings[key].get<std::string>();
    }
    // The custom themes as stored: id to name.
    std::map<std::string, std::string> themes() const
    {
        // The setting holds base64 text under "$data", which decodes to a JSON array of themes.
        // Anything missing or unreadable gives an empty map, which a waiting check sees as "not
        // yet".
        std::map<std::string, std::string> found;
        json settings = desktop.settings();
        if (!settings.is_object() || !settings.contains("customThemes") || !settings["customThemes"].is_object())
            return found;
        auto bytes = base64::decode(settings["customThemes"].value("$data", ""));
        json list = json::parse(bytes.value_or("[]"), nullptr, false);
        if (list.is_array())
            for (const json& theme : list)
                found[theme.value("id", "")] = theme.value("name", "");
        return found;
    }
    json board() const
    {
        // A missing file reads as empty text and so gives a discarded value, which titles() treats
        // as a board without items.
        std::ifstream in(desktop.home() + "/data/ovra/board.json");
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str(), nullptr, false);
    }
    // Live items of a board list: title (tasks) or title and body (notes).
    std::set<std::string> titles(const std::string& list) const
    {
        std::set<std::string> found;
        json b = board();
        if (b.is_object() && b.contains(list))
            for (const json& item : b[list])
                if (!item.value("deleted", false))
                    found.insert(item.value("title", "") + (list == "notes" ? "|" + item.value("body", "") : ""));
        return found;
    }

    // Declared first and so destroyed last: the application, declared after it, is let go while
    // its display and bus still exist.
    DesktopSession desktop{"1024x768x24"};
    std::string token;
    std::unique_ptr<ChildProcess> app;
};

// The blocks build on each other: the last one expects exactly what the earlier ones left, so a
// step that adds or removes something must be matched there.
TEST(LibraryPeerTest, TwoComputersKeepOneLibraryInStep)
{
    if (!peersInstalled())
        GTEST_SKIP() << "the test peers aren't installed (scripts/setup installs them)";
    // Declared before the computers, so it outlives both of them, also when an assertion ends the
    // test early.
    StandIn service;
    ASSERT_NE(service.service, 0);
    service.call("POST", "/library", {{"library", "L"}});
    Computer a(service, service.call("POST", "/token", {{"library", "L"}})["token"]);
    Computer b(service, service.call("POST", "/token", {{"library", "L"}})["token"]);
    a.start();
    b.start();
    auto both = [&](const std::function<bool(Computer&)>& holds, std::chrono::milliseconds limit = 60s) {
        return waitUntil([&] { return holds(a) && holds(b); }, limit);
    };
    // A function, not a string, because the message after an assertion is evaluated only on
    // failure; the logs are then read as they stand at that moment.
    auto diagnose = [&] { return "A:\n" + a.desktop.log() + "\nB:\n" + b.desktop.log(); };
    // Edits wait until the service holds calendars from both computers, which shows that each has
    // reached the library with its own token.
    ASSERT_TRUE(waitUntil([&] {
        json state = service.call("GET", "/state?library=L");
        return state.is_object() && state.value("calendars", json::object()).size() == 2;
    }, 60s))
        << diagnose();

    {
        SCOPED_TRACE("A's new theme reaches B");
        std::string id = a.connector("create_theme", {{"name", "Harbour"}})["id"];
        ASSERT_FALSE(id.empty());
        service.moveRev();
        // themes() returns a fresh map, so indexing it with an id that isn't there yet gives an
        // empty name and changes nothing stored.
        ASSERT_TRUE(both([&](Computer& c) { return c.themes()[id] == "Harbour"; })) << diagnose();

        SCOPED_TRACE("an edit made on both while the service fails ends with the later one");
        // A count of 1000 keeps the failure going through both edits and the pause; /unfail ends
        // it, not the count.
        service.call("POST", "/fail", {{"path", "/api/library"}, {"query", ""}, {"status", 503}, {"count", 1000}});
        a.connector("update_theme", {{"id", id}, {"name", "Harbour A"}});
        // More than a second apart, so the two edits get different times even where times are kept
        // in whole seconds. The same pause orders the other pairs of conflicting edits below.
        std::this_thread::sleep_for(1100ms);
        b.connector("update_theme", {{"id", id}, {"name", "Harbour B"}});
        service.moveRev();
        // Time for both computers to run into the failing service while they hold unsent edits,
        // before it recovers.
        std::this_thread::sleep_for(3s);
        service.call("POST", "/unfail");
        service.moveRev();
        ASSERT_TRUE(both([&](Computer& c) { return c.themes()[id] == "Harbour B"; })) << diagnose();

        SCOPED_TRACE("a deletion loses to a newer edit");
        // A deletes first and B edits at least 1.1 s later, so the theme must come back on A under
        // the same id.
        a.connector("delete_theme", {{"id", id}});
        std::this_thread::sleep_for(1100ms);
        b.connector("update_theme", {{"id", id}, {"name", "Harbour C"}});
        service.moveRev();
        ASSERT_TRUE(both([&](Computer& c) { return c.themes()[id] == "Harbour C"; })) << diagnose();

        SCOPED_TRACE("a deletion beats an older edit");
        // The same pair in the other order: now the deletion is the later change, so the theme
        // must go from B too, although B edited it last.
        b.connector("update_theme", {{"id", id}, {"name", "Harbour D"}});
        std::this_thread::sleep_for(1100ms);
        a.connector("delete_theme", {{"id", id}});
        service.moveRev();
        ASSERT_TRUE(both([&](Computer& c) { return !c.themes().contains(id); })) << diagnose();
    }
    {
        SCOPED_TRACE("both computers' tasks and notes survive; a note edited on both keeps the later copy");
        a.connector("add_task", {{"title", "Task A"}});
        b.connector("add_task", {{"title", "Task B"}});
        json note = a.connector("add_note", {{"title", "Plan"}, {"body", "first"}});
        ASSERT_TRUE(both([&](Computer& c) {
            // The sets are compared whole, so a lost item and an unexpected one both keep this
            // from passing.
            return c.titles("tasks") == std::set<std::string>{"Task A", "Task B"} &&
                   c.titles("notes") == std::set<std::string>{"Plan|first"};
        })) << diagnose();
        // "Added a note (id …)."
        std::string said = note.value("text", "");
        auto open = said.find("(id ");
        // The id starts 4 characters after the "(" and ends before the ")". In "Added a note (id
        // n1)." open is 13 and the bracket closes at 19, so substr(17, 2) gives "n1".
        std::string noteID = open == std::string::npos ? "" : said.substr(open + 4, said.find(')', open) - open - 4);
        ASSERT_FALSE(noteID.empty()) << said;
        a.connector("update_note", {{"id", noteID}, {"body", "from A"}});
        std::this_thread::sleep_for(1100ms);
        b.connector("update_note", {{"id", noteID}, {"body", "from B"}});
        ASSERT_TRUE(both([&](Computer& c) { return c.titles("notes") == std::set<std::string>{"Plan|from B"}; }))
            << diagnose();
    }
    {
        SCOPED_TRACE("the active theme follows the newer pick");
        a.connector("apply_theme", {{"theme_id", "dusk"}});
        service.moveRev();
        // Both must show the first pick before the second is made, so the second is a real change
        // on each of them.
        ASSERT_TRUE(both([&](Computer& c) { return c.setting("theme") == "dusk"; })) << diagnose();
        b.connector("apply_theme", {{"theme_id", "daylight"}});
        service.moveRev();
        ASSERT_TRUE(both([&](Computer& c) { return c.setting("theme") == "daylight"; }))
            << diagnose();
    }
    {
        SCOPED_TRACE("an asset reaches both; an oversized one is reported once and never fetched again");
        service.call("POST", "/asset", {{"library", "L"}, {"id", "logo-1"}, {"asset", {{"svg", square}}}});
        // 5 << 20 is 5,242,880 characters, the asset meant to be refused for its size.
        service.call("POST", "/asset", {{"library", "L"}, {"id", "huge-1"}, {"asset", {{"data", std::string(5 << 20, 'A')}}}});
        ASSERT_TRUE(both([&](Computer& c) {
            json settings = c.desktop.settings();
            if (!settings.is_object() || !settings.contains("assets") || !settings["assets"].is_object())
                return false;
            auto index = base64::decode(settings["assets"].value("$data", ""));
            return index && index->find("logo-1") != std::string::npos;
        })) << diagnose();
        // The refusal is read from the shared document: a computer writes a "check" beside the
        // asset, and its "ok" must be false.
        ASSERT_TRUE(waitUntil([&] {
            json assets = service.document().value("assets", json::object());
            return assets.contains("huge-1") && assets["huge-1"].contains("check");
        }, 60s));
        EXPECT_EQ(service.document()["assets"]["huge-1"]["check"]["ok"], false);
        // A moved revision and 5 s give both computers a reason and the time to fetch again, so a
        // count of exactly 1 for each token shows that the refusal is remembered.
        service.moveRev();
        std::this_thread::sleep_for(5s);
        EXPECT_EQ(service.requests(a.token, "?asset=huge-1"), 1u);
        EXPECT_EQ(service.requests(b.token, "?asset=huge-1"), 1u);
    }
    std::string kept;
    {
        SCOPED_TRACE("a write refused once loses nothing");
        // Only one PUT is refused. The theme has to survive that in A's home and go out with a
        // later write, for which the second moveRev gives another occasion.
        service.call("POST", "/fail", {{"path", "/api/library"}, {"method", "PUT"}, {"status", 500}, {"count", 1}});
        kept = a.connector("create_theme", {{"name", "Kept"}})["id"];
        service.moveRev();
        std::this_thread::sleep_for(3s);
        service.moveRev();
        ASSERT_TRUE(both([&](Computer& c) { return c.themes()[kept] == "Kept"; })) << diagnose();
    }
    {
        SCOPED_TRACE("B restarted keeps its token");
        b.stop();
        // Counted after B has stopped, so any increase comes from the new process and shows that
        // it used the stored token.
        size_t before = service.requests(b.token, "");
        b.start();
        ASSERT_TRUE(waitUntil([&] { return service.requests(b.token, "") > before; }, 60s)) << diagnose();
        std::string stored;
        b.desktop.run("/usr/bin/secret-tool", {"lookup", "service", "com.quillmore.ovra.cloud", "account", "library"}, {},
                      &stored);
        // Trailing newlines of the tool's output are dropped before comparing, as the token was
        // stored without one.
        while (!stored.empty() && stored.back() == '\n')
            stored.pop_back();
        EXPECT_EQ(stored, b.token);
    }
    {
        SCOPED_TRACE("nothing else appeared or went");
        // A pause before the final look, so that a late sync bringing back the deleted theme or an
        // old note would still be caught.
        std::this_thread::sleep_for(4s);
        EXPECT_EQ(a.themes(), (std::map<std::string, std::string>{{kept, "Kept"}}));
        EXPECT_EQ(b.themes(), a.themes());
        EXPECT_EQ(a.titles("tasks"), (std::set<std::string>{"Task A", "Task B"}));
        EXPECT_EQ(b.titles("tasks"), a.titles("tasks"));
        EXPECT_EQ(b.titles("notes"), (std::set<std::string>{"Plan|from B"}));
    }
    a.stop();
    b.stop();
}

} // namespace
} // namespace ovra::test
