// The real `ovra --mcp`: a raw pipe, a real MCP client session (the SDK, under Node), and the running
// application's side seeing what the connector writes.
#include "ConnectorTesting.h"

#include "../platform/TestEnvironment.h"

#include "board/BoardJson.h"
#include "platform/Base64.h"
#include "platform/ChildProcess.h"
#include "platform/DistributedNotifications.h"
#include "platform/Folders.h"
#include "themes/Scene.h"
#include "themes/ThemeLibrary.h"
#include "themes/services/OvraSignals.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <thread>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

// The environment the assistant's client gives the server: the scratch home and its folders.
std::map<std::string, std::optional<std::string>> homeEnvironment()
{
    std::map<std::string, std::optional<std::string>> env;
    // All five must be set in the test process: getenv gives a null pointer for an unset variable,
    // and no string can be made from that.
    for (const char* key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env[key] = std::getenv(key);
    env["QT_QPA_PLATFORM"] = std::nullopt;  // the server forces the offscreen platform itself
    return env;
}

// The server goes on reading while its input is open, so a caller has to close the input or send a
// signal before it waits for the end.
std::unique_ptr<ChildProcess> startServer()
{
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = {"--mcp"};
    options.environment = homeEnvironment();
    options.pipeInput = true;
    options.pipeOutput = true;
    options.timeLimit = 60s;
    return std::make_unique<ChildProcess>(options);
}

// A line feed at the end starts no further line, and a last line without one still counts:
// "a\nb\n" and "a\nb" both give a and b. Empty lines in between are kept, and empty text gives an
// empty list.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Reads the file afresh at each call, as the server that writes it is another process. A missing
// or undecodable file counts as an empty board, so a check for a task fails there instead of
// throwing.
BoardStore::Stored boardFile()
{
    auto text = files::read(BoardStore::file());
    if (!text)
        return {};
    return BoardJson::decode(*text).value_or(BoardStore::Stored{});
}

bool boardHasTask(const std::string& title)
{
    // A deleted task can stay in the file with its flag set, so the title alone isn't enough.
    for (const auto& t : boardFile().tasks)
        if (t.title == title && !t.deleted)
            return true;
    return false;
}

// The tests share one scratch home, so each starts without the board file and settings an earlier
// one may have left.
class ServerProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        files::remove(BoardStore::file());
        Settings::standard().removePersistentDomain();
    }
};

