/*
 * Checks crash reports from a real crash to the finished event, then the reading of call stacks
 * and histograms given as JSON. A second copy of this executable is started with a folder in its
 * environment and dies of SIGSEGV; CrashCapture::collect then turns the report it left there into
 * an event. The build IDs in the frames are compared with what readelf says, as an independent
 * source. Cases a real crash can't produce on demand, such as a binary changed since, use a report
 * filled in by hand.
 */
#include "service/CrashCapture.h"

#include "../platform/TestEnvironment.h"
#include "platform/Files.h"
#include "service/SystemReports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

using namespace ovra;

namespace {

// readlink adds no terminating zero, so the string is built from the returned length. A failure
// gives an empty path.
std::string selfPath()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

// readelf's "Build ID:" of the file.
std::string readelfBuildID(const std::string& path)
{
    // Errors are discarded, so a missing readelf or a file without a build ID both give an empty
    // string, which the crash test asserts against for its own binary.
    std::string command = "readelf -n '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char line[512];
    std::string id;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        auto at = text.find("Build ID: ");
        if (at != std::string::npos) {
            // "Build ID: " is 10 characters long; what follows is the ID, with the line end still
            // to be trimmed. If nothing but blanks follows, npos + 1 wraps to 0 and the whole
            // string is erased.
            id = text.substr(at + 10);
            id.erase(id.find_last_not_of(" \n\r") + 1);
        }
    }
    ::pclose(pipe);
    return id;
}

