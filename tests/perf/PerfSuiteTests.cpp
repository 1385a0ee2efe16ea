/*
 * Runs the whole benchmark driver inside the test process and checks its printed lines, its JSON
 * report, its exit status and the state it leaves behind. Each test passes command-line arguments
 * to the fixture's run, which hands the driver a fake screen, a counter folder that doesn't exist
 * and an in-memory output stream, then returns the status with the output split into lines. Scenes
 * play on a virtual main loop, and reports go to a temporary folder that is removed afterwards.
 */
#include "perf/PerfReport.h"
#include "perf/PerfSuite.h"

#include "backgrounds/CursorOverride.h"
#include "overlay/OverlayWindow.h"
#include "platform/Files.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/SystemCounters.h"
#include "platform/VirtualLoop.h"
#include "ui/FakeWindowBackend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace ovra {
namespace {

// The driver in virtual time on a fake screen: what it prints, writes, leaves behind and returns.
class PerfSuiteRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // mkdtemp replaces the X's in this array and returns a pointer to it, so the array must be
        // writable, and the name is copied into folder before it goes out of scope.
        char pattern[] = "/tmp/ovra-perfsuite-XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    void TearDown() override
    {
        MainLoop::setMain(nullptr);
        files::remove(folder);
    }

    // Calls the driver with a fresh stream each time, so one test can run it twice without mixing
    // the outputs.
    std::pair<int, std::vector<std::string>> run(std::vector<std::string> arguments)
    {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        // Nothing creates this path, which is why the driver reports no readable energy counter on
        // every machine.
        SystemCounters counters(folder + "/no-counters");
        PerfSuite::Services services{.backend = &backend, .counters = &counters, .powerSaver = true, .out = out};
        int status = PerfSuite::run(arguments, services);
        // The stream's buffer pointer and size are only settled once it is closed, so this has to
        // come before text is read. The buffer then belongs to the caller, who frees it below.
        std::fclose(out);
        std::vector<std::string> lines;
        std::istringstream in(std::string(text, size));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::free(text);
        return {status, lines};
    }

    VirtualLoop loop;
    FakeWindowBackend backend;
    std::string folder;
};

TEST_F(PerfSuiteRun, OneThemesScenesFromHeaderToReport)
{
    // A value set beforehand, so the last check can tell whether the run left the setting as it
    // found it.
    Settings::standard().set("calendarView", "month");
    std::string out = folder + "/r.json";
    auto [status, lines] = run({"--theme", "midnight", "--out", out});
    ASSERT_GE(lines.size(), 9u);
    EXPECT_TRUE(lines[0].starts_with("Ovra perf \u00b7 tier native \u00b7 2 scenes \u00b7 60 Hz screen \u00b7 1 window(s) \u00b7 about 9 s"))
        << lines[0];
    EXPECT_EQ(lines[1], "energy: no readable powercap counter");
    EXPECT_EQ(lines[2], "Running nearly invisibly: your clicks and typing go to your own apps. Ctrl-C stops it.");
    EXPECT_EQ(lines[3], "WARNING: the power-saver profile is on. It slows the CPU,");
    EXPECT_TRUE(lines[6].starts_with("overlay \u00b7 midnight ")) << lines[6];
    EXPECT_TRUE(lines[7].starts_with("last seconds \u00b7 midnight ")) << lines[7];
    auto report = PerfReport::read(out);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->results.size(), 2u);
    EXPECT_EQ(report->lowPowerMode, true);
    for (const auto& r : report->results) {
        EXPECT_GT(r.avgFPS, 50) << r.scene << ": the virtual loop's clock ticks at 60";
        EXPECT_TRUE(r.energy) << "two snapshots a play";
    }
    // The number of passing scenes is taken from the report, not fixed here. The test asks that
    // the closing line and the exit status agree with it.
    int passed = int(std::count_if(report->results.begin(), report->results.end(), [](auto& r) { return r.failures.empty(); }));
    EXPECT_EQ(lines.back(), std::to_string(passed) + "/2 scenes held 75 fps. Report: " + out);
    EXPECT_EQ(status, passed == 2 ? 0 : 1);

    EXPECT_TRUE(OverlayWindow::all().empty()) << "no window outlives its scene";
    EXPECT_FALSE(CursorOverride::shared().value());
    EXPECT_EQ(OvraClock::offset, 0);
    EXPECT_EQ(Settings::standard().string("calendarView"), "month");
}

TEST_F(PerfSuiteRun, AReportThatCantBeWrittenIsSaidSoAndFailsTheRun)
{
    std::string older = folder + "/perf-report.json";
    // A plain file stands where the report's folder would have to be, so the path below it can't
    // be created.
    files::writeAtomically(older + "-not-a-folder", "x");
    std::string out = older + "-not-a-folder/perf-report.json";
    auto [status, lines] = run({"--only", "nothing matches this", "--out", out});
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].find(" 0 scenes ") != std::string::npos) << lines[0];
    EXPECT_EQ(lines.back(), "Couldn't write the report to " + out + ".");
    EXPECT_EQ(status, 1);

    // Here written is the exit status and ok holds the printed lines. The same empty selection
    // with a writable path returns 0, so the failure above came from the report alone.
    auto [written, ok] = run({"--only", "nothing matches this", "--out", older});
    EXPECT_EQ(written, 0) << "no scene chosen is a passing run";
    EXPECT_EQ(ok.back(), "0/0 scenes held 75 fps. Report: " + older);
    ASSERT_TRUE(PerfReport::read(older));
    EXPECT_TRUE(PerfReport::read(older)->results.empty());
}

} // namespace
} // namespace ovra