TEST_F(ServerProcess, RawPipe)
{
    auto server = startServer();
    server->write("\n   \t\n[1,2]\n\"x\"\n{\n"
                  "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                  "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n"
                  "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2024-11-05\"}}\n"
                  "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2099-01-01\"}}\n"
                  "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"initialize\",\"params\":{\"protocolVersion\":7}}\n"
                  "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"initialize\"}\n"
                  "{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"ping\"}\n"
                  "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}\n"
                  // The last line has no line feed: it still counts.
                  "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"tools/call\",\"params\":{\"name\":\"no_such_tool\"}}");
    server->closeInput();
    std::string output = server->readAllOutput();
    EXPECT_EQ(server->wait(), 0);
    auto replies = lines(output);
    const std::string parseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
    const std::string invalidRequest = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})";
    // Fourteen lines went in. The empty one, the blank one and the two notifications get no reply,
    // which leaves ten.
    ASSERT_EQ(replies.size(), 10u) << output;
    EXPECT_EQ(replies[0], invalidRequest);
    EXPECT_EQ(replies[1], invalidRequest);
    EXPECT_EQ(replies[2], parseError);
    std::vector<json::Value> parsed;
    // The three errors are compared as text, so parsed starts at the fourth reply: parsed[k] is
    // replies[k + 3], and parsed[6] is the tool call with id 5.
    for (size_t i = 3; i < replies.size(); ++i) {
        json::Value v;
        ASSERT_TRUE(json::parse(replies[i], v)) << replies[i];
        parsed.push_back(v);
    }
    EXPECT_EQ(parsed[0]["result"]["protocolVersion"], "2024-11-05");
    EXPECT_EQ(parsed[1]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(parsed[2]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(parsed[3]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(replies[7], R"({"id":"a","jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(replies[8], R"({"id":null,"jsonrpc":"2.0","result":{}})");
    // An unknown tool isn't a protocol error: the request gets a result, and its isError is true.
    EXPECT_EQ(parsed[6]["result"], json::Value::parse(
                                       R"({"content":[{"text":"Unknown tool no_such_tool.","type":"text"}],"isError":true})"));
}

// A line over 16 MiB is answered once it passes the cap, before its line feed comes, and the server
// goes on with the next line; a line at the cap is read.
TEST_F(ServerProcess, ARequestLineOverTheCapIsAnsweredAndDropped)
{
    auto server = startServer();
    const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    const std::string tail = "\"}}";
    // The padding makes the line exactly maxRequestLine bytes without its line feed, so the line
    // feed isn't counted towards the cap.
    server->write(head + std::string(OvraConnector::maxRequestLine - head.size() - tail.size(), 'a') + tail + "\n");
    auto atTheCap = server->readLine();
    ASSERT_TRUE(atTheCap);
    EXPECT_EQ(*atTheCap, R"({"id":1,"jsonrpc":"2.0","result":{}})");

    server->write("{\"pad\":\"" + std::string(OvraConnector::maxRequestLine, 'b'));
    auto refused = server->readLine();
    ASSERT_TRUE(refused);
    json::Value error;
    ASSERT_TRUE(json::parse(*refused, error)) << *refused;
    EXPECT_EQ(error["id"], nullptr);
    EXPECT_EQ(error["error"]["code"], -32600);
    // These bytes still belong to the refused line: they must be dropped without a second answer
    // up to the line feed, and only then does the ping with id 2 count as a new line.
    server->write(std::string(1 << 20, 'c') + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
    server->closeInput();
    EXPECT_EQ(server->readAllOutput(), "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(server->wait(), 0);
}

TEST_F(ServerProcess, AChangeReportedJustBeforeTheInputEndsIsOnDisk)
{
    auto server = startServer();
    server->write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"add_task","arguments":{"title":"Last words"}}})"
                  "\n");
    // Closing right after the call gives the server no quiet moment to save in, so the change has
    // to be written before it exits.
    server->closeInput();
    std::string output = server->readAllOutput();
    EXPECT_EQ(server->wait(), 0);
    EXPECT_NE(output.find("Added “Last words”"), std::string::npos) << output;
    EXPECT_TRUE(boardHasTask("Last words"));
}

TEST_F(ServerProcess, SignalsEndTheServerAfterItsLastSave)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        files::remove(BoardStore::file());
        auto server = startServer();
        std::string title = "Before signal " + std::to_string(signal);
        server->write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"add_task","arguments":{"title":")" +
                      title + "\"}}}\n");
        // The signal is sent only after the reply: sent earlier, it could reach the server before
        // the call was read, when nothing had been promised yet.
        ASSERT_TRUE(server->readLine());
        // The input is still open here, so it's the signal that ends the server. The exit status
        // of 0 asks for an orderly end, where the signal's default action would simply kill the
        // process.
        server->kill(signal);
        EXPECT_EQ(server->wait(), 0) << "signal " << signal;
        EXPECT_TRUE(boardHasTask(title)) << "signal " << signal;
    }
}

