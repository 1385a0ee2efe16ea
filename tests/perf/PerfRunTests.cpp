// The real executable's --perf mode on a private Xvfb screen (llvmpipe, no vsync). Exit 1 is a finding
// of the judgement there, not a failure of these tests: what they check is that every scene plays,
// is printed and lands in a report that reads back.
#include "perf/LiveMeasure.h"
#include "perf/PerfCatalogue.h"
#include "perf/PerfLines.h"
#include "perf/PerfOptions.h"
#include "perf/PerfReport.h"

#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "support/Tools.h"
#include "support/Xvfb.h"
#include "themes/OverlayTheme.h"
#include "themes/SwipeIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// What a finished child left behind: its output line by line and its exit status, which stays -1
// until the child has been waited for.
struct Played {
    int status = -1;
    std::vector<std::string> lines;

    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    bool hasPrefix(const std::string& prefix) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
};

// Runs the executable with a fresh folder for its reports. A test usually works out its time limit
// with limitFor, starts the child with play, and hands the result to expectPlayed, which checks
// output, report and exit status against the same list of scenes.
class PerfRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ovra-perfrun-XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    void TearDown() override { files::remove(folder); }

    // The header's estimate of these scenes × 1.5 + 60 s: past that the run counts as hung.
    static std::chrono::seconds limitFor(const std::vector<PerfScene>& scenes, double stretch = 1)
    {
        // The stretch must match the one given to the child, or the limit belongs to a run of
        // another length. An estimate of 100 s, for example, allows 210 s.
        std::vector<double> lengths;
        for (const auto& s : scenes)
            lengths.push_back(s.seconds * stretch);
        return std::chrono::seconds(long(PerfLines::estimate(lengths) * 1.5 + 60));
    }

    // Takes the environment by value because it adds to it: DISPLAY points at the private screen,
    // and the empty QT_QPA_PLATFORM entry keeps a platform chosen for the tests from reaching the
    // child.
    Played play(const testing::Xvfb& x, std::vector<std::string> arguments, std::chrono::seconds limit,
                std::map<std::string, std::optional<std::string>> environment = {})
    {
        ChildProcess::Options o;
        o.executable = OVRA_EXECUTABLE;
        o.arguments = std::move(arguments);
        o.arguments.insert(o.arguments.begin(), "--perf");
        environment["DISPLAY"] = x.display();
        environment["QT_QPA_PLATFORM"] = std::nullopt;
        o.environment = environment;
        o.pipeOutput = true;
        o.errorToNull = true;
        o.timeLimit = limit;
        o.limitSkipsWaitsForCpu = true;
        ChildProcess child(o);
        Played p;
        // Reads to the end of the output before waiting; a child blocked on a full pipe would
        // never exit.
        while (auto line = child.readLine())
            p.lines.push_back(*line);
        p.status = child.wait();
        return p;
    }

    // With -r, jq prints strings without quotes; the newlines it ends with are trimmed so the
    // result compares directly.
    static std::string jq(const std::string& filter, const std::string& file)
    {
        std::string out;
        testing::runTool("/usr/bin/jq", {"-r", filter, file}, &out);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // Every scene has its line, in order, and its result in the report, with refreshes measured.
    void expectPlayed(const Played& p, const std::vector<PerfScene>& scenes, const std::string& report)
    {
        EXPECT_TRUE(p.status == 0 || p.status == 1) << "status " << p.status;
        // The checks below use the first and last line, which an empty list doesn't have.
        ASSERT_FALSE(p.lines.empty());
        EXPECT_TRUE(p.lines.front().starts_with("Ovra perf \u00b7 tier native \u00b7 " + std::to_string(scenes.size()) + " scenes"))
            << p.lines.front();
        // Each search begins after the line found before. That enforces the order and stops one
        // printed line from serving two scenes.
        std::size_t at = 0;
        for (const auto& s : scenes) {
            auto found = std::find_if(p.lines.begin() + std::ptrdiff_t(at), p.lines.end(),
                                      [&](const std::string& l) { return l.starts_with(PerfLines::sceneName(s.name)); });
            ASSERT_NE(found, p.lines.end()) << "no line for " << s.name;
            at = std::size_t(found - p.lines.begin()) + 1;
        }
        auto read = PerfReport::read(report);
        ASSERT_TRUE(read) << "the report reads back";
        ASSERT_EQ(read->results.size(), scenes.size());
        std::size_t passed = 0;
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            EXPECT_EQ(read->results[i].scene, scenes[i].name);
            // A busy machine (or a sanitized build) may let a shader scene draw no frame in its
            // seconds; such a scene must then be judged failed, never passed.
            EXPECT_TRUE(read->results[i].avgFPS > 0 || !read->results[i].failures.empty())
                << scenes[i].name << " measured no refreshes and passed";
            // Adds 1 for a scene without failures. The sum must then agree with both the closing
            // line and the exit status, which is 0 only if all scenes passed.
            passed += read->results[i].failures.empty();
        }
        EXPECT_EQ(p.lines.back(), std::to_string(passed) + "/" + std::to_string(scenes.size())
                                      + " scenes held 75 fps. Report: " + report);
        EXPECT_EQ(p.status, passed == scenes.size() ? 0 : 1);
        EXPECT_EQ(jq(".results | length", report), std::to_string(scenes.size())) << "another reader agrees";
        EXPECT_EQ(jq(".date | test(\"^[0-9-]{10}T[0-9:]{8}Z$\")", report), "true");
    }

    std::string folder;
};

