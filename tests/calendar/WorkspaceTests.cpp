/*
 * Checks which links and files the desktop workspace passes to its opener program, and that each
 * arrives as a single argument. A fake opener script writes what it was called with to a log named
 * by an environment variable, and the tests compare that log. Because the opener is a separate
 * process, they wait for the expected number of lines before comparing.
 */
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

using namespace ovra;

namespace {

// Polls up to 200 times with 10 ms between, about two seconds. On a timeout it returns whatever is
// there, so the caller's comparison fails and shows the text.
std::string waitForLog(const std::string& path, size_t lines)
{
    for (int i = 0; i < 200; ++i) {
        if (auto text = files::read(path); text && size_t(std::count(text->begin(), text->end(), '\n')) >= lines)
            return *text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return files::read(path).value_or("");
}

// Its own log for each test process: ctest runs these tests side by side.
std::string openerLog() { return folders::ensure(folders::temporary()) + "/opener-log-" + std::to_string(getpid()); }

} // namespace

TEST(DesktopWorkspace, HandsTheLinkOverAsOneArgumentAndRefusesOthers)
{
    std::string log = openerLog();
    files::remove(log);
    // The opener inherits the environment, so this must be set before anything is opened.
    setenv("OVRA_OPENER_LOG", log.c_str(), 1);
    std::string fake = std::string(OVRA_TEST_DATA) + "/fake-opener.sh";
    auto workspace = makeDesktopWorkspace(fake, fake);

    // Shell syntax in a link stays inert text in the one argument.
    const std::string tricky = "https://zoom.us/j/1?pwd=a;touch${IFS}pwned&x=$(id)";
    EXPECT_TRUE(workspace->open(tricky));
    EXPECT_EQ(waitForLog(log, 1), tricky + "\n");

    for (const char* refused : {"file:///home/ana/.ssh/id_rsa", "--help", "javascript:alert(1)", "https://a b", "ftp://x/y"})
        EXPECT_FALSE(workspace->open(refused)) << refused;

    // Clears the line left by the opened link, so the count below covers only the queries.
    files::remove(log);
    EXPECT_TRUE(workspace->hasApplicationFor("zoommtg://zoom.us/join?action=join&confno=1"));
    EXPECT_FALSE(workspace->hasApplicationFor("webcal://example.com/x.ics"));
    EXPECT_FALSE(workspace->hasApplicationFor("bad scheme://x"));
    // Each query logs three lines. Two of the three schemes give six; the malformed one, with a
    // space in it, is turned down before the opener is asked.
    EXPECT_EQ(waitForLog(log, 6), "query\ndefault\nx-scheme-handler/zoommtg\nquery\ndefault\nx-scheme-handler/webcal\n");
    files::remove(log);
}

TEST(DesktopWorkspace, OpensOnlyAnExistingRegularFileByItsAbsolutePath)
{
    std::string folder = folders::ensure(folders::temporary() + "/open-file");
    // The name holds a semicolon and spaces, which a shell would split into a second command.
    std::string file = folder + "/report; rm -rf ~.txt";
    files::writeAtomically(file, "x");
    std::string log = openerLog();
    files::remove(log);
    setenv("OVRA_OPENER_LOG", log.c_str(), 1);
    std::string fake = std::string(OVRA_TEST_DATA) + "/fake-opener.sh";
    auto workspace = makeDesktopWorkspace(fake, fake);
    RecordingWorkspace recording;

    struct Case {
        std::string path;
        bool opens;
        const char* why;
    };
    const Case cases[] = {
        {file, true, "an absolute path to a file, shell syntax and all, is one argument"},
        {"report.txt", false, "a relative path"},
        {"-report.txt", false, "reads as an option"},
        {folder, false, "a folder"},
        {folder + "/missing.txt", false, "no such file"},
        {folder + "/a\nb.txt", false, "a control character"},
        {"/dev/null", false, "a device, not a regular file"},
        {"", false, "empty"},
    };
    // The shared check, the real workspace and the recording one must agree on each path, or tests
    // using the recording one would accept files the desktop refuses.
    for (const Case& c : cases) {
        EXPECT_EQ(Workspace::isOpenableFile(c.path), c.opens) << c.why;
        EXPECT_EQ(workspace->openFile(c.path), c.opens) << c.why;
        EXPECT_EQ(recording.openFile(c.path), c.opens) << c.why;
    }
    // Only the first case opens, so a refused path must leave no entry here or in the log.
    EXPECT_EQ(recording.openedFiles, std::vector<std::string>{file});
    EXPECT_EQ(waitForLog(log, 1), file + "\n");
    files::remove(log);
}