// A real client adds and deletes tasks, some calls at once, while the server is killed with SIGKILL
// at a random moment, round after round: every change it was answered for is in the board file.
TEST_F(ServerProcess, EveryAnsweredChangeSurvivesAKill)
{
    std::string peers = OVRA_PEERS_DIR;
    if (!files::exists(peers + "/node_modules/@modelcontextprotocol/sdk/package.json"))
        GTEST_SKIP() << "the MCP SDK isn't installed (scripts/setup installs it)";
    // 60 rounds in the suite; OVRA_KILL_ROUNDS asks for another number (200 for the full run).
    const char* asked = std::getenv("OVRA_KILL_ROUNDS");
    // atoi gives 0 for text that isn't a number, so "abc", "0" and "-5" all fall back to 60.
    const int rounds = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 60;
    const unsigned seed = std::random_device{}();
    ChildProcess::Options options;
    options.executable = "/usr/bin/env";
    options.arguments = {"node", peers + "/mcp-kills.mjs", OVRA_EXECUTABLE, std::to_string(rounds), std::to_string(seed)};
    options.environment = homeEnvironment();
    options.pipeOutput = true;
    // Two seconds a round, but at least 120 s in all: 200 rounds get 400 s, and 10 rounds still
    // get 120 s.
    options.timeLimit = 2s * std::max(rounds, 60);
    ChildProcess node(options);
    std::string output = node.readAllOutput();
    ASSERT_EQ(node.wait(), 0) << output;

    // Filled from the script's output, one JSON object a line. They are sets of titles, so each
    // task needs a title of its own for the comparison with the file to mean anything.
    std::set<std::string> added, deleted, unsure;
    std::optional<json::Value> done;
    for (const auto& line : lines(output)) {
        json::Value v;
        ASSERT_TRUE(json::parse(line, v)) << line;
        if (v.contains("added"))
            added.insert(v["added"].get<std::string>());
        else if (v.contains("deleted"))
            deleted.insert(v["deleted"].get<std::string>());
        else if (v.contains("unsure"))
            unsure.insert(v["unsure"].get<std::string>());
        else if (v.value("event", "") == "done")
            done = v;
    }
    ASSERT_TRUE(done) << output;
    std::set<std::string> live;
    for (const auto& t : boardFile().tasks)
        if (!t.deleted)
            live.insert(t.title);
    size_t lostAdds = 0, lostDeletes = 0;
    // An add is lost when its title isn't live and nothing explains that: no answered delete and
    // no entry in unsure. With A, B and C added, B deleted, C unsure and only A live, nothing is
    // lost; if A is missing too, one add is.
    for (const auto& title : added)
        if (!deleted.contains(title) && !unsure.contains(title) && !live.contains(title))
            ++lostAdds;
    for (const auto& title : deleted)
        if (live.contains(title))
            ++lostDeletes;
    EXPECT_EQ(lostAdds, 0u) << "of " << added.size() << " answered adds; seed " << seed;
    EXPECT_EQ(lostDeletes, 0u) << "of " << deleted.size() << " answered deletes; seed " << seed;
    // Without these two, a run where hardly anything was answered would pass: 60 rounds need at
    // least 30 added titles and one deletion.
    EXPECT_GE(added.size(), size_t(rounds) / 2);
    EXPECT_GT(deleted.size(), 0u);
    std::cout << "[ kills    ] " << rounds << " rounds, " << added.size() << " adds and " << deleted.size()
              << " deletes answered, " << (*done)["ms"].get<double>() / 1000 << " s\n";
}

// Two servers adding at once to a board near the cap: the file never holds more than 500 live tasks,
// and holds every task either was answered for.
TEST_F(ServerProcess, TwoServersAddingTogetherKeepTheCap)
{
    BoardStore::Stored board;
    // Leaves 50 places for the 120 adds to come. Even one server's 60 are too many, so the cap is
    // reached whichever server is faster.
    const size_t stored = BoardStore::maxTaskCount - 50;
    for (size_t i = 0; i < stored; ++i) {
        BoardStore::Todo t;
        t.id = "stored-" + std::to_string(i);
        t.title = "Stored " + std::to_string(i);
        t.createdAt = t.updatedAt = 1;
        board.tasks.push_back(t);
    }
    files::makeFolders(files::parent(BoardStore::file()));
    files::writeAtomically(BoardStore::file(), BoardJson::encode(board).value());

    const int each = 60;
    std::vector<std::unique_ptr<ChildProcess>> servers;
    for (int s = 0; s < 2; ++s) {
        servers.push_back(startServer());
        std::string calls;
        for (int i = 0; i < each; ++i)
            calls += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                     R"(,"method":"tools/call","params":{"name":"add_task","arguments":{"title":"Server )" +
                     std::to_string(s) + " task " + std::to_string(i) + "\"}}}\n";
        // Both servers get all their calls before either one's replies are read, so they can work
        // on the file at the same time.
        servers.back()->write(calls);
    }
    size_t answered = 0, refused = 0;
    for (auto& server : servers) {
        server->closeInput();
        for (const auto& line : lines(server->readAllOutput())) {
            answered += line.find("Added “Server ") != std::string::npos ? 1 : 0;
            refused += line.find("That's the most tasks Ovra keeps (500).") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(server->wait(), 0);
    }
    size_t live = 0;
    for (const auto& t : boardFile().tasks)
        live += t.deleted ? 0 : 1;
    // Each call got one of the two answers, and the file grew by just the adds that were
    // confirmed: 450 stored and 50 added make the cap of 500, and the other 70 of the 120 are
    // refused.
    EXPECT_EQ(answered + refused, size_t(2 * each));
    EXPECT_EQ(live, stored + answered);
    EXPECT_EQ(live, BoardStore::maxTaskCount);
}

