/*
 * Drives RemindersSource over a temporary folder of iCalendar to-dos, with a Node peer built on
 * ical.js writing the fixtures and reading the results back, so that a second implementation
 * judges what the C++ side saved. A typical case has the peer create the lists, builds the source
 * over that root, starts one or more filters and pumps the virtual loop before it reads the items.
 * Edits travel the other way: a tick shows at once, the file changes when the loop runs, and a
 * peer read confirms it. The files are real while the time is virtual, so a case must pump between
 * a change and the check on it.
 */
#include "calendar/local/MacCalendars.h"
#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/VirtualLoop.h"
#include "widgets/RemindersSource.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace ovra {
namespace {

namespace fs = std::filesystem;
using Filter = RemindersSource::Filter;

// Runs the script through env, which finds node on the PATH, and blocks until it exits. A non-zero
// exit throws even when the caller wants no output, so a fixture that could not be written stops
// the test at once.
void peer(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    ChildProcess::Options options;
    options.executable = "/usr/bin/env";
    options.arguments = {"node", std::string(OVRA_SOURCE_DIR) + "/tests/peers/icaljs-todos.mjs"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.pipeOutput = true;
    options.timeLimit = std::chrono::milliseconds(30000);
    ChildProcess node(options);
    // The pipe is drained before the wait: a child that fills it blocks in its write and cannot
    // exit.
    std::string out = node.readAllOutput();
    if (node.wait() != 0)
        throw std::runtime_error("the ical.js peer failed; did scripts/setup run?");
    if (output)
        *output = out;
}

nlohmann::json todosIn(const std::string& file)
{
    std::string out;
    peer({"read", file}, &out);
    // The peer prints an array. at(0) throws when it is empty, so a file without a to-do stops the
    // test here instead of comparing nulls later.
    return nlohmann::json::parse(out).at(0);
}

std::vector<std::string> titles(const std::vector<RemindersSource::Item>& items)
{
    std::vector<std::string> out;
    // Folding the done flag into the title lets one vector comparison check order, content and
    // ticks together.
    for (const auto& i : items)
        out.push_back(i.title + (i.done ? " (done)" : ""));
    return out;
}

// The virtual loop starts on Monday 2026-01-05 at 10:00 in Berlin.
class Reminders : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        std::string pattern = (fs::temp_directory_path() / "ovra-reminders-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs the string's own writable
        // buffer.
        home = ::mkdtemp(pattern.data());
        // Only home exists now. The calendars folder is left absent so that a test can begin with
        // a missing root.
        root = home + "/calendars";
    }
    void TearDown() override
    {
        // The source was built on the calendars and the loop, so it goes first, while both still
        // exist and the main loop is still set.
        source.reset();
        calendars.reset();
        MainLoop::setMain(nullptr);
        fs::remove_all(home);
    }
    RemindersSource& make()
    {
        calendars = std::make_unique<MacCalendars>(root, std::vector<std::string>{});
        source = std::make_unique<RemindersSource>(*calendars, loop);
        return *source;
    }
    RemindersSource& withLists()
    {
        // The peer gets the virtual loop's start day, so what the fixtures treat as today is also
        // today for the source.
        peer({"lists", root, "2026-01-05"});
        return make();
    }
    void pump(double seconds = 0)
    {
        // Work already queued runs before time moves, the advance makes timers due, and the second
        // run takes what they queued. With the default of 0 no virtual time passes.
        loop.runUntilIdle();
        loop.advance(std::chrono::duration_cast<Duration>(Seconds(seconds)));
        loop.runUntilIdle();
    }
    RemindersSource::Item find(const Filter& filter, const std::string& title)
    {
        for (const auto& i : source->items(filter))
            if (i.title == title)
                return i;
        // A miss is a non-fatal failure and yields an empty item, so the calling test goes on and
        // may report follow-up failures.
        ADD_FAILURE() << "no item " << title;
        return {};
    }

    // Declared first and so destroyed last, after the calendars and the source.
    VirtualLoop loop;
    std::string home, root;
    std::unique_ptr<MacCalendars> calendars;
    std::unique_ptr<RemindersSource> source;
};

TEST_F(Reminders, AccessFollowsTheRoot)
{
    EXPECT_EQ(make().access(), RemindersSource::Access::Unknown);
    // A path that exists but is no folder reads as Denied, whereas a missing one reads as Unknown.
    files::writeAtomically(root, "not a folder");
    EXPECT_EQ(make().access(), RemindersSource::Access::Denied);
    fs::remove(root);
    fs::create_directories(root);
    EXPECT_EQ(make().access(), RemindersSource::Access::Allowed);
}

TEST_F(Reminders, EachFilterKeepsItsOwnItems)
{
    RemindersSource& s = withLists();
    // Both filters are live before the single pump, so one run has to fill each of them.
    s.start(std::nullopt);
    s.start(std::string("Work"));
    s.loadLists();
    pump();
    // Lists are not merged by title: two folders called Work give two entries here.
    EXPECT_EQ(s.lists(), (std::vector<std::string>{"Work", "Work", "errands"}));
    // Today's and overdue ones of every list, by due time; a DATE is due at the day's start, a zoned
    // time by its VTIMEZONE (08:00 in New York is 14:00 here), DTSTART + DURATION without DUE.
    EXPECT_EQ(titles(s.items(std::nullopt)), (std::vector<std::string>{"Call the New York office", "Water the plants",
                                                                         "File the report", "Reminder", "Back up the laptop"}));
    // One list by title: both folders of that title, undated ones last.
    EXPECT_EQ(titles(s.items(std::string("Work"))), (std::vector<std::string>{"Call the New York office", "File the report",
                                                                              "Back up the laptop", "Plan the offsite",
                                                                              "Read the style guide"}));
    EXPECT_TRUE(s.items(std::string("Nowhere")).empty());
    auto item = find(std::nullopt, "File the report");
    EXPECT_EQ(item.list, "Work");
    EXPECT_EQ(item.id.find('/'), std::string::npos) << "ids are tokens, not paths";
}

TEST_F(Reminders, SixAtMostTheEarliestFirst)
{
    fs::create_directories(root);
    // Odd numbers are due on the 4th and even ones on the 5th. The five overdue tasks take the
    // first five places, which leaves room for just one of today's, Task 0.
    for (int i = 0; i < 10; ++i)
        peer({"add", root + "/inbox", "t" + std::to_string(i), "Task " + std::to_string(i), i % 2 ? "2026-01-04" : "2026-01-05"});
    RemindersSource& s = make();
    s.start(std::nullopt);
    pump();
    EXPECT_EQ(titles(s.items(std::nullopt)),
              (std::vector<std::string>{"Task 1", "Task 3", "Task 5", "Task 7", "Task 9", "Task 0"}));
}

TEST_F(Reminders, TickingWritesWhatICalJsReadsBackAndTheItemLeavesLater)
{
    RemindersSource& s = withLists();
    s.start(std::nullopt);
    pump();
    s.complete(find(std::nullopt, "File the report"));
    EXPECT_TRUE(find(std::nullopt, "File the report").done) << "ticked at once";
    // Half a second is long enough for the write and too short for the removal. The item is still
    // listed at 0.5 s and gone by 1.5 s, after the later pump of one second.
    pump(0.5);
    auto todo = todosIn(root + "/work/date-today.ics");
    EXPECT_EQ(todo["status"], "COMPLETED");
    EXPECT_TRUE(todo["completed"]);
    EXPECT_EQ(todo["percent"], 100);
    EXPECT_TRUE(todo["lastModified"]);
    // A property the tick has no business with must survive the rewrite of the file.
    EXPECT_EQ(todo["description"], "Kept as it is");

    // A fetch before the removal keeps the ticked item, in front.
    s.reload();
    pump();
    EXPECT_EQ(titles(s.items(std::nullopt)).front(), "File the report (done)");
    pump(1);
    EXPECT_EQ(titles(s.items(std::nullopt)), (std::vector<std::string>{"Call the New York office", "Water the plants",
                                                                         "Reminder", "Back up the laptop"}));

    // A recurring one moves to its next occurrence instead.
    s.complete(find(std::nullopt, "Water the plants"));
    pump(1.5);
    auto daily = todosIn(root + "/errands/daily.ics");
    // An absent key passes as well as a null one, since operator[] on a non-const json object
    // inserts null for a missing key.
    EXPECT_EQ(daily["status"], nullptr);
    EXPECT_FALSE(daily["completed"]);
    // Start and due both land on the day after the loop's date, and the status stays unset, so the
    // to-do is open for that occurrence.
    EXPECT_EQ(daily["due"], "2026-01-06");
    EXPECT_EQ(daily["start"], "2026-01-06");
    EXPECT_EQ(daily["rrule"], "FREQ=DAILY;COUNT=4");
}

TEST_F(Reminders, AFailedSaveUndoesTheTickAndSaysSo)
{
    RemindersSource& s = withLists();
    s.start(std::nullopt);
    pump();
    s.complete(find(std::nullopt, "File the report"));
    // Another program finishes it before the tick is written: there is no open to-do left to tick.
    std::string text = *files::read(root + "/work/date-today.ics");
    // Replacing zero characters is an insertion: the status becomes a line of its own before
    // DESCRIPTION, with the CRLF ending that iCalendar uses. Without a DESCRIPTION, find returns
    // npos and replace throws.
    text.replace(text.find("DESCRIPTION"), 0, "STATUS:COMPLETED\r\n");
    files::writeAtomically(root + "/work/date-today.ics", text);
    loop.runUntilIdle();
    ASSERT_TRUE(s.problem());
    for (const auto& i : s.items(std::nullopt))
        EXPECT_FALSE(i.done) << i.title << ": the tick is undone";
    EXPECT_NE(s.problem()->find("File the report"), std::string::npos);
}

TEST_F(Reminders, WithoutLiveWidgetsNothingIsFetched)
{
    RemindersSource& s = withLists();
    s.start(std::nullopt);
    pump();
    auto before = s.items(std::nullopt);
    s.stop(std::nullopt);
    // One stop more than there were starts must do no harm.
    s.stop(std::nullopt);
    // With the file gone, a fetch would give a different list, so equality with the earlier items
    // shows that none took place.
    fs::remove(root + "/work/date-today.ics");
    s.reload();
    pump();
    EXPECT_EQ(s.items(std::nullopt), before);
}

TEST_F(Reminders, AnotherProgramsTaskShowsWithinASecondAlsoRightAfterAGrant)
{
    RemindersSource& s = make();
    s.start(std::nullopt);
    EXPECT_EQ(s.access(), RemindersSource::Access::Unknown);
    s.requestAccess();
    // Access has to be Allowed as soon as the request returns, with no pump in between.
    EXPECT_EQ(s.access(), RemindersSource::Access::Allowed);
    pump();
    EXPECT_TRUE(s.items(std::nullopt).empty());

    peer({"add", root + "/personal", "late", "Sign the lease", "2026-01-05"});
    // The limit is measured on the real clock because the change comes from another process, and
    // from after the peer's exit, so that node's start-up is not counted.
    auto added = std::chrono::steady_clock::now();
    bool shown = loop.runUntil([&] { return !s.items(std::nullopt).empty(); }, std::chrono::seconds(5),
                               std::chrono::milliseconds(3000));
    ASSERT_TRUE(shown);
    EXPECT_LT(std::chrono::steady_clock::now() - added, std::chrono::seconds(1));
    EXPECT_EQ(titles(s.items(std::nullopt)), std::vector<std::string>{"Sign the lease"});
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

TEST_F(Reminders, ADayWithoutATimeIsMarked)
{
    RemindersSource& s = withLists();
    s.start(std::nullopt);
    pump();
    EXPECT_TRUE(find(std::nullopt, "File the report").dueIsDay);
    EXPECT_FALSE(find(std::nullopt, "Call the New York office").dueIsDay);
}

} // namespace
} // namespace ovra
