// The harness's rules with fake self-test functions: the lines, the summary, the one failure
// counter, what it puts back and what an exception costs.
#include "capture/CloudLibrarySelfTest.h"
#include "capture/ConnectorSelfTest.h"
#include "capture/RestoredSettings.h"
#include "capture/SceneSelfTest.h"
#include "capture/SelfTestRenders.h"
#include "capture/SelfTestReport.h"
#include "capture/SwipeSelfTest.h"
#include "capture/ThemeSelfTest.h"
#include "platform/Settings.h"
#include "themes/services/OvraSignals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ovra {
namespace {

// Runs the harness with the functions, returning what it printed and its result.
struct Harnessed {
    std::string output;
    bool passed = false;
};

// The output goes to a memory stream, so a test can compare it to the byte without touching
// standard output.
Harnessed runHarness(const std::vector<ThemeSelfTest::Function>& functions)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    Harnessed run;
    run.passed = ThemeSelfTest::run(functions, out);
    // Closing comes before reading: buffer and size are only sure to be up to date after a flush
    // or a close. The buffer then belongs to the caller, hence the free once it is copied.
    std::fclose(out);
    run.output.assign(buffer, size);
    std::free(buffer);
    return run;
}

// The harness takes plain function pointers, which can't capture anything, so twoPassing leaves
// what it saw here for the test to read.
bool mutedSeen = false;

void twoPassing(SelfTestReport& report)
{
    mutedSeen = OvraSignals::muted;
    report.check(true, "first thing holds");
    report.check(true, "dates: 12 → 13");
    report.detail("lofi → accent #112233");
}

void oneFailing(SelfTestReport& report) { report.check(false, "second thing holds"); }

// Writes to the same standard settings the tests read, and leaves the change in place on purpose:
// undoing it is the harness's part.
void changesLibrary(SelfTestReport& report)
{
    Settings::standard().setData("customThemes", "changed by a check");
    report.check(true, "library changed");
}

// The check ahead of the throw is already printed and counted when the exception leaves, so a test
// can tell a function that stopped early from one that never ran.
void throwsHalfway(SelfTestReport& report)
{
    report.check(true, "before the throw");
    throw std::runtime_error("disk on fire");
}

// The first row needs its written return type: a lambda that only throws would be deduced to
// return void and wouldn't fit a row. The second returns a name of its own, which is printed in
// place of the row's.
void rowsWithAThrow(SelfTestReport& report)
{
    report.run(CheckRows{
        {"row that throws", []() -> RowResult { throw std::logic_error("no such widget"); }},
        {"composed name", [] { return RowResult{true, "", "composed name (12 chars)", {"a detail"}}; }},
    });
}

TEST(SelfTestHarness, PrintsEachCheckAndThePassedSummary)
{
    Harnessed run = runHarness({{"passing", twoPassing}});
    EXPECT_TRUE(run.passed);
    // Compared whole, so the column widths count too: "ok" is padded to five characters, and a
    // detail is indented by the same five to line up under the check's name.
    EXPECT_EQ(run.output, "ok   first thing holds\n"
                          "ok   dates: 12 → 13\n"
                          "     lofi → accent #112233\n"
                          "All theme checks passed\n");
}

TEST(SelfTestHarness, FailuresOfEveryFunctionGoToOneCounter)
{
    Harnessed one = runHarness({{"passing", twoPassing}, {"failing", oneFailing}});
    EXPECT_FALSE(one.passed);
    EXPECT_NE(one.output.find("FAIL second thing holds\n"), std::string::npos);
    // The newline in front of the 1 pins the whole number; without it a summary of 11 failures
    // would end the same way.
    EXPECT_TRUE(one.output.ends_with("\n1 theme checks failed\n")) << one.output;

    // A passing function stands between the two failing ones, so a counter that started again with
    // each function would say 1 here instead of 2.
    Harnessed two = runHarness({{"failing", oneFailing}, {"passing", twoPassing}, {"failing again", oneFailing}});
    EXPECT_TRUE(two.output.ends_with("ok   first thing holds\nok   dates: 12 → 13\n     lofi → accent #112233\n"
                                     "FAIL second thing holds\n2 theme checks failed\n"))
        << two.output;
}

TEST(SelfTestHarness, MutesTheNotificationsOnlyWhileItRuns)
{
    // Both flags start from false, so a true left by an earlier test can't pass for this run's.
    // The throwing function comes last to show that the notifications are unmuted after an
    // exception as well.
    OvraSignals::muted = false;
    mutedSeen = false;
    runHarness({{"passing", twoPassing}, {"throwing", throwsHalfway}});
    EXPECT_TRUE(mutedSeen);
    EXPECT_FALSE(OvraSignals::muted);
}

