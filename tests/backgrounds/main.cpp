// Pins the time zone and the folders, keeps Mesa's shader cache in the build tree, and gives the
// views a GUI application on the offscreen platform.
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
    setenv("MESA_SHADER_CACHE_DIR", OVRA_SHADER_CACHE, 0);
    char pattern[] = "/tmp/ovra-backgrounds-tests-XXXXXX";
    std::string home = mkdtemp(pattern);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    std::filesystem::create_directories(home + "/config/ovra");
    std::filesystem::create_directories(OVRA_RENDER_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ovra::VirtualLoop loop;
    ovra::MainLoop::setMain(&loop);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
