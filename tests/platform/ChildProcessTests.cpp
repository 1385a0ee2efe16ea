#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdio>

#include <chrono>
#include <memory>
#include <vector>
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

// Children that spin on one CPU, started while this thread may run only there.
std::vector<std::unique_ptr<ChildProcess>> spinOn(int cpu, int count, ChildProcess::Options options)
{
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    std::vector<std::unique_ptr<ChildProcess>> out;
    for (int i = 0; i < count; ++i)
        out.push_back(std::make_unique<ChildProcess>(options));
    sched_setaffinity(0, sizeof all, &all);
    return out;
}

int firstAllowedCpu()
{
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all))
            return cpu;
    return 0;
}

TEST(ChildProcess, TheTimeLimitCanLeaveOutWaitsForACpu)
{
    // A child kept waiting for its CPU by spinning neighbours gets its time limit stretched by the
    // wait, up to four times the limit, where it is stopped as too busy to tell. A sleeping child
    // doesn't wait for a CPU, and a plain limit counts every moment.
    ChildProcess::Options spinner;
    spinner.executable = "/bin/sh";
    spinner.arguments = {"-c", "while :; do :; done"};
    struct Case {
        const char* what;
        const char* executable;
        std::vector<std::string> arguments;
        int neighbours;
        bool skipsWaits;
        std::chrono::milliseconds atLeast, below;
        bool busy;
    };
    const Case cases[] = {
        {"sleeping", "/bin/sleep", {"30"}, 0, true, 400ms, 1600ms, false},
        {"spinning beside one", "/bin/sh", spinner.arguments, 1, true, 600ms, 2000ms, false},
        {"spinning beside six", "/bin/sh", spinner.arguments, 6, true, 1600ms, 6000ms, true},
        {"spinning beside six, every moment counted", "/bin/sh", spinner.arguments, 6, false, 400ms, 1600ms, false},
    };
    int cpu = firstAllowedCpu();
    for (const auto& c : cases) {
        auto neighbours = spinOn(cpu, c.neighbours, spinner);
        ChildProcess::Options options;
        options.executable = c.executable;
        options.arguments = c.arguments;
        options.timeLimit = 400ms;
        options.limitSkipsWaitsForCpu = c.skipsWaits;
        auto start = std::chrono::steady_clock::now();
        auto child = std::move(spinOn(cpu, 1, options).front());
        EXPECT_EQ(child->wait(), 128 + 9) << c.what;
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(child->timedOut()) << c.what;
        EXPECT_GE(took, c.atLeast) << c.what;
        EXPECT_LT(took, c.below) << c.what;
        if (c.neighbours != 1)  // beside one, heavy load elsewhere may stretch it to the end as well
            EXPECT_EQ(child->timedOutBusy(), c.busy) << c.what;
    }
}

TEST(ChildProcess, ReadingEndsAtTheTimeLimitEvenWhileAGrandchildHoldsTheOutput)
{
    // The shell is stopped at its limit; the sleep it left behind keeps the pipe open for 5 s. Its
    // standard error goes nowhere, so that the sleeps left behind don't hold the test runner's.
    for (bool capped : {false, true}) {
        SCOPED_TRACE(capped ? "readAllOutput(cap)" : "readAllOutput()");
        ChildProcess::Options options;
        options.executable = "/bin/sh";
        options.arguments = {"-c", "exec 2>/dev/null; echo first; sleep 5 & sleep 10"};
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

TEST(ChildProcess, StandardStreamsCanGoToTheNullDevice)
{
    // The child reports where its descriptors lead through a file named as an argument.
    std::string report = testing::TempDir() + "/child-streams";
    ChildProcess::Options options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | cat > \"$0\"",
                         report};
    options.inputFromNull = true;
    options.outputToNull = true;
    options.errorToNull = true;
    ChildProcess child(options);
    EXPECT_EQ(child.wait(), 0);
    std::FILE* f = std::fopen(report.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[256] = {};
    std::string text(buffer, std::fread(buffer, 1, sizeof buffer - 1, f));
    std::fclose(f);
    EXPECT_EQ(text, "/dev/null\n/dev/null\n/dev/null\n");
}
