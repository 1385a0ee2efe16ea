// Pins the time zone and gives the tests scratch folders, a GUI application on the offscreen
// platform with the installed fonts, and a virtual main loop.
#include "platform/VirtualLoop.h"
#include "ui/Font.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    setenv("TZ", "UTC", 1);
    tzset();
    char pattern[] = "/tmp/ovra-scenes-tests-XXXXXX";
    std::string home = mkdtemp(pattern);
    setenv("CFFIXED_USER_HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    std::filesystem::create_directories(home + "/config/ovra");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ovra::VirtualLoop loop;
    ovra::MainLoop::setMain(&loop);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return result;
}