TEST_F(PerfRun, QuickRunPrintsEveryScenesLineWritesTheReportAndCompares)
{
    testing::Xvfb x({.screen = "1920x1080x24", .timeLimit = 900s, .quiet = true});
    ASSERT_TRUE(x.started());
    auto scenes = PerfSuite::allScenes(true);
    std::string report = folder + "/perf-report.json";
    std::string older = folder + "/older.json";
    // An earlier report made by hand. Its tier appears in brackets in the comparison's heading,
    // and its one scene must bear the exact name of a scene in the quick run to get a comparison
    // line.
    PerfReport before;
    before.tier = "before";
    before.machine = "earlier";
    before.refreshHz = 60;
    PerfResult was;
    was.scene = "overlay \u00b7 midnight";
    was.minFPS = 1;
    was.failures = {"fell to 1 fps"};
    before.results = {was};
    before.write(older);

    Played p = play(x, {"--quick", "--out", report, "--compare", older}, limitFor(scenes));
    expectPlayed(p, scenes, report);
    EXPECT_TRUE(p.has("Compared with " + older + " (before):"));
    EXPECT_TRUE(p.hasPrefix("  " + PerfLines::sceneName("overlay \u00b7 midnight") + " min fps "));

    // The report just written compares as an earlier one; a file that is no report is said so.
    std::string notes = folder + "/notes.txt";
    files::writeAtomically(notes, "not a report\n");
    std::string second = folder + "/second.json";
    // The first run's report now serves as the earlier one, so what the program writes is also
    // shown to be usable for comparing. One scene keeps this run short.
    Played again = play(x, {"--only", "all-widgets", "--out", second, "--compare", report}, 120s);
    EXPECT_TRUE(again.has("Compared with " + report + " (native):"));
    EXPECT_TRUE(again.hasPrefix("  " + PerfLines::sceneName("overlay \u00b7 all-widgets") + " min fps "));
    Played notReport = play(x, {"--only", "all-widgets", "--out", second, "--compare", notes}, 120s);
    EXPECT_TRUE(notReport.has("Couldn't read " + notes + " to compare."));
}

TEST_F(PerfRun, TheScenesQuickLeavesOutPlayStretched)
{
    testing::Xvfb x({.screen = "1920x1080x24", .timeLimit = 1800s, .quiet = true});
    ASSERT_TRUE(x.started());
    // Collects the themes and swipe-ins that the quick set lacks, so that together with the quick
    // run they all get played. The dot before a theme's id ties the match to the part of the scene
    // name after the separator.
    std::vector<std::string> arguments;
    for (const auto& theme : OverlayTheme::all()) {
        const auto& quick = PerfSuite::quickThemes();
        if (std::find(quick.begin(), quick.end(), theme.id) == quick.end()) {
            arguments.push_back("--only");
            arguments.push_back("\u00b7 " + theme.id);
        }
    }
    for (const auto& preset : SwipeIn::presets()) {
        const auto& quick = PerfSuite::quickSwipes();
        if (std::find(quick.begin(), quick.end(), preset.id) == quick.end()) {
            arguments.push_back("--only");
            arguments.push_back("swipe " + preset.id + " \u00b7 aurora");
        }
    }
    // Without any --only the options keep all scenes, so going on would play the full set instead
    // of nothing.
    if (arguments.empty())
        GTEST_SKIP() << "every theme and swipe-in is in the quick set";
    std::string report = folder + "/stretched.json";
    arguments.insert(arguments.end(), {"--out", report});
    auto chosen = PerfSuite::allScenes(false);
    // The expected scenes are picked by the program's own parser and filter from the very
    // arguments passed to the child, so there is no second copy of the matching rules to keep in
    // step.
    PerfOptions options = PerfOptions::parse(arguments);
    std::erase_if(chosen, [&](const PerfScene& s) { return !options.keeps(s.name); });
    Played p = play(x, arguments, limitFor(chosen, 0.6), {{"OVRA_PERF_STRETCH", "0.6"}});
    expectPlayed(p, chosen, report);
    auto read = PerfReport::read(report);
    // An ASSERT inside expectPlayed ends only that function, so the report has to be checked again
    // before it is used here, and the loop is bounded by both sizes.
    ASSERT_TRUE(read);
    for (std::size_t i = 0; i < chosen.size() && i < read->results.size(); ++i)
        EXPECT_EQ(read->results[i].seconds, chosen[i].seconds) << "the report keeps the scene's own length";
}

