#include "BoardViewsTesting.h"

#include "board-views/BoardWidgetView.h"
#include "platform/ChildProcess.h"
#include "platform/QtMainLoop.h"

#include <iostream>

namespace ovra::testing {

int runGermanChips();

namespace {

// The connector's side of the board file: its own store on the same file.
int runConnectorEdits()
{
    const char* path = std::getenv("OVRA_BOARD_FILE");
    if (!path)
        return 2;
    VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    BoardStore store(path);
    if (!store.addTodo("Book the piano tuner"))
        return 3;
    bool retitled = false, deleted = false;
    for (const auto& t : store.todos())
        if (t.title == "Send the invoice") {
            store.updateTodo(t.id, [](BoardStore::Todo& todo) { todo.title = "Send the final invoice"; });
            retitled = true;
        }
    for (const auto& tag : store.tags())
        if (tag.name == "errands") {
            store.deleteTag(tag.id);
            deleted = true;
        }
    store.flush();
    MainLoop::setMain(nullptr);
    return retitled && deleted ? 0 : 4;
}

} // namespace

int runWriterRole(const std::string& role)
{
    if (role == "connector")
        return runConnectorEdits();
    if (role == "german-chips")
        return runGermanChips();
    return 2;
}

namespace {

using namespace std::chrono_literals;

TEST(SecondWriter, TheLiveWidgetShowsAnotherProcesssChangesWithinASecond)
{
    std::string folder = makeTestFolder();
    std::string path = folder + "/board.json";
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    {
        BoardStore store(path);
        auto errands = store.addTag("errands");
        ASSERT_TRUE(errands);
        store.addTodo({.title = "Water the plants", .labels = {errands->id}});
        store.addTodo("Send the invoice");
        store.flush();
        store.watchDisk();

        OverlayTheme look = theme("daylight");
        ViewHost host([&] { return BoardWidgetView(look, "tasks", std::nullopt, true, Size{520, 560}, store).body(); },
                      {520, 560});
        host.update();
        ASSERT_TRUE(hasText(host.accessibilityTree(), "Send the invoice"));
        ASSERT_TRUE(hasText(host.accessibilityTree(), "errands"));

        ChildProcess child({.executable = ChildProcess::selfExecutable(),
                            .environment = {{"OVRA_BOARD_VIEWS_CHILD", "connector"}, {"OVRA_BOARD_FILE", path}},
                            .timeLimit = 30000ms});
        std::optional<int> status;
        std::optional<std::chrono::steady_clock::time_point> wrote;
        std::optional<double> seenAfter;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        Timer poll = loop.every(10ms, [&] {
            auto now = std::chrono::steady_clock::now();
            if (!status) {
                status = child.waitFor(0ms);
                if (status)
                    wrote = now;
            }
            host.update();
            auto tree = host.accessibilityTree();
            bool seen = hasText(tree, "Book the piano tuner") && hasText(tree, "Send the final invoice") &&
                        !hasText(tree, "errands");
            if (seen && wrote) {
                seenAfter = std::chrono::duration<double>(now - *wrote).count();
                loop.quit();
            } else if (now > deadline || (wrote && now - *wrote > 3s)) {
                loop.quit();
            }
        });
        loop.run();
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(seenAfter) << "the widget never showed the other process's changes";
        EXPECT_LE(*seenAfter, 1.0);
    }
    MainLoop::setMain(nullptr);
    files::remove(folder);
}

} // namespace
} // namespace ovra::testing