TEST(SelfTestHarness, PutsTheCustomLibraryBackWhetherItWasThereOrNot)
{
    Settings& settings = Settings::standard();
    // First the case with nothing stored: putting back means removing the key, not storing an
    // empty value, which is why the check asks the persistent domain whether the key is there at
    // all.
    settings.remove("customThemes");
    runHarness({{"library", changesLibrary}, {"throwing", throwsHalfway}});
    EXPECT_FALSE(settings.persistentDomain().contains("customThemes"));

    // Now with a stored library, which has to come back as exactly the same bytes.
    settings.setData("customThemes", "[]");
    runHarness({{"library", changesLibrary}});
    EXPECT_EQ(settings.data("customThemes"), "[]");
    settings.remove("customThemes");
}

TEST(SelfTestHarness, AnExceptionFailsItsCheckAndTheRunGoesOn)
{
    Harnessed run = runHarness({{"throwing", throwsHalfway}, {"rows", rowsWithAThrow}, {"passing", twoPassing}});
    EXPECT_FALSE(run.passed);
    // An exception costs as much as the level it escapes from. Out of a function it ends that
    // function and adds one failure under the function's name; out of a row it fails that row
    // only, and the next row still runs. That makes one failure each, 2 in the summary, and the
    // functions after them run as usual.
    EXPECT_EQ(run.output, "ok   before the throw\n"
                          "FAIL throwing stopped early\n"
                          "     threw: disk on fire\n"
                          "FAIL row that throws\n"
                          "     threw: no such widget\n"
                          "ok   composed name (12 chars)\n"
                          "     a detail\n"
                          "ok   first thing holds\n"
                          "ok   dates: 12 → 13\n"
                          "     lofi → accent #112233\n"
                          "2 theme checks failed\n");
}

TEST(SelfTestHarness, RunsItsFunctionsInTheirOrder)
{
    using Run = void (*)(SelfTestReport&);
    // The functions are compared by address, so renaming an entry passes, while moving, adding or
    // dropping one fails.
    const std::vector<Run> order{ThemeSelfTest::themeChecks, ThemeSelfTest::layoutAndWidgetChecks,
                                 ConnectorSelfTest::run, CloudLibrarySelfTest::run, SceneSelfTest::run,
                                 SwipeSelfTest::run};
    const auto& functions = ThemeSelfTest::functions();
    // An assertion rather than an expectation, because the loop indexes both lists by the length
    // of one.
    ASSERT_EQ(functions.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(functions[i].run, order[i]) << functions[i].name;
}

TEST(RestoredSettings, WritesBackWhatWasStoredAndRemovesWhatWasNot)
{
    Settings& settings = Settings::standard();
    settings.set("theme", "zen");
    settings.remove("themeRules");
    // A registered default answers reads without being stored. A guard that saved what a read
    // returns would write "registered" back as if it had been set, so the check below looks in the
    // persistent domain.
    settings.registerDefaults({{"themeRules", "registered"}});
    {
        // The inner scope ends the guard's life before the expectations; its destructor does the
        // restoring.
        RestoredSettings restored({"theme", "themeRules"});
        settings.set("theme", "ink");
        settings.set("themeRules", "stored");
    }
    EXPECT_EQ(settings.string("theme"), "zen");
    EXPECT_FALSE(settings.persistentDomain().contains("themeRules"));

    RestoredSettings early({"theme"});
    settings.set("theme", "paper");
    early.restore();
    settings.set("theme", "dusk");  // after the restore: kept when the guard goes
}

TEST(RestoredSettings, RestoresWhenTheBodyThrows)
{
    Settings& settings = Settings::standard();
    settings.remove("calendarView");
    try {
        // Declared inside the try block, so unwinding destroys the guard, and restores the
        // setting, before the handler is entered.
        RestoredSettings restored({"calendarView"});
        settings.set("calendarView", "week");
        throw std::runtime_error("capture failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(settings.persistentDomain().contains("calendarView"));
}

TEST(SelfTestRenders, AnEmptyFolderIsTheCurrentOneNotTheRoot)
{
    struct Case {
        const char* folder;
        const char* path;
    };
    // A slash is added only between a folder and a name, and only if the folder doesn't end in
    // one. Joining "" with a slash would give "/placed classic.png", in the root.
    for (const Case& c : {Case{"", "placed classic.png"}, Case{"/tmp/renders", "/tmp/renders/placed classic.png"},
                          Case{"/tmp/renders/", "/tmp/renders/placed classic.png"}, Case{"out", "out/placed classic.png"}})
        EXPECT_EQ(SelfTestRenders::fileIn(c.folder, "placed classic.png"), c.path) << c.folder;

    ::unsetenv("OVRA_RENDER_DIR");
    // Unset and empty are different answers: no variable means no folder at all, while an empty
    // one means the current folder.
    EXPECT_EQ(SelfTestRenders::folder(), std::nullopt);
    ::setenv("OVRA_RENDER_DIR", "", 1);
    EXPECT_EQ(SelfTestRenders::folder(), "");
    ::unsetenv("OVRA_RENDER_DIR");
}

} // namespace
} // namespace ovra
