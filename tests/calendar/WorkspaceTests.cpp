#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace ovra;

namespace {

std::string waitForLog(const std::string& path, size_t lines)
{
    for (int i = 0; i < 200; ++i) {
        if (auto text = files::read(path); text && size_t(std::count(text->begin(), text->end(), '\n')) >= lines)
            return *text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return files::read(path).value_or("");
}

} // namespace

TEST(DesktopWorkspace, HandsTheLinkOverAsOneArgumentAndRefusesOthers)
{
    std::string log = folders::ensure(folders::temporary()) + "/opener-log";
    files::remove(log);
    setenv("OVRA_OPENER_LOG", log.c_str(), 1);
    std::string fake = std::string(OVRA_TEST_DATA) + "/fake-opener.sh";
    auto workspace = makeDesktopWorkspace(fake, fake);

    // Shell syntax in a link stays inert text in the one argument.
    const std::string tricky = "https://zoom.us/j/1?pwd=a;touch${IFS}pwned&x=$(id)";
    EXPECT_TRUE(workspace->open(tricky));
    EXPECT_EQ(waitForLog(log, 1), tricky + "\n");

    for (const char* refused : {"file:///home/ana/.ssh/id_rsa", "--help", "javascript:alert(1)", "https://a b", "ftp://x/y"})
        EXPECT_FALSE(workspace->open(refused)) << refused;

    files::remove(log);
    EXPECT_TRUE(workspace->hasApplicationFor("zoommtg://zoom.us/join?action=join&confno=1"));
    EXPECT_FALSE(workspace->hasApplicationFor("webcal://example.com/x.ics"));
    EXPECT_FALSE(workspace->hasApplicationFor("bad scheme://x"));
    EXPECT_EQ(waitForLog(log, 6), "query\ndefault\nx-scheme-handler/zoommtg\nquery\ndefault\nx-scheme-handler/webcal\n");
}