TEST_F(PerfRun, EscapeStopsAVisibleRunThroughTheNormalEnd)
{
    testing::Xvfb x({.screen = "1920x1080x24", .timeLimit = 300s, .quiet = true});
    ASSERT_TRUE(x.started());
    std::string report = folder + "/stopped.json";
    // Started by hand instead of through play, which reads until the child ends and leaves no
    // chance to press a key midway.
    ChildProcess::Options o;
    o.executable = OVRA_EXECUTABLE;
    o.arguments = {"--perf", "--visible", "--only", "overlay", "--out", report};
    o.environment = {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", std::nullopt}};
    o.pipeOutput = true;
    o.errorToNull = true;
    o.timeLimit = 240s;
    o.limitSkipsWaitsForCpu = true;
    ChildProcess child(o);
    std::vector<std::string> lines;
    // Stops at the line that announces the covered screen. If the child ends early, the loop ends
    // too, and the check of the last line reports it.
    while (auto line = child.readLine()) {
        lines.push_back(*line);
        if (line->starts_with("The screen is covered"))
            break;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "The screen is covered while it runs. Press Esc to stop.");
    // The first scene's window takes the keyboard once it is up.
    std::this_thread::sleep_for(2s);
    // xdotool is started from this process and finds the private screen through its DISPLAY.
    setenv("DISPLAY", x.display().c_str(), 1);
    // A key pressed before the window has the keyboard is lost, so Escape is repeated, up to 20
    // times with as much as half a second of waiting after each.
    for (int i = 0; i < 20 && child.running(); ++i) {
        testing::runTool("/usr/bin/xdotool", {"key", "Escape"});
        if (child.waitFor(500ms))
            break;
    }
    // Collects what the child printed after the announcement, up to the end of its output, so the
    // last two lines are really the final ones.
    while (auto line = child.readLine())
        lines.push_back(*line);
    int status = child.wait();
    // Differs from 0 and 1, the statuses of a run that played to its end, so a caller can tell a
    // stopped run from a judged one.
    EXPECT_EQ(status, 130);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Stopped.");
    EXPECT_FALSE(files::exists(report)) << "no report is written";
    // The run's private settings copy went with its normal end.
    std::string config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : std::string(std::getenv("HOME")) + "/.config";
    // Looks through the settings folder for names containing "toolrun"; one found there means the
    // copy outlived the run.
    for (const auto& entry : std::filesystem::directory_iterator(config + "/ovra"))
        EXPECT_EQ(entry.path().filename().string().find("toolrun"), std::string::npos) << entry.path();
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

// The assistant's live measurement against the real executable: a reactive theme played in a
// covering window by the `--perf --theme` child, its two scenes said as sentences.
TEST(LiveMeasureRun, ARealChildMeasuresBothScenesOfAReactiveTheme)
{
    testing::Xvfb x({.screen = "1920x1080x24", .timeLimit = 300s, .quiet = true});
    ASSERT_TRUE(x.started());
    // The sentences checked below include one about the pointer moving and clicking, so the theme
    // has to be a reactive one.
    ASSERT_TRUE(OverlayTheme::named("midnight").reactive);
    // LiveMeasure::run is given no environment, so the child gets this process's. Both variables
    // are copied as strings first, because the pointers from getenv may not survive the changes.
    std::optional<std::string> display, platform;
    if (const char* d = std::getenv("DISPLAY"))
        display = d;
    if (const char* p = std::getenv("QT_QPA_PLATFORM"))
        platform = p;
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    std::optional<std::string> text = LiveMeasure::run("midnight", {.executable = OVRA_EXECUTABLE, .deadline = 240s});
    // Put back before the first ASSERT on the result, since a failing one returns at once and
    // would leave later tests pointing at a screen that is gone.
    display ? ::setenv("DISPLAY", display->c_str(), 1) : ::unsetenv("DISPLAY");
    if (platform)
        ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
    ASSERT_TRUE(text) << "no report";
    EXPECT_TRUE(text->starts_with("Measured live on this computer (")) << *text;
    // Each sentence must start on a new line as a list item, and both scenes are needed: a report
    // holding just one would fail here.
    for (const char* scene : {"\n- Overlay with the pointer moving and clicking: lowest ", "\n- Last seconds before the start: lowest "})
        EXPECT_NE(text->find(scene), std::string::npos) << scene << " in\n" << *text;
    // A run cut off by the deadline may also return text, so the notice for that must be absent.
    EXPECT_EQ(text->find(LiveMeasure::timedOut), std::string::npos);
}

} // namespace
} // namespace ovra
