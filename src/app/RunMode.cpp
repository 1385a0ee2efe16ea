/*
 * Turns the command line into a RunMode by trying a fixed table of flags against the arguments.
 * The first row whose flag is present, with its required value, decides the mode, and its `Takes`
 * says how the arguments after the flag are stored. Nothing is started here, and a command line
 * without a usable flag gives a default RunMode.
 */
#include "app/RunMode.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace ovra {

namespace {

// Only the two folder forms require an argument after the flag; `Options` accepts an empty rest
// and `OptionalFraction` falls back to a default.
enum class Takes { Nothing, Folder, FolderAndNames, Options, OptionalFraction };

struct FlagRow {
    const char* flag;
    RunModeKind kind;
    Takes takes;
};

// Row order is priority, whatever the order on the command line: `--perf --mcp` selects `--mcp`,
// because its row comes first.
constexpr FlagRow table[] = {
    {"--selftest-themes", RunModeKind::SelfTest, Takes::Nothing},
    {"--scene-script", RunModeKind::SceneScript, Takes::Nothing},
    {"--draw-thumbnails", RunModeKind::DrawThumbnails, Takes::Nothing},
    {"--shader-test", RunModeKind::ShaderTest, Takes::Nothing},
    {"--mcp", RunModeKind::Connector, Takes::Nothing},
    {"--export-connector", RunModeKind::ExportConnector, Takes::Folder},
    {"--snapshot", RunModeKind::Snapshot, Takes::Folder},
    {"--thumbnails", RunModeKind::Thumbnails, Takes::Folder},
    {"--phases", RunModeKind::Phases, Takes::FolderAndNames},
    {"--record", RunModeKind::Record, Takes::FolderAndNames},
    {"--perf", RunModeKind::Perf, Takes::Options},
    {"--clickprobe", RunModeKind::ClickProbe, Takes::Options},
    {"--gpu-burn", RunModeKind::GpuBurn, Takes::OptionalFraction},
};

} // namespace

// A kind not listed here counts as no tool run, so a new tool mode has to be added by hand.
bool RunMode::isToolRun() const
{
    switch (kind) {
    case RunModeKind::SelfTest:
    case RunModeKind::DrawThumbnails:
    case RunModeKind::Snapshot:
    case RunModeKind::Thumbnails:
    case RunModeKind::Phases:
    case RunModeKind::Record:
    case RunModeKind::Perf:
    case RunModeKind::ClickProbe:
    case RunModeKind::GpuBurn:
        return true;
    default:
        return false;
    }
}

// Accepts a whole argument from 0 to 1, both included, and otherwise gives 0.75. "0.5" gives 0.5,
// while "0.5x" leaves a character unread and "1.5" is out of range, so both give 0.75.
double gpuBurnFraction(const std::string* argument)
{
    constexpr double fallback = 0.75;
    if (!argument || argument->empty() || std::isspace(static_cast<unsigned char>((*argument)[0])))
        return fallback;
    std::istringstream in(*argument);
    // Keeps the dot as the decimal separator whatever the global locale is.
    in.imbue(std::locale::classic());
    double value;
    in >> std::noskipws >> value;
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        return fallback;
    if (!std::isfinite(value) || value < 0 || value > 1)
        return fallback;
    return value;
}

RunMode selectRunMode(const std::vector<std::string>& arguments)
{
    // Skips the program's name; an empty list is handled too, since adding 1 to its begin would be
    // invalid.
    auto begin = arguments.size() > 1 ? arguments.begin() + 1 : arguments.end();
    for (const FlagRow& row : table) {
        auto at = std::find(begin, arguments.end(), row.flag);
        if (at == arguments.end())
            continue;
        auto next = at + 1;
        RunMode mode;
        mode.kind = row.kind;
        mode.flag = row.flag;
        switch (row.takes) {
        case Takes::Nothing:
            break;
        case Takes::Folder:
        case Takes::FolderAndNames:
            // The `continue` moves on to the next table row. With `--perf --snapshot` the snapshot
            // row has no folder and is passed over, then `--perf` is selected with "--snapshot"
            // among its options.
            if (next == arguments.end())
                continue;  // a value flag standing last is skipped
            mode.value = *next;
            // `--record out a b` gives the value "out" and the names "a" and "b"; with no names
            // `after` is empty.
            if (row.takes == Takes::FolderAndNames)
                mode.after.assign(next + 1, arguments.end());
            break;
        case Takes::Options:
            mode.after.assign(next, arguments.end());
            break;
        case Takes::OptionalFraction:
            mode.fraction = gpuBurnFraction(next == arguments.end() ? nullptr : &*next);
            break;
        }
        return mode;
    }
    return RunMode{};
}

} // namespace ovra
