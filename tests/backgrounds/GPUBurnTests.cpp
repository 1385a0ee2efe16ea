/*
 * Checks the sleep and batch-size arithmetic of the GPU burn directly, then runs the real
 * executable as a child. start() forks it and returns its pid with the read ends of two pipes. The
 * tests read a line first, which also waits for the child to get going, and then reap it and close
 * both streams.
 */
#include "backgrounds/GPUBurn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace ovra;

TEST(GPUBurn, SleepsForTheRestOfItsFraction)
{
    struct Row {
        double fraction, gpu, sleep;
    };
    // The sleep is gpu × (1 - fraction) / fraction: 0.05 gives 0.002 × 0.95 / 0.05 = 0.038. The
    // last two rows show the fraction held within 0.05 to 0.95, which also avoids dividing by
    // zero.
    const Row rows[] = {{0.5, 0.002, 0.002}, {0.95, 0.002, 0.002 * 0.05 / 0.95}, {0.05, 0.002, 0.038},
                        {1.0, 0.002, 0.002 * 0.05 / 0.95}, {0.0, 0.002, 0.038}};
    for (const Row& r : rows)
        EXPECT_NEAR(GPUBurn::sleepAfter(r.fraction, r.gpu), r.sleep, 1e-12) << r.fraction;
    EXPECT_EQ(GPUBurn::calibrated(65536, 0.0001), 1310720); // fast: grows by the measured ratio
    EXPECT_EQ(GPUBurn::calibrated(16777216, 0.0001), 16777216);
    EXPECT_EQ(GPUBurn::calibrated(65536, 10), 1024); // slow: never below 1,024
}

namespace {

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
    FILE* err = nullptr;
};

// Starts `ovra --gpu-burn <args>` with its output on pipes; `noGpu` hides every EGL vendor.
Child start(const std::string& fraction, bool noGpu)
{
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Set after the fork, so the test process keeps its own EGL vendors.
        if (noGpu)
            setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", 1);
        execl(OVRA_EXECUTABLE, OVRA_EXECUTABLE, "--gpu-burn", fraction.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffers copied from the
        // test process, and 127 can't be mistaken for the expected status 1.
        _exit(127);
    }
    // While the parent held a write end, a read would never see end of file after the child is
    // gone.
    close(out[1]);
    close(err[1]);
    c.out = fdopen(out[0], "r");
    c.err = fdopen(err[0], "r");
    return c;
}

} // namespace

TEST(GPUBurn, RunsUntilKilledAndSaysWhatItDoes)
{
    Child c = start("0.5", false);
    char line[256] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, c.out)) << "no output";
    // Searching backwards from position 0 can only match at the start, so this tests a prefix.
    EXPECT_EQ(std::string(line).rfind("gpu-burn: 50% busy in ", 0), 0u) << line;
    EXPECT_NE(std::string(line).find(" ms batches"), std::string::npos) << line;
    int status = 0;
    EXPECT_EQ(waitpid(c.pid, &status, WNOHANG), 0); // still burning
    kill(c.pid, SIGTERM);
    waitpid(c.pid, &status, 0);
    fclose(c.out);
    fclose(c.err);
}

TEST(GPUBurn, WithoutAGpuExitsOneWithItsMessage)
{
    Child c = start("0.75", true);
    char line[256] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, c.err));
    EXPECT_EQ(std::string(line), "gpu-burn: no GPU\n");
    int status = 0;
    waitpid(c.pid, &status, 0);
    // The exit status is only meaningful after a normal exit, not after death by a signal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    fclose(c.out);
    fclose(c.err);
}
