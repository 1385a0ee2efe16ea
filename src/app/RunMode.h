#pragma once

#include <string>
#include <vector>

namespace ovra {

// The run modes of the one executable, in the order their flags are tested.
enum class RunModeKind {
    SelfTest,         // --selftest-themes
    SceneScript,      // --scene-script
    DrawThumbnails,   // --draw-thumbnails
    ShaderTest,       // --shader-test
    Connector,        // --mcp
    ExportConnector,  // --export-connector <folder>
    Snapshot,         // --snapshot <folder>
    Thumbnails,       // --thumbnails <folder>
    Phases,           // --phases <folder> [names...]
    Record,           // --record <folder> [names...]
    Perf,             // --perf [options...]
    ClickProbe,       // --clickprobe [options...]
    GpuBurn,          // --gpu-burn [fraction]
    MenuBar,          // no flag
};

struct RunMode {
    RunModeKind kind = RunModeKind::MenuBar;
    std::string flag;                // the flag that selected the mode; empty for the menu bar
    std::string value;               // the folder of the folder modes
    std::vector<std::string> after;  // arguments after the value (or after the flag)
    double fraction = 0.75;          // --gpu-burn

    // Measurement, capture and test runs get a private copy of the settings; the connector, the
    // helper children and the menu-bar application don't.
    bool isToolRun() const;
};

// Chooses the mode from the command line (arguments[0] is the executable's path): the first flag of the
// table that is present wins, whatever its position; only its first occurrence counts; a flag that
// needs a value and stands last is skipped.
RunMode selectRunMode(const std::vector<std::string>& arguments);

// The --gpu-burn fraction: the whole argument as a C-locale decimal number, finite and within 0...1;
// anything else gives 0.75.
double gpuBurnFraction(const std::string* argument);

} // namespace ovra
