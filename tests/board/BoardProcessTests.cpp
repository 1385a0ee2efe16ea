/*
 * Checks the board file across real process boundaries, and the built-in sample board. The process
 * tests start this same executable again with OVRA_BOARD_CHILD set to a role; runChildRole carries
 * out the roles, and its return value becomes the status the parent waits for. Parent and child
 * share nothing but the board file, the environment and, for the tool run, the child's piped
 * output. Each process installs its own VirtualLoop as the main loop before it creates a store,
 * and the loop has to outlive that store.
 */
#include "BoardProcessRoles.h"
#include "BoardTesting.h"

#include "board/BoardCalendar.h"
#include "board/BoardFilter.h"
#include "board/BoardJson.h"

#include "platform/ChildProcess.h"
#include "platform/ToolRun.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace ovra::testing {

void editBoard(const std::string& path, const std::string& prefix, int count)
{
    // Local to the call, so the store is gone before the caller's loop is. The caller must have
    // set a VirtualLoop as the main loop, since the cast below is unchecked.
    BoardStore store(path);
    for (int i = 0; i < count; ++i) {
        auto task = store.addTodo(prefix + std::to_string(i));
        if (i % 5 == 0)
            store.addNote(prefix + " note " + std::to_string(i), "body");
        if (i % 7 == 0 && task)
            store.toggle(task->id);
        // Past the debounce, so every change saves; the other process saves in between.
        static_cast<VirtualLoop&>(MainLoop::main()).advance(std::chrono::milliseconds(600));
    }
    store.flush();
}

namespace {

// A tool run whose process id last ran as a tool run that left its board file behind: prints the
// number of tasks the shared store starts with and the board file, then adds a task and ends.
int toolRunOverALeftBoard()
{
    // Has to come before BoardStore::file(): the mark makes that path the tool run's own one, with
    // the process id in its name.
    markToolRun();
    // Outlives the shared store's save at exit.
    static VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    BoardRecords::Stored left;
    left.tasks.push_back(task("left", 5, "from an earlier run"));
    // Written before the first use of the shared store, so the store finds a file with one task at
    // its own path. The parent expects it to start with 0 tasks all the same.
    files::writeAtomically(BoardStore::file(), *BoardJson::encode(left));
    BoardStore& store = BoardStore::shared();
    std::printf("%zu %s\n", store.stored().tasks.size(), store.path().c_str());
    // Leaves a change unsaved when the process ends, so the save at exit has something to write.
    // The parent then checks that no file remains even so.
    store.addTodo("this run's");
    return 0;
}

} // namespace

int runChildRole(const std::string& role)
{
    if (role == "toolrun")
        return toolRunOverALeftBoard();
    // An unknown role or a missing variable gives 2, which fails the parent's check for 0 instead
    // of passing as a run without edits.
    if (role != "editor")
        return 2;
    const char* path = std::getenv("OVRA_BOARD_FILE");
    const char* prefix = std::getenv("OVRA_BOARD_PREFIX");
    const char* count = std::getenv("OVRA_BOARD_COUNT");
    if (!path || !prefix || !count)
        return 2;
    VirtualLoop loop(std::chrono::system_clock::now());
    MainLoop::setMain(&loop);
    editBoard(path, prefix, std::atoi(count));
    return 0;
}