// The SDK session's table: valid and invalid calls to every tool, add_task last.
json::Value sessionCalls()
{
    // Called twice, to write the client's file and to check its events. Row i is matched with row
    // i of the expected table in the session test, so a row added, moved or removed here needs the
    // same change there.
    return json::Value::parse(R"([
        {"name": "get_theme_format"},
        {"name": "list_themes"},
        {"name": "get_theme", "arguments": {"id": "zen"}},
        {"name": "get_theme", "arguments": {"id": 5}},
        {"name": "create_theme", "arguments": {"name": "From the assistant", "based_on": "zen", "style": {"glow": 3}}},
        {"name": "create_theme", "arguments": {"name": "Broken", "style": {"titleSize": "big"}}},
        {"name": "update_theme", "arguments": {"id": "terminal", "style": {"menus": "glass"}}},
        {"name": "update_theme", "arguments": {"id": "nope"}},
        {"name": "apply_theme", "arguments": {"theme_id": "zen", "scope": "evening"}},
        {"name": "apply_theme", "arguments": {"theme_id": "zen", "scope": "weekend"}},
        {"name": "delete_theme", "arguments": {"id": "zen"}},
        {"name": "list_notes"},
        {"name": "add_note", "arguments": {"items": ["milk", "milk"]}},
        {"name": "add_note", "arguments": {"items": []}},
        {"name": "update_note", "arguments": {"id": "nope"}},
        {"name": "update_task", "arguments": {"id": "nope"}},
        {"name": "update_label", "arguments": {"name": "nope"}},
        {"name": "list_tasks", "arguments": {"label": "nope"}},
        {"name": "add_task", "arguments": {"title": "  "}},
        {"name": "add_task", "arguments": {"title": "Written by the assistant", "due": "2026-11-06", "labels": ["Home"]}}
    ])");
}