// Returns the raw wait status, to be decoded with WIFSIGNALED and the like. The strings are built
// before the fork, so the child does little more than call execve. Its environment is replaced,
// not extended: it sees just the three variables listed. If execve fails, _exit(127) ends the copy
// without running this process's exit handlers, and the caller sees an ordinary exit instead of a
// signal.
int runCrashingChild(const std::string& folder)
{
    std::string self = selfPath();
    std::string env = "OVRA_CRASH_CHILD=" + folder;
    pid_t child = ::fork();
    if (child == 0) {
        char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
        // In a sanitizer build the sanitizer would catch the signal first and end the child itself.
        char* envp[] = {const_cast<char*>(env.c_str()), const_cast<char*>("QT_QPA_PLATFORM=offscreen"),
                        const_cast<char*>("ASAN_OPTIONS=handle_segv=0:detect_leaks=0:intercept_tls_get_addr=0"), nullptr};
        ::execve(self.c_str(), argv, envp);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

} // namespace

TEST(CrashCapture, AChildThatReallyCrashesLeavesAReportWhoseFramesNameItsBuildWithoutAPath)
{
    test::ScratchHome home;
    std::string folder = home.path() + "/Diagnostics";
    int status = runCrashingChild(folder);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the process, status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    auto events = CrashCapture::collect(folder);
    ASSERT_EQ(events.size(), 1u);
    const auto& e = events[0];
    EXPECT_EQ(e["type"], "crash");
    EXPECT_EQ(e["signal"], SIGSEGV);
    EXPECT_EQ(e["reason"], "SIGSEGV");
    EXPECT_EQ(e["version"], "9.9.9");
    EXPECT_TRUE(e["at"].is_number_integer());
    ASSERT_FALSE(e["frames"].empty());
    EXPECT_LE(e["frames"].size(), 40u);

    std::string self = selfPath();
    std::string name = self.substr(self.rfind('/') + 1);
    std::string expected = readelfBuildID(self);
    ASSERT_FALSE(expected.empty()) << "readelf found no build-id in " << self;
    // Counts the frames from this executable. Without the final check on it, a stack with no frame
    // of our own would pass, as the loop would have nothing to compare.
    int own = 0;
    for (const auto& frame : e["frames"]) {
        std::string binary = frame.value("binary", "");
        EXPECT_EQ(binary.find('/'), std::string::npos) << binary;
        if (binary == name) {
            ++own;
            EXPECT_EQ(frame.value("uuid", ""), expected);
            EXPECT_GT(frame.value("offset", std::int64_t(0)), 0);
        } else if (frame.contains("uuid") && binary.rfind("lib", 0) == 0) {
            // A library is compared only if a file of that name is in one of these two folders;
            // elsewhere the frame is passed over, so the test doesn't depend on where a system
            // keeps its libraries.
            std::string library;
            for (const char* dir : {"/lib/x86_64-linux-gnu/", "/usr/lib/x86_64-linux-gnu/"})
                if (files::exists(dir + binary)) {
                    library = dir + binary;
                    break;
                }
            if (!library.empty())
                EXPECT_EQ(frame["uuid"], readelfBuildID(library)) << binary;
        }
    }
    EXPECT_GE(own, 1) << e["frames"].dump();
    EXPECT_TRUE(CrashCapture::collect(folder).empty()) << "a report is turned into an event once";
}

TEST(CrashCapture, AReportNamesNoFileThatChangedSinceAndTakesOffsetsFromItsMapping)
{
    std::string self = selfPath();
    CrashCapture::Report report;
    report.signal = SIGABRT;
    report.version = "1.0";
    report.at = 4'000'000'000'000;  // long after the test binary was built
    // Each mapping is start, end, offset in the file and path. Address 0x1800 lies 0x800 into the
    // first one, which begins at 0x2000 in the file, so the frame's offset is 0x2800.
    report.maps = {{0x1000, 0x5000, 0x2000, self}, {0x9000, 0xa000, 0, "[vdso]"}};
    report.addresses = {0x1800, 0x9100, 0x20000};
    auto e = CrashCapture::event(report);
    ASSERT_EQ(e["frames"].size(), 3u);
    EXPECT_EQ(e["frames"][0]["offset"], 0x1800 - (0x1000 - 0x2000));
    EXPECT_EQ(e["frames"][0]["uuid"], readelfBuildID(self));
    // Addresses that can't be attributed to a file stay as empty objects instead of being left
    // out, so the frames keep the positions of their addresses.
    EXPECT_EQ(e["frames"][1], nlohmann::json::object()) << "no file behind [vdso]";
    EXPECT_EQ(e["frames"][2], nlohmann::json::object()) << "an address in no mapping";
    EXPECT_EQ(e["reason"], "SIGABRT");

    report.at = 1000;  // before the file was last written: it may be another build now
    EXPECT_FALSE(CrashCapture::event(report)["frames"][0].contains("uuid"));
    EXPECT_FALSE(CrashCapture::parse("not a report"));
}

TEST(SystemReports, FramesFollowTheFirstSubFrameOfTheAttributedStackForAtMost40Levels)
{
    // Built from the inside out: the outermost frame has offset 0 and each first sub-frame one
    // more, so an offset equals its depth. The sibling at each level would show up by its name if
    // the walk ever left the first branch.
    auto chain = [](int depth) {
        nlohmann::json frame = {{"binaryName", "Ovra"}, {"offsetIntoBinaryTextSegment", depth}};
        for (int i = depth - 1; i >= 0; --i)
            frame = {{"binaryName", "Ovra"}, {"binaryUUID", "U"}, {"offsetIntoBinaryTextSegment", i},
                     {"subFrames", nlohmann::json::array({frame, {{"binaryName", "other branch"}}})}};
        return frame;
    };
    // The attributed stack comes second on purpose: taking simply the first one would give
    // "first". Its chain is deeper than 40, so the last frame kept is the one with offset 39.
    nlohmann::json tree = {{"callStacks",
                            {{{"threadAttributed", false}, {"callStackRootFrames", {{{"binaryName", "first"}}}}},
                             {{"threadAttributed", true}, {"callStackRootFrames", {chain(60)}}}}}};
    auto frames = SystemReports::frames(tree);
    ASSERT_EQ(frames.size(), 40u);
    EXPECT_EQ(frames[39]["offset"], 39);
    for (const auto& f : frames)
        EXPECT_EQ(f["binary"], "Ovra");

    tree["callStacks"][1]["threadAttributed"] = false;
    EXPECT_EQ(SystemReports::frames(tree), nlohmann::json::array({{{"binary", "first"}}})) << "no attributed stack: the first";
    for (std::string bad : {"[]", "{\"callStacks\": []}", "{\"callStacks\": [{}]}", "nonsense"})
        EXPECT_EQ(SystemReports::frames(bad), nlohmann::json::array()) << bad;
}

TEST(SystemReports, TheAverageIsTheRoundedMeanOfBucketMiddles)
{
    // The middles are 50 and 150, weighted 1 and 2: 350 / 3 is 116.67, rounded to 117.
    EXPECT_EQ(SystemReports::average(nlohmann::json::parse(R"([{"start":0,"end":100,"count":1},{"start":100,"end":200,"count":2}])")),
              117.0);
    // With a total count of 0 there is nothing to divide by, so the result is empty rather than 0.
    EXPECT_FALSE(SystemReports::average(nlohmann::json::parse(R"([{"start":0,"end":100,"count":0}])")));
}
