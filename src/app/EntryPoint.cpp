/*
 * Turns the command line into one run of the program: a mode is selected, the setup shared by the
 * modes is done, and a switch hands over to the mode's own function. Some modes return their
 * status, others leave through std::exit. The self-test takes two processes: the first starts this
 * same executable with CFFIXED_USER_HOME set to a new folder, and the second finds that variable
 * and runs the checks.
 */
#include "app/EntryPoint.h"

#include "app/ClickProbeMode.h"
#include "app/ConnectorMode.h"
#include "app/MenuBarApplication.h"
#include "app/OffscreenViews.h"
#include "app/OverlayWiring.h"
#include "app/PerfMode.h"
#include "app/RunMode.h"
#include "app/ThumbnailModes.h"
#include "app/ToolRunSettings.h"
#include "backgrounds/EffectChecks.h"
#include "backgrounds/GPUBurn.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "capture/PhaseSnapshots.h"
#include "capture/Recorder.h"
#include "capture/Snapshots.h"
#include "capture/ThemeSelfTest.h"
#include "connector/OvraConnector.h"
#include "layouts/DesignedLayouts.h"
#include "music/BluetoothWidgetView.h"
#include "music/SpotifyWidgetView.h"
#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "scenes/SceneScripts.h"
#include "theme-editing/ThemeEditing.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace ovra {

namespace {

// A random UUID in the version 4 form, in capitals. The counter i counts hex digits, not
// characters, so the hyphens fall into groups of 8, 4, 4, 4 and 12.
std::string freshUuid()
{
    std::random_device device;
    std::uniform_int_distribution<int> hex(0, 15);
    std::string out;
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out += '-';
        int v = hex(device);
        if (i == 12)
            v = 4;
        // Keeps the low two bits and sets the top one, so the digit is 8, 9, A or B: a drawn 14
        // gives 8 | 2 = 10, "A".
        if (i == 16)
            v = 8 | (v & 3);
        out += digits[v];
    }
    return out;
}

// Exits with status 2 and never returns, which lets the switch's default case end without a return
// value.
[[noreturn]] void notAvailable(const RunMode& mode)
{
    std::fprintf(stderr, "Ovra: %s isn't available in this build yet.\n", mode.flag.c_str());
    std::exit(2);
}

} // namespace

// Returns the child's exit status, or 1 if it could not be started. Trouble making the folder is
// only logged, and the child is started all the same.
int rerunInFreshHome(const std::vector<std::string>& arguments)
{
    std::string home;
    try {
        home = folders::temporary() + "/ovra-selftest-" + freshUuid();
        files::makeFolders(home, 0700);
    } catch (const std::exception& e) {
        Log("selftest").warning("Couldn't make the self-test's home folder: {}", e.what());
    }
    int status = 1;
    try {
        ChildProcess::Options options;
        options.executable = ChildProcess::selfExecutable();
        // Drops the program's own name, as the executable is given separately. The check for an
        // empty list keeps begin() + 1 from passing the end.
        options.arguments.assign(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
        options.environment["CFFIXED_USER_HOME"] = home;
        ChildProcess child(options);
        status = child.wait();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ovra: couldn't start the self-test: %s\n", e.what());
        status = 1;
    }
    // Runs after the wait, so the child is done with the folder, and also after a failed start.
    // The path is empty if building it threw, and then there is nothing to remove.
    if (!home.empty())
        files::remove(home);
    return status;
}

int runSelfTest(int argc, char** argv)
{
    // Only check, detail and summary lines go to standard output, each as it is printed, so that a
    // crash still shows the last check.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return withOffscreenViews(argc, argv, [] { return ThemeSelfTest::run() ? 0 : 1; });
}

namespace {

// The captures: only "Wrote" and check lines go to standard output, each as it is printed; whatever
// was written, the run ends with 0.
int runSnapshot(int argc, char** argv, const std::string& folder)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The views' status is dropped on purpose: the run reports 0 either way.
    withOffscreenViews(argc, argv, [&folder] {
        Snapshots::render(folder);
        Snapshots::renderPopups(folder);
        Snapshots::renderBoard(folder);
        return 0;
    });
    return 0;
}

int runPhases(int argc, char** argv, const std::string& folder, const std::vector<std::string>& only)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    withOffscreenViews(argc, argv, [&] {
        PhaseSnapshots::render(folder, only);
        return 0;
    });
    return 0;
}

int runRecord(int argc, char** argv, const std::string& folder, const std::vector<std::string>& only)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    withOffscreenViews(argc, argv, [&] {
        Recorder::run(folder, only);
        return 0;
    });
    return 0;
}

} // namespace

int runEntryPoint(int argc, char** argv)
{
    // A write to a child or client that has gone must fail, not end the process; children start
    // with the default again (ChildProcess).
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv, argv + argc);
    RunMode mode = selectRunMode(arguments);
    // Comes after the mode is selected, which decides whether this is a tool run, and before the
    // installs and the mode itself.
    ToolRunSettings::isolateIfNeeded(mode.isToolRun());
    // What the overlay's stills draw with (previews, thumbnails, inspections), in every mode.
    DesignedLayouts::install();
    installThemeBackground(nullptr);
    installBluetoothWidget();
    installSpotifyWidget();
    // The menu's Appearance page and theme rules come from theme editing, which the menu never links.
    ThemeEditing::install();

    switch (mode.kind) {
    case RunModeKind::SelfTest:
        // The variable marks the second process. Without this test each self-test would start
        // another one and never reach the checks.
        if (std::getenv("CFFIXED_USER_HOME"))
            std::exit(runSelfTest(argc, argv));
        std::exit(rerunInFreshHome(arguments));
    case RunModeKind::Connector:
        return runConnector(argc, argv);
    case RunModeKind::ExportConnector:
        OvraConnector::exportTo(mode.value);
        std::exit(0);
    case RunModeKind::MenuBar:
        return runMenuBarApplication(argc, argv);
    case RunModeKind::SceneScript:
        // No break or return follows, here and at the GPU burn and shader test: these calls must
        // end the process themselves, or control would run on into the next case.
        SceneScripts::runHelperProcess();
    case RunModeKind::DrawThumbnails:
        return runDrawThumbnails(argc, argv);
    case RunModeKind::Thumbnails:
        return runThumbnailExport(argc, argv, mode.value);
    case RunModeKind::GpuBurn:
        GPUBurn::run(mode.fraction);
    case RunModeKind::ShaderTest:
        CustomEffects::runTestProcess();
    case RunModeKind::Snapshot:
        // The folder comes from the mode's value; phases and recordings also take the arguments
        // after it, as the list of what to capture.
        std::exit(runSnapshot(argc, argv, mode.value));
    case RunModeKind::Phases:
        std::exit(runPhases(argc, argv, mode.value, mode.after));
    case RunModeKind::Record:
        std::exit(runRecord(argc, argv, mode.value, mode.after));
    case RunModeKind::Perf:
        return runPerfMode(argc, argv, mode.after);
    case RunModeKind::ClickProbe:
        return runClickProbeMode(argc, argv, mode.after);
    default:
        notAvailable(mode);
    }
}

} // namespace ovra
