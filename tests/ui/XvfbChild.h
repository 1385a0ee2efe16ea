#pragma once

// Tests that need a real X server run again in a child on a private Xvfb display.

#include "platform/ChildProcess.h"
#include "support/Xvfb.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <string>

namespace ovra {

// On the xcb platform: false (run the test here). Otherwise runs the current test in a child on a
// fresh Xvfb of the given screen size, checks that it passed, and returns true.
inline bool rerunOnXvfb(const std::string& screen = "1280x800x24")
{
    if (QGuiApplication::platformName() == "xcb")
        return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    testing::Xvfb xvfb({.screen = screen});
    EXPECT_TRUE(xvfb.started()) << "Xvfb did not start";
    if (!xvfb.started())
        return true;
    ChildProcess::Options run;
    run.executable = ChildProcess::selfExecutable();
    run.arguments = {"--gtest_filter=" + filter};
    run.environment = {{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}};
    run.pipeOutput = true;
    run.errorToOutput = true;
    run.timeLimit = std::chrono::seconds(40);
    ChildProcess child(run);
    std::string output = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return true;
}

} // namespace ovra