namespace {

TEST(BoardProcesses, AToolRunStartsEmptyAndLeavesNoBoardFileBehind)
{
    ChildProcess child({.executable = ChildProcess::selfExecutable(),
                        .environment = {{"OVRA_BOARD_CHILD", "toolrun"}},
                        .pipeOutput = true,
                        .timeLimit = std::chrono::milliseconds(60000)});
    // Read to the end before waiting: a child blocked on a full pipe would never exit.
    std::string output = child.readAllOutput();
    ASSERT_EQ(child.wait(), 0) << output;
    // The number holds no space, so the first space ends it even if the path contains some.
    std::size_t space = output.find(' ');
    ASSERT_NE(space, std::string::npos) << output;
    EXPECT_EQ(output.substr(0, space), "0");
    std::string path = output.substr(space + 1);
    // With the newline left on, the path would name a file that can't be there, and the two checks
    // for absence would pass for nothing.
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    EXPECT_NE(path.find("ovra-toolrun-board-"), std::string::npos) << path;
    EXPECT_FALSE(files::read(path)) << path;
    EXPECT_FALSE(files::read(path + ".lock")) << path;
}

TEST(BoardProcesses, TwoProcessesEditingAtOnceKeepEveryChange)
{
    std::string folder = makeTestFolder();
    std::string path = folder + "/board.json";
    const int count = 120;
    // Started before the parent's own edits, so that the two runs overlap. The prefixes differ,
    // which keeps the titles of the two processes apart.
    ChildProcess child({.executable = ChildProcess::selfExecutable(),
                        .environment = {{"OVRA_BOARD_CHILD", "editor"}, {"OVRA_BOARD_FILE", path},
                                        {"OVRA_BOARD_PREFIX", "child "}, {"OVRA_BOARD_COUNT", std::to_string(count)}},
                        .timeLimit = std::chrono::milliseconds(60000)});
    {
        VirtualLoop loop(std::chrono::system_clock::now());
        MainLoop::setMain(&loop);
        editBoard(path, "parent ", count);
        // Cleared while the loop still exists; otherwise the main loop would point at a destroyed
        // object after this block.
        MainLoop::setMain(nullptr);
    }
    // The file is complete only once the child has flushed and ended, so nothing is read before
    // this.
    ASSERT_EQ(child.wait(), 0);

    auto board = BoardJson::decode(*files::read(path));
    ASSERT_TRUE(board);
    std::set<std::string> titles;
    size_t done = 0;
    for (const auto& t : board->tasks) {
        titles.insert(t.title);
        done += t.done ? 1 : 0;
    }
    for (const char* prefix : {"parent ", "child "})
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(titles.contains(prefix + std::to_string(i))) << prefix << i;
    // The set of titles hides duplicates; this count, 2 * 120 = 240, catches a task that was
    // merged in twice.
    EXPECT_EQ(board->tasks.size(), size_t(2 * count));
    // Rounded-up divisions: per process, i = 0, 7, ..., 119 toggles (120 + 6) / 7 = 18 tasks, and
    // i = 0, 5, ..., 115 adds (120 + 4) / 5 = 24 notes.
    EXPECT_EQ(done, size_t(2 * ((count + 6) / 7)));
    EXPECT_EQ(board->notes.size(), size_t(2 * ((count + 4) / 5)));
    files::remove(folder);
}

TEST(BoardSample, TheSampleBoard)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // The start of the day depends on the zone, so the zone is pinned before the day is worked
    // out.
    BoardCalendar::useZone("UTC");
    const auto& sample = BoardStore::sample();
    EXPECT_EQ(&sample, &BoardStore::sample());
    auto tags = BoardStore::tags(sample);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].name, "Launch");
    EXPECT_EQ(tags[1].name, "Ideas");
    auto today = BoardCalendar::startOfDay(loop.now());
    auto sections = BoardSort::sections(sample.tasks, today, loop.now());
    std::vector<std::pair<std::string, size_t>> sizes;
    for (const auto& [title, tasks] : sections)
        sizes.emplace_back(title, tasks.size());
    EXPECT_EQ(sizes, (std::vector<std::pair<std::string, size_t>>{{"Overdue", 1}, {"Today", 3}, {"Upcoming", 1}, {"Someday", 1}}));
    EXPECT_TRUE(sample.tasks[0].important);
    EXPECT_TRUE(sample.tasks[5].done);
    EXPECT_EQ(sample.notes.size(), 5u);
    EXPECT_EQ(sample.notes[0].items->size(), 3u);
    for (const auto& n : sample.notes)
        EXPECT_EQ(n.updatedAt, 0);
    MainLoop::setMain(nullptr);
}

} // namespace
} // namespace ovra::testing
