// Pins the time zone and the folders for the application tests; the delegate's views and its tray
// icon need a QApplication (the offscreen platform unless a test starts its own X server).
#include "ui/Font.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    setenv("TZ", "UTC", 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    if (!getenv("OVRA_APP_TEST_HOME")) {
        char pattern[] = "/tmp/ovra-app-tests-XXXXXX";
        std::string home = mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
        setenv("OVRA_APP_TEST_HOME", home.c_str(), 1);
        std::filesystem::create_directories(home + "/config/ovra");
        std::filesystem::create_directories(home + "/runtime");
        std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
