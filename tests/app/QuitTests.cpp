// Quitting the real application on a private Xvfb whatever covers the screen: SIGTERM ends the loop,
// everything that holds windows goes before Qt, and the exit status is 0.
#include "DesktopSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

TEST(Quit, TerminatingEndsCleanlyWhateverShows)
{
    struct Case {
        const char* what;
        bool setupDone;
        bool meetingSoon;
        bool menu;
    } cases[] = {
        {"the setup screen", false, false, false},
        {"a meeting's overlay", true, true, false},
        {"the menu", true, false, true},
    };
    for (const Case& c : cases) {
        DesktopSession desktop("1280x800x24");
        std::filesystem::create_directories(desktop.home() + "/config/ovra");
        if (c.setupDone)
            std::ofstream(desktop.home() + "/config/ovra/com.quillmore.ovra.json") << R"({"onboardingDone": true})";
        std::string work = desktop.calendarsFolder() + "/work";
        std::filesystem::create_directories(work);
        std::ofstream(work + "/displayname") << "Work";
        // Due one minute ahead of its start (the default lead), a few seconds after the start-up.
        if (c.meetingSoon)
            writeEvent(work, "soon", "Soon", Clock::now() + 75s, "https://meet.google.com/abc-defg-hij");
        auto app = desktop.startOvra({}, {{"OVRA_LOG", "info"}});
        ASSERT_TRUE(waitUntil([&] { return desktop.log().find("Ovra is running") != std::string::npos; }, 30s))
            << c.what << "\n" << desktop.log();
        if (c.menu) {
            std::this_thread::sleep_for(1s);
            ASSERT_EQ(desktop.run("/usr/bin/xdotool", {"key", "--delay", "120", "alt", "alt"}), 0);
        }
        ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 1; }, 45s))
            << c.what << " never covered the screen\n" << desktop.log();
        std::this_thread::sleep_for(700ms);
        app->kill(SIGTERM);
        EXPECT_EQ(app->wait(), 0) << "terminated over " << c.what << "\n" << desktop.log();
        EXPECT_EQ(desktop.log().find("terminate called"), std::string::npos) << c.what;
    }
}