TEST_F(ServerProcess, ARealMcpClientSession)
{
    std::string peers = OVRA_PEERS_DIR;
    if (!files::exists(peers + "/node_modules/@modelcontextprotocol/sdk/package.json"))
        GTEST_SKIP() << "the MCP SDK isn't installed (scripts/setup installs it)";
    std::string callsFile = std::string(std::getenv("HOME")) + "/session-calls.json";
    files::writeAtomically(callsFile, json::write(sessionCalls()));

    // themesChanged, seen on this session's bus.
    VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    std::atomic<int> themesChanged{0};
    std::optional<DistributedNotifications> bus;
    NotificationObserver observer;
    // Without a session bus the signals aren't counted, and the rest of the test still runs.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        bus.emplace();
        observer = bus->observe(OvraSignals::themesChanged, [&](const auto&) { ++themesChanged; });
    }

    std::string output;
    int status = -1;
    std::atomic<bool> finished{false};
    // The client runs on a thread of its own, so that this one can keep turning the loop while the
    // session goes on. output and status are plain variables: the thread writes them, and they are
    // read only after the join.
    std::thread session([&] {
        ChildProcess::Options options;
        options.executable = "/usr/bin/env";
        options.arguments = {"node", peers + "/mcp-session.mjs", OVRA_EXECUTABLE, callsFile};
        options.environment = homeEnvironment();
        options.environment["TZ"] = "Europe/Berlin";
        options.pipeOutput = true;
        options.timeLimit = 60s;
        ChildProcess node(options);
        output = node.readAllOutput();
        status = node.wait();
        finished = true;
    });
    while (!finished) {
        loop.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    session.join();
    // Signals can still be on their way when the client has ended, so the loop gets up to 50 more
    // turns of 10 ms, about half a second. A fourth signal ends the wait early; the check at the
    // end asks for at least three.
    for (int i = 0; i < 50 && bus && bus->connected() && themesChanged < 4; ++i) {
        loop.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    // Taken down in the reverse order: observer, bus, then the main loop, which is a local of this
    // test and must not stay registered after it.
    observer = {};
    bus.reset();
    MainLoop::setMain(nullptr);
    // Checked only after the clean-up, because ASSERT leaves the test at once: any earlier, it
    // could skip the join or leave the main loop pointing at a destroyed object.
    ASSERT_EQ(status, 0) << output;

    std::vector<json::Value> events;
    for (const auto& line : lines(output)) {
        json::Value v;
        ASSERT_TRUE(json::parse(line, v)) << line;
        events.push_back(v);
    }
    auto calls = sessionCalls();
    // One event with the server's details, one with the tools, one per call and a closing one: 20
    // calls make 23 events.
    ASSERT_EQ(events.size(), calls.size() + 3) << output;
    EXPECT_EQ(events[0]["server"], json::Value::parse(R"({"name":"ovra","title":"Ovra","version":"1.0"})"));
    EXPECT_EQ(events[0]["instructions"], OvraConnector::instructions());
    EXPECT_EQ(events[1]["tools"], OvraConnector::tools());

    // Only the start of each text is compared, as what follows can hold ids that differ from run
    // to run. The number 5 given as an id in the fourth call counts as no id at all, hence "'id'
    // is required."
    struct Expected {
        bool isError;
        std::string starts;
    } expected[] = {
        {false, "Theme settings."},
        {false, "{"},
        {false, "{"},
        {true, "'id' is required."},
        {false, "{"},
        {true, "Bad value for 'titleSize': "},
        {false, "{"},
        {true, "No theme with id nope. Use list_themes to see them."},
        {false, "Set evening rule: Zen."},
        {true, "Unknown scope weekend."},
        {true, "Only the user's own themes can be deleted."},
        {false, "{"},
        {false, "Added a note (id "},
        {true, "The note is empty."},
        {true, "No note with id nope. Use list_notes."},
        {true, "No task with id nope. Use list_tasks."},
        {true, "No label called that. Labels: ."},
        {true, "No label called that. Labels: ."},
        {true, "The title is empty."},
        {false, "Added “Written by the assistant” (id "},
    };
    ASSERT_EQ(std::size(expected), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        // Two events come before the calls, so call i is event i + 2. A result without isError
        // counts as a success.
        const json::Value& result = events[i + 2]["result"];
        std::string text = result["content"][0]["text"];
        EXPECT_EQ(result.value("isError", false), expected[i].isError) << calls[i] << " → " << text;
        EXPECT_TRUE(text.starts_with(expected[i].starts)) << calls[i] << " → " << text;
    }
    EXPECT_EQ(events.back()["event"], "closed");

    EXPECT_TRUE(boardHasTask("Written by the assistant"));
    // The theme was made in the server's process, so this one's library has to be brought up to
    // date before it's read.
    ThemeLibrary::synchronize();
    bool made = false;
    for (const auto& theme : ThemeLibrary::decoded()->list)
        made |= theme.name == "From the assistant";
    EXPECT_TRUE(made);
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        EXPECT_GE(themesChanged.load(), 3) << "create, update and apply each tell the app";
}

} // namespace
} // namespace ovra::testing

namespace ovra::testing {
namespace {

// A picture checked by a decoder outside Qt: its width and height in pixels, or none.
std::optional<std::pair<int, int>> decodedSize(const std::string& path, const std::string& mimeType)
{
    ChildProcess::Options options;
    options.executable = "/bin/sh";
    // sh -c takes the argument after the script as $0, so the path isn't parsed as shell text,
    // whatever characters it holds. For a JPEG only the start of the decoded picture is kept: a
    // header such as "P6\n1440 900\n255\n" is 16 bytes, within the 20.
    options.arguments = {"-c", mimeType == "image/png" ? "pngcheck \"$0\"" : "djpeg -pnm \"$0\" | head -c 20", path};
    options.pipeOutput = true;
    options.errorToOutput = true;
    options.timeLimit = 30s;
    ChildProcess check(options);
    std::string out = check.readAllOutput();
    // For a JPEG this is the status of head, the last command in the pipe, so a file djpeg can't
    // read shows up in the missing P6 header below.
    if (check.wait() != 0)
        return std::nullopt;
    int w = 0, h = 0;
    if (mimeType == "image/png") {
        // "OK: <file> (960x600, 32-bit RGB+alpha, …)"
        auto open = out.rfind('(');
        // Searched from the end, as the path before it may hold a bracket too. In the example
        // above sscanf reads 960 and 600; anything but two numbers counts as a failure.
        if (!out.starts_with("OK: ") || open == std::string::npos || std::sscanf(out.c_str() + open, "(%dx%d", &w, &h) != 2)
            return std::nullopt;
    } else if (std::sscanf(out.c_str(), "P6 %d %d", &w, &h) != 2) {
        return std::nullopt;
    }
    return std::pair{w, h};
}

TEST_F(ServerProcess, TheAssistantSeesWhatItMakes)
{
    std::string peers = OVRA_PEERS_DIR;
    if (!files::exists(peers + "/node_modules/@modelcontextprotocol/sdk/package.json"))
        GTEST_SKIP() << "the MCP SDK isn't installed (scripts/setup installs it)";
    for (const char* tool : {"/usr/bin/pngcheck", "/usr/bin/djpeg"})
        if (!files::exists(tool))
            GTEST_SKIP() << tool << " isn't installed (scripts/packages.txt lists it)";

    // A theme of the user's own with a scene, as the app would have stored it.
    ThemeStyle style;
    // The moon sits at 0.8, 0.2, the same point the third moment of the preview_scene call clicks,
    // so that click has a prop to hit.
    Scene scene = Scene::decode(json::Value::parse(R"({"props": [
        {"id": "moon", "kind": "circle", "look": {"color": "accent", "size": 60}, "at": {"x": 0.8, "y": 0.2},
         "reactions": [{"on": "click", "do": "say", "text": "Hello"}]},
        {"id": "comet", "kind": "circle", "look": {"size": 16}, "at": {"x": 0.3, "y": 0.3},
         "behaviours": [{"type": "orbitPath", "rx": 220, "ry": 90, "period": 6}]}]})"));
    style.scene = scene;
    std::string own = ThemeLibrary::add("Night sky", style);

