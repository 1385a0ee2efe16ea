#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

TEST(ChildProcess, PipesAndExitStatus)
{
    ChildProcess::Options options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "read line; echo \"got $line\"; echo \"$OVRA_PROBE\"; exit 7"};
    options.environment["OVRA_PROBE"] = "probe; rm -rf /";  // reaches the child as data, never as a command
    options.pipeInput = true;
    options.pipeOutput = true;
    ChildProcess child(options);
    child.write("hello\n");
    child.closeInput();
    EXPECT_EQ(child.readLine(), "got hello");
    EXPECT_EQ(child.readLine(), "probe; rm -rf /");
    EXPECT_EQ(child.readLine(), std::nullopt);
    EXPECT_EQ(child.wait(), 7);
    EXPECT_FALSE(child.timedOut());
}

TEST(ChildProcess, WatchdogKillsAChildPastItsTimeLimit)
{
    ChildProcess::Options options;
    options.executable = "/bin/sleep";
    options.arguments = {"30"};
    options.timeLimit = 200ms;
    ChildProcess child(options);
    EXPECT_EQ(child.wait(), 128 + 9);
    EXPECT_TRUE(child.timedOut());
}

TEST(ChildProcess, ReadingEndsAtTheTimeLimitEvenWhileAGrandchildHoldsTheOutput)
{
    // The shell is stopped at its limit; the sleep it left behind keeps the pipe open for 5 s.
    for (bool capped : {false, true}) {
        SCOPED_TRACE(capped ? "readAllOutput(cap)" : "readAllOutput()");
        ChildProcess::Options options;
        options.executable = "/bin/sh";
        options.arguments = {"-c", "echo first; sleep 5 & sleep 30"};
        options.pipeOutput = true;
        options.timeLimit = 300ms;
        ChildProcess child(options);
        auto start = std::chrono::steady_clock::now();
        std::string output = capped ? child.readAllOutput(1024) : child.readAllOutput();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        EXPECT_EQ(output, "first\n");
        EXPECT_EQ(child.wait(), 128 + 9);
        EXPECT_TRUE(child.timedOut());
    }
}

TEST(ChildProcess, MissingExecutableFailsToStart)
{
    ChildProcess::Options options;
    options.executable = "/nonexistent/ovra";
    EXPECT_THROW(ChildProcess child(options), std::system_error);
}

TEST(ChildProcess, SelfExecutableIsThisBinary)
{
    std::string self = ChildProcess::selfExecutable();
    EXPECT_NE(self.find("platform_tests"), std::string::npos) << self;
}

} // namespace
