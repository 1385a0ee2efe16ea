// Serves the script child's mode itself (the script host starts this executable), otherwise pins
// the time zone and the folders and runs the suites on the virtual loop with a GUI application on
// the offscreen platform and the installed fonts.
#include "platform/VirtualLoop.h"
#include "scenes/SceneScripts.h"
#include "support/TestSetup.h"
#include "ui/Font.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// A second process for the tests of settings written by two processes at once.
int writeVerdictsAndStores(const char* prefix);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--scene-script") == 0)
            ovra::SceneScripts::runHelperProcess();
    if (const char* prefix = std::getenv("OVRA_SCRIPT_WRITER"))
        return writeVerdictsAndStores(prefix);
    ovra::testing::pinZone("UTC");
    ovra::testing::usePrivateHome("scenes", {.removeAtExit = true});
    ovra::testing::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ovra::VirtualLoop loop;
    ovra::MainLoop::setMain(&loop);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
