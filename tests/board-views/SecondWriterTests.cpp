#include "BoardViewsTesting.h"

#include "board-views/BoardWidgetView.h"
#include "platform/ChildProcess.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "board-views/NotesArea.h"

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

// Recolours and renames the note "Plan" while the parent's sheet edits its body.
int runNoteEdits()
{
    const char* path = std::getenv("OVRA_BOARD_FILE");
    if (!path)
        return 2;
    VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    bool found = false;
    {
        BoardStore store(path);
        for (const auto& n : store.notes())
            if (n.title == "Plan") {
                store.updateNote(n.id, [](BoardStore::Note& note) {
                    note.color = "sky";
                    note.title = "Plan B";
                });
                found = true;
            }
        store.flush();
    }
    MainLoop::setMain(nullptr);
    return found ? 0 : 4;
}

} // namespace

int runWriterRole(const std::string& role)
{
    if (role == "connector")
        return runConnectorEdits();
    if (role == "note-edits")
        return runNoteEdits();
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

TEST(SecondWriter, AnotherProcesssColourAndTitleAndTheSheetsBodyAllSurvive)
{
    Settings::standard().set(noteSortKey, std::string("recent"));
    std::string folder = makeTestFolder();
    std::string path = folder + "/board.json";
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    {
        BoardStore store(path);
        store.addNote({.title = "Plan", .body = "one"});
        store.flush();
        store.watchDisk();

        OverlayTheme look = theme("daylight");
        ViewHost host([&] { return BoardWidgetView(look, "notes", std::nullopt, true, Size{460, 700}, store).body(); },
                      {460, 700});
        host.update();
        auto tree = host.accessibilityTree();
        const AccessibilityElement* card = findElement(tree, "Plan");
        ASSERT_TRUE(card);
        Point p{card->frame.midX(), card->frame.midY()};
        for (auto type : {WindowEvent::Type::PointerMove, WindowEvent::Type::PointerDown, WindowEvent::Type::PointerUp})
            host.handle(WindowEvent{type, p, {}, type == WindowEvent::Type::PointerMove ? 0 : 1, 0, {}, 0});

        enum class Step { Opening, Typed, Written, Saved } step = Step::Opening;
        std::unique_ptr<ChildProcess> child;
        std::optional<int> status;
        auto started = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> since;
        Timer poll = loop.every(10ms, [&] {
            host.update();
            auto now = std::chrono::steady_clock::now();
            if (now - started > 20s) {
                loop.quit();
                return;
            }
            auto note = store.notes().empty() ? std::optional<BoardStore::Note>() : store.notes().front();
            switch (step) {
            case Step::Opening:
                if (now - started > 600ms) {
                    // The sheet is open with the body focused: type into it, and let the other process write.
                    for (char c : std::string(" two"))
                        host.handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, std::string(1, c), 0});
                    child = std::make_unique<ChildProcess>(ChildProcess::Options{
                        .executable = ChildProcess::selfExecutable(),
                        .environment = {{"OVRA_BOARD_VIEWS_CHILD", "note-edits"}, {"OVRA_BOARD_FILE", path}},
                        .timeLimit = 30000ms});
                    step = Step::Typed;
                }
                break;
            case Step::Typed:
                if (!status)
                    status = child->waitFor(0ms);
                if (status && note && note->title == "Plan B")
                    step = Step::Written;
                break;
            case Step::Written:
                if (note && note->body == "one two") {
                    step = Step::Saved;
                    since = now;
                }
                break;
            case Step::Saved:
                if (now - *since > 800ms)
                    loop.quit();
                break;
            }
        });
        loop.run();
        ASSERT_EQ(status, 0);
        EXPECT_EQ(step, Step::Saved);
        store.flush();
    }
    BoardStore reread(path);
    ASSERT_EQ(reread.notes().size(), 1u);
    const auto& note = reread.notes().front();
    EXPECT_EQ(note.body, "one two");
    EXPECT_EQ(note.title, "Plan B");
    EXPECT_EQ(note.color, "sky");
    MainLoop::setMain(nullptr);
    Settings::standard().remove(noteSortKey);
    files::remove(folder);
}

} // namespace
} // namespace ovra::testing
