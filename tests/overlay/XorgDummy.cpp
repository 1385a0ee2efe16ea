/*
 * Runs the current test a second time, in a child process on a private X server with made-up
 * screens. The parent starts Xorg, learns its display number through a pipe, gives each output a
 * mode and a place with xrandr, and then starts its own executable with a filter for that one
 * test. The child finds itself on the xcb platform, gets false and runs the test's body, while the
 * parent turns the child's exit status and output into expectations of its own. DISPLAY has to be
 * set before the first xrandr call, since the tools inherit it.
 */
#include "XorgDummy.h"

#include "platform/ChildProcess.h"
#include "support/Tools.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace ovra::testing {

namespace {

// Room for 3840×2160 and 1440×2560 side by side; no input devices (the tests type with XTEST).
const char* const config = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 5280 2560
    EndSubSection
EndSection
)";

} // namespace

std::string modeName(int width, int height) { return std::to_string(width) + "x" + std::to_string(height) + "_ovra"; }

bool xrandr(const std::vector<std::string>& arguments) { return runTool("/usr/bin/xrandr", arguments) == 0; }

bool addMode(const std::string& output, int width, int height)
{
    // A 60 Hz timing with small blanking; the dummy driver takes any clock within the monitor's range.
    int htotal = width + 160, vtotal = height + 40;
    char clock[32];
    // The pixel clock in MHz: for 3840×2160 it is 4000 · 2200 · 60 / 1e6 = 528.00.
    std::snprintf(clock, sizeof clock, "%.2f", htotal * double(vtotal) * 60 / 1e6);
    std::string name = modeName(width, height);
    // Fails harmlessly when the mode exists.
    xrandr({"--newmode", name, clock, std::to_string(width), std::to_string(width + 48), std::to_string(width + 80),
            std::to_string(htotal), std::to_string(height), std::to_string(height + 3), std::to_string(height + 8),
            std::to_string(vtotal), "+hsync", "-vsync"});
    return xrandr({"--addmode", output, name});
}

bool rerunOnXorgDummy(const std::vector<XorgOutput>& outputs,
                      const std::vector<std::pair<std::string, std::string>>& environment)
{
    if (QGuiApplication::platformName() == "xcb")
        return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(info->test_suite_name()) + "." + info->name();

    char pattern[] = "/tmp/ovra-xorg-XXXXXX";
    std::filesystem::path dir = mkdtemp(pattern);
    // The temporary stream closes at the end of the statement, so the configuration is on disk
    // before Xorg starts.
    std::ofstream(dir / "xorg.conf") << config;
    ChildProcess::Options server;
    server.executable = "/usr/bin/Xorg";
    // With -displayfd the server picks a free display number and writes it to its standard output
    // once it is ready. Without -noreset it would start afresh whenever its last client leaves, as
    // each xrandr run does, and forget the modes.
    server.arguments = {"-config", (dir / "xorg.conf").string(), "-logfile", (dir / "xorg.log").string(),
                        "-displayfd", "1", "-noreset", "-novtswitch", "-sharevts", "-nolisten", "tcp"};
    server.pipeOutput = true;
    server.timeLimit = std::chrono::seconds(180);
    ChildProcess xorg(server);
    auto display = xorg.readLine();
    EXPECT_TRUE(display && !display->empty()) << "Xorg did not start; see " << (dir / "xorg.log");
    // The failure is already recorded; true keeps the caller from running its body on the wrong
    // platform. The folder stays, as the message points to the log in it.
    if (!display || display->empty())
        return true;
    std::string name = ":" + *display;
    setenv("DISPLAY", name.c_str(), 1);

    std::vector<std::string> layout;
    bool modes = true;
    for (const XorgOutput& o : outputs) {
        // addMode stands first so that an earlier failure does not keep the later outputs from
        // getting their modes.
        modes = addMode(o.name, o.width, o.height) && modes;
        layout.insert(layout.end(), {"--output", o.name, "--mode", modeName(o.width, o.height), "--pos",
                                     std::to_string(o.x) + "x0"});
    }
    // The root only as large as the outputs: a compositing manager repaints all of it.
    int width = 0, height = 0;
    // The outputs stand in a row at y 0, so the widths reach to the rightmost edge, 3840 + 1440 =
    // 5280, and the tallest gives the height.
    for (const XorgOutput& o : outputs) {
        width = std::max(width, o.x + o.width);
        height = std::max(height, o.height);
    }
    layout.insert(layout.begin(), {"--fb", std::to_string(width) + "x" + std::to_string(height)});
    layout.insert(layout.end(), {"--output", outputs.front().name, "--primary"});
    EXPECT_TRUE(modes && xrandr(layout)) << "xrandr could not set the outputs";

    ChildProcess::Options test;
    test.executable = ChildProcess::selfExecutable();
    test.arguments = {"--gtest_filter=" + filter};
    test.environment = {{"DISPLAY", name}, {"QT_QPA_PLATFORM", "xcb"}};
    for (const auto& [key, value] : environment)
        test.environment[key] = value;
    test.pipeOutput = true;
    test.errorToOutput = true;
    test.timeLimit = std::chrono::seconds(150);
    ChildProcess child(test);
    // Read to the end before waiting, because a child whose pipe is full would never exit.
    std::string output = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << output;
    // An exit status of 0 is not enough: a run whose filter matches nothing, or whose test is
    // skipped, ends with it too.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

    xorg.kill(15);
    if (!xorg.waitFor(std::chrono::seconds(10)))
        xorg.kill(9);
    unsetenv("DISPLAY");
    std::filesystem::remove_all(dir);
    return true;
}

} // namespace ovra::testing
