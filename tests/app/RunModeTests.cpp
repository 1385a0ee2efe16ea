/*
 * Checks how selectRunMode turns a command line into a RunMode: which kind wins, the value and
 * remaining arguments it carries, the --gpu-burn fraction and whether the result counts as a tool
 * run. The table-driven tests list arguments without the program path, and withProgram puts it in
 * front just before the call. One test leaves that step out on purpose, to pin down how the first
 * element is treated.
 */
#include "app/RunMode.h"

#include <gtest/gtest.h>

using namespace ovra;

namespace {

// `value` is the argument a value flag takes, and `after` holds what follows the flag and its
// value. A Connector run expects `after` to be empty even when --perf follows --mcp.
struct Case {
    std::vector<std::string> arguments;
    RunModeKind kind;
    std::string value;
    std::vector<std::string> after;
    double fraction = 0.75;
};

// Takes the list by value, so the insertion leaves the const table row as it was. Without the path
// in front, a row's first flag would be taken for the program and ignored.
std::vector<std::string> withProgram(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "/usr/bin/ovra");
    return arguments;
}

TEST(RunMode, FlagTable)
{
    // With a repeated flag the first occurrence supplies the value and the second pair stays in
    // `after`.
    const Case cases[] = {
        {{}, RunModeKind::MenuBar, "", {}},
        // The table's order decides, not the position.
        {{"--mcp", "--perf"}, RunModeKind::Connector, "", {}},
        {{"--perf", "--mcp"}, RunModeKind::Connector, "", {}},
        {{"--perf", "--selftest-themes"}, RunModeKind::SelfTest, "", {}},
        // A value flag standing last is skipped and the next flag is tested.
        {{"--snapshot"}, RunModeKind::MenuBar, "", {}},
        {{"--phases", "out", "--snapshot"}, RunModeKind::Phases, "out", {"--snapshot"}},
        {{"--perf", "a", "--snapshot"}, RunModeKind::Perf, "", {"a", "--snapshot"}},
        {{"--phases", "/tmp/p", "zen", "space"}, RunModeKind::Phases, "/tmp/p", {"zen", "space"}},
        {{"--phases", "/tmp/p"}, RunModeKind::Phases, "/tmp/p", {}},
        {{"--record", "first", "--record", "second"}, RunModeKind::Record, "first", {"--record", "second"}},
        {{"--export-connector", "/x"}, RunModeKind::ExportConnector, "/x", {}},
        {{"--thumbnails", "/t"}, RunModeKind::Thumbnails, "/t", {}},
        {{"--perf", "one", "two"}, RunModeKind::Perf, "", {"one", "two"}},
        {{"--clickprobe", "word"}, RunModeKind::ClickProbe, "", {"word"}},
        // Only whole, exact, case-sensitive arguments match.
        {{"--mcpx", "--MCP", "--perf=1", "-mcp"}, RunModeKind::MenuBar, "", {}},
        {{"--scene-script"}, RunModeKind::SceneScript, "", {}},
        {{"--draw-thumbnails"}, RunModeKind::DrawThumbnails, "", {}},
        {{"--shader-test"}, RunModeKind::ShaderTest, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        RunMode mode = selectRunMode(withProgram(c.arguments));
        EXPECT_EQ(mode.kind, c.kind);
        EXPECT_EQ(mode.value, c.value);
        EXPECT_EQ(mode.after, c.after);
    }
}

TEST(RunMode, ProgramPathIsNeverAFlag)
{
    // Called without withProgram, so --mcp sits in the program's place and no flag is left to
    // match.
    EXPECT_EQ(selectRunMode({"--mcp"}).kind, RunModeKind::MenuBar);
}

TEST(RunMode, GpuBurnFraction)
{
    // The whole argument must parse, so a leading space or a trailing letter gives 0.75; both
    // ends, 0 and 1, are accepted.
    const std::pair<std::vector<std::string>, double> cases[] = {
        {{"--gpu-burn"}, 0.75},
        {{"--gpu-burn", "0.3"}, 0.3},
        {{"--gpu-burn", "1"}, 1.0},
        {{"--gpu-burn", "0"}, 0.0},
        {{"--gpu-burn", "word"}, 0.75},
        {{"--gpu-burn", " 0.3"}, 0.75},
        {{"--gpu-burn", "0.3x"}, 0.75},
        {{"--gpu-burn", ""}, 0.75},
        // Not finite or outside 0...1 falls back too.
        {{"--gpu-burn", "nan"}, 0.75},
        {{"--gpu-burn", "inf"}, 0.75},
        {{"--gpu-burn", "-5"}, 0.75},
        {{"--gpu-burn", "1.5"}, 0.75},
    };
    for (auto& [arguments, fraction] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        RunMode mode = selectRunMode(withProgram(arguments));
        // An unusable fraction changes only the number, not the mode.
        EXPECT_EQ(mode.kind, RunModeKind::GpuBurn);
        EXPECT_DOUBLE_EQ(mode.fraction, fraction);
    }
}

TEST(RunMode, ToolRunsAreDecidedByTheSelectedMode)
{
    // A tool flag that loses the selection doesn't count: --perf alone gives true, but behind
    // --mcp the mode is Connector and the answer false.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"--mcp", "--perf"}, false},
        {{"--export-connector", "/x", "--snapshot", "/y"}, false},
        {{"--scene-script", "--record", "/r"}, false},
        {{"--shader-test"}, false},
        {{}, false},
        {{"--perf"}, true},
        {{"--snapshot", "/s"}, true},
        {{"--record", "/r"}, true},
        {{"--phases", "/p"}, true},
        {{"--selftest-themes"}, true},
        {{"--gpu-burn"}, true},
        {{"--clickprobe"}, true},
        {{"--thumbnails", "/t"}, true},
        {{"--draw-thumbnails"}, true},
        {{"--snapshot"}, false},  // skipped for want of a value: the menu-bar application
    };
    for (auto& [arguments, toolRun] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_EQ(selectRunMode(withProgram(arguments)).isToolRun(), toolRun);
    }
}

} // namespace
