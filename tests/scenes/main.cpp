// Serves the script child's mode itself (the script host starts this executable), otherwise pins
// the time zone and the folders and runs the suites on the virtual loop with a GUI application on
// the offscreen platform.
#include "platform/VirtualLoop.h"
#include "scenes/SceneScripts.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

// A second process for the tests of settings written by two processes at once.
int writeVerdictsAndStores(const char* prefix);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--scene-script") == 0)
            ovra::SceneScripts::runHelperProcess();
    if (const char* prefix = std::getenv("OVRA_SCRIPT_WRITER"))
        return writeVerdictsAndStores(prefix);
    setenv("TZ", "UTC", 1);
    tzset();
    char pattern[] = "/tmp/ovra-scenes-tests-XXXXXX";
    std::string home = mkdtemp(pattern);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    std::filesystem::create_directories(home + "/config/ovra");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ovra::VirtualLoop loop;
    ovra::MainLoop::setMain(&loop);
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return status;
}
