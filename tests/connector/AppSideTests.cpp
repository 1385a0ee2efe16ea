// The running application's side: a second process with the board's folder watch and the theme
// library sees what the connector writes, while writing at the same time itself.
#include "ConnectorTesting.h"

#include "board/BoardJson.h"
#include "platform/ChildProcess.h"

#include <set>

#include <iostream>
#include <thread>

namespace ovra::testing {

namespace {

// Lets two processes write the same board file and theme library and checks that neither loses the
// other's work. The test starts its own executable again in the app role, waits for its ready
// line, then starts the connector and sends it two tool calls. The child adds a task and a theme,
// polls until the connector's changes reach it and prints one line for each. The parent collects
// those lines, waits for both processes to end and then looks at the stored data itself.
bool libraryHas(const std::string& name)
{
    for (const auto& theme : ThemeLibrary::decoded()->list)
        if (theme.name == name)
            return true;
    return false;
}

bool hasTask(const std::vector<BoardStore::Todo>& tasks, const std::string& title)
{
    return std::any_of(tasks.begin(), tasks.end(), [&](const auto& t) { return t.title == title; });
}

} // namespace

// Returns the exit code: 0 once both changes were seen, 1 when the time ran out, 2 for an unknown
// role.
int runConnectorChild(const std::string& role)
{
    if (role != "app")
        return 2;
    VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    BoardStore store(BoardStore::file());
    store.watchDisk();
    // Printed only after the watch is on, because the parent starts the connector on this line.
    // endl flushes, so the line doesn't wait in the pipe's buffer.
    std::cout << "ready" << std::endl;
    store.addTodo("Written by the app");
    store.flush();
    ThemeLibrary::add("App theme", ThemeStyle{});
    bool theme = false, task = false;
    // Shorter than the parent's 40 s limit, so a child that sees nothing ends by itself with 1.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        loop.runUntilIdle();
        ThemeLibrary::synchronizeIfStale();
        // The flags keep each line to one print; the two changes may arrive in either order.
        if (!theme && libraryHas("From the assistant")) {
            theme = true;
            std::cout << "theme" << std::endl;
        }
        if (!task && hasTask(store.todos(), "Written by the assistant")) {
            task = true;
            std::cout << "task" << std::endl;
        }
        if (theme && task)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 1;
}

namespace {

using namespace std::chrono_literals;

TEST(AppSide, SeesTheConnectorsChangesAndLosesNothing)
{
    // Data left by an earlier run could satisfy the checks before the connector wrote anything.
    files::remove(BoardStore::file());
    Settings::standard().removePersistentDomain();

    ChildProcess::Options appOptions;
    appOptions.executable = ChildProcess::selfExecutable();
    appOptions.environment["OVRA_CONNECTOR_CHILD"] = "app";
    appOptions.pipeOutput = true;
    appOptions.timeLimit = 40s;
    ChildProcess app(appOptions);
    ASSERT_EQ(app.readLine(), "ready");

    ChildProcess::Options serverOptions;
    serverOptions.executable = OVRA_EXECUTABLE;
    serverOptions.arguments = {"--mcp"};
    serverOptions.pipeInput = true;
    serverOptions.pipeOutput = true;
    serverOptions.timeLimit = 40s;
    ChildProcess server(serverOptions);
    // One JSON message per line; both requests go out before the first answer is read.
    server.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"create_theme","arguments":{"name":"From the assistant"}}})"
                 "\n"
                 R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"add_task","arguments":{"title":"Written by the assistant"}}})"
                 "\n");
    ASSERT_TRUE(server.readLine());
    ASSERT_TRUE(server.readLine());

    // A set, since the order of the two lines isn't fixed. A missing line leaves it short and
    // fails the comparison.
    std::set<std::string> seen;
    for (int i = 0; i < 2; ++i)
        if (auto line = app.readLine())
            seen.insert(*line);
    EXPECT_EQ(seen, (std::set<std::string>{"theme", "task"}));
    EXPECT_EQ(app.wait(), 0);
    // The server reads requests until its input ends, so the input is closed before the wait.
    server.closeInput();
    EXPECT_EQ(server.wait(), 0);

    // A missing or unreadable file becomes an empty board, so the checks below fail instead of
    // reading an empty optional.
    auto board = BoardJson::decode(files::read(BoardStore::file()).value_or("")).value_or(BoardStore::Stored{});
    EXPECT_TRUE(hasTask(board.tasks, "Written by the app"));
    EXPECT_TRUE(hasTask(board.tasks, "Written by the assistant"));
    ThemeLibrary::synchronize();
    EXPECT_TRUE(libraryHas("App theme"));
    EXPECT_TRUE(libraryHas("From the assistant"));
}

} // namespace
} // namespace ovra::testing
