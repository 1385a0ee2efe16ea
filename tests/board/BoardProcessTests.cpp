#include "BoardProcessRoles.h"
#include "BoardTesting.h"

#include "board/BoardCalendar.h"
#include "board/BoardFilter.h"
#include "board/BoardJson.h"

#include "platform/ChildProcess.h"

#include <cstdlib>
#include <set>

namespace ovra::testing {

void editBoard(const std::string& path, const std::string& prefix, int count)
{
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

int runChildRole(const std::string& role)
{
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

TEST(BoardProcesses, TwoProcessesEditingAtOnceKeepEveryChange)
{
    std::string folder = makeTestFolder();
    std::string path = folder + "/board.json";
    const int count = 120;
    ChildProcess child({.executable = ChildProcess::selfExecutable(),
                        .environment = {{"OVRA_BOARD_CHILD", "editor"}, {"OVRA_BOARD_FILE", path},
                                        {"OVRA_BOARD_PREFIX", "child "}, {"OVRA_BOARD_COUNT", std::to_string(count)}},
                        .timeLimit = std::chrono::milliseconds(60000)});
    {
        VirtualLoop loop(std::chrono::system_clock::now());
        MainLoop::setMain(&loop);
        editBoard(path, "parent ", count);
        MainLoop::setMain(nullptr);
    }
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
    EXPECT_EQ(board->tasks.size(), size_t(2 * count));
    EXPECT_EQ(done, size_t(2 * ((count + 6) / 7)));
    EXPECT_EQ(board->notes.size(), size_t(2 * ((count + 4) / 5)));
    files::remove(folder);
}

TEST(BoardSample, TheSampleBoard)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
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