    // This source varies with position and time. The one called Flat further down returns one
    // constant colour and is expected to be refused.
    const char* effect = "float4 effect(float2 uv, float2 p, float t, constant U &u) { float g = 0.5 + 0.5 * "
                         "sin(p.x * 9.0 + t) * cos(p.y * 7.0 - t); return float4(mix(u.c1.rgb, u.accent.rgb, g), 1.0); }";
    json::Value calls = {
        {{"name", "preview_theme"}, {"arguments", {{"id", "midnight"}}}},
        {{"name", "preview_theme"}, {"arguments", {{"id", "aurora"}, {"effect_only", true}}}},
        {{"name", "preview_theme"}, {"arguments", {{"id", "aurora"}, {"crop", {{"x", 0.6}, {"y", 0.1}, {"w", 0.3}, {"h", 0.3}}}}}},
        {{"name", "preview_theme"}, {"arguments", {{"id", "aurora"}, {"crop", {{"w", 0.56}}}}}},
        {{"name", "preview_theme"}, {"arguments", {{"id", "lofi"}, {"motion", true}}}},
        {{"name", "preview_scene"},
         {"arguments", {{"id", own}, {"moments", json::Value::parse(R"([{"at": -120}, {"at": -30},
             {"at": -5, "click": {"x": 0.8, "y": 0.2}}, {"at": 60}])")}}}},
        {{"name", "preview_scene"}, {"arguments", {{"id", "midnight"}}}},
        {{"name", "preview_swipe"}, {"arguments", {{"id", "midnight"}, {"swipe", "drop"}}}},
        {{"name", "set_custom_effect"}, {"arguments", {{"id", own}, {"name", "Waves"}, {"source", effect}}}},
        {{"name", "set_custom_effect"}, {"arguments", {{"id", own}, {"name", "Flat"},
            {"source", "float4 effect(float2 uv, float2 p, float t, constant U &u) { return float4(0.1, 0.2, 0.3, 1.0); }"}}}},
        {{"name", "upload_asset"}, {"arguments", {{"name", "Disc"},
            {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'><circle cx='200' cy='150' r='120' fill='gold'/></svg>"}}}},
        {{"name", "set_scene"}, {"arguments", {{"id", own}, {"scene", {{"props", {{{"id", "x"}, {"kind", "circle"}, {"look", {{"size", "big"}}}}}}}}}}},
        {{"name", "measure_theme"}, {"arguments", {{"id", own}}}},
        {{"name", "check_design"}, {"arguments", {{"id", own}}}},
    };
    // sizes lists the pictures a reply must carry, in order. On a screen of 1440 × 900 points a
    // crop of 0.3 by 0.3 is 432 × 270, and its picture has twice that, 864 × 540. A width of 0.56
    // gives 806 points, over the 800 allowed, so that call fails. The limits in its message are
    // 800 / 1440 and 800 / 900, cut to 0.55 and 0.88.
    struct Expected {
        bool isError;
        std::string starts;
        std::vector<std::pair<int, int>> sizes;
    } expected[] = {
        {false, "Preview of Midnight.", {{960, 600}}},
        {false, "Aurora, background only, 1440 × 900.", {{1440, 900}}},
        {false, "Aurora, the whole overlay: a 432 × 270 point crop", {{864, 540}}},
        {true, "That crop is 806 × 270 points; at most 800 × 800 (w ≤ 0.55, h ≤ 0.88).", {}},
        {false, "Lo-fi Rain over 4.0 s, from 30 s before the start", {{1440, 900}}},
        {false, "Moment: 120s before the start", {{720, 450}, {720, 450}, {720, 450}, {720, 450}}},
        {true, "Midnight has no scene yet. Add one with set_scene.", {}},
        {false, "Midnight's swipe-in (from drop)", {{1446, 906}}},
        {false, "Effect 'Waves' passed the checks and is on Night sky.", {{960, 600}}},
        {true, "The effect wasn't accepted, nothing was changed.", {}},
        {false, "{", {{512, 384}}},
        {true, "Bad value at scene.props[0].look.size: ", {}},
        {false, "Night sky:\n", {}},
        {false, "Night sky:\n[", {}},
    };
    ASSERT_EQ(std::size(expected), calls.size());
    std::string callsFile = std::string(std::getenv("HOME")) + "/picture-calls.json";
    files::writeAtomically(callsFile, json::write(calls));

    ChildProcess::Options options;
    options.executable = "/usr/bin/env";
    options.arguments = {"node", peers + "/mcp-session.mjs", OVRA_EXECUTABLE, callsFile};
    options.environment = homeEnvironment();
    options.pipeOutput = true;
    options.timeLimit = 300s;
    ChildProcess node(options);
    std::string output = node.readAllOutput();
    ASSERT_EQ(node.wait(), 0) << output;

    std::vector<json::Value> events;
    for (const auto& line : lines(output)) {
        json::Value v;
        ASSERT_TRUE(json::parse(line, v)) << line;
        events.push_back(v);
    }
    ASSERT_EQ(events.size(), calls.size() + 3) << output;
    // Kept for a look when asked: OVRA_KEEP_PREVIEWS=<folder>.
    const char* keep = std::getenv("OVRA_KEEP_PREVIEWS");
    std::string folder = keep ? folders::ensure(keep) : folders::ensure(std::string(std::getenv("HOME")) + "/pictures");
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const json::Value& result = events[i + 2]["result"];
        std::string text = result["content"][0]["text"];
        EXPECT_EQ(result.value("isError", false), expected[i].isError) << calls[i] << " → " << text;
        EXPECT_TRUE(text.starts_with(expected[i].starts)) << calls[i] << " → " << text;
        std::vector<std::pair<int, int>> sizes;
        int n = 0;
        for (const auto& item : result["content"]) {
            if (item["type"] != "image")
                continue;
            std::string mime = item["mimeType"];
            std::string path = folder + "/" + std::to_string(i) + "-" + std::to_string(n++) + (mime == "image/png" ? ".png" : ".jpg");
            // Data that isn't valid base64 gives an empty file, which then fails to decode just
            // below, so the check reports it.
            files::writeAtomically(path, base64::decode(item["data"].get<std::string>()).value_or(""));
            auto size = decodedSize(path, mime);
            EXPECT_TRUE(size) << path << " doesn't decode";
            // A picture that doesn't decode is entered as 0 × 0, so the ones after it keep their
            // places in the comparison.
            sizes.push_back(size.value_or(std::pair{0, 0}));
        }
        // Comparing whole lists also catches a picture too many: a refused call must send none.
        EXPECT_EQ(sizes, expected[i].sizes) << calls[i]["name"] << " → " << text;
    }
    // The moment with the click shows the reaction, and the clock never went back.
    const json::Value& moments = events[7]["result"]["content"];
    // The preview of the user's own scene is call 5, hence event 7. Its content goes text,
    // picture, text, picture, so index 4 is the text of the third moment and 6 that of the fourth.
    EXPECT_EQ(moments[4]["text"], "Moment: 5s before the start, after click (hit a prop)");
    EXPECT_EQ(moments[6]["text"], "Moment: 60.0s after the start");
}

} // namespace
} // namespace ovra::testing
