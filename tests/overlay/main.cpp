// Pins the time zone, the locale and the folders for every overlay test; views need a GUI
// application (the offscreen platform unless a test runs itself again on a real X server).
#include "overlay/OverlayRendering.h"
#include "ui/Font.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <unicode/locid.h>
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
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    if (!getenv("OVRA_OVERLAY_HOME")) {
        char pattern[] = "/tmp/ovra-overlay-tests-XXXXXX";
        std::string home = mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        setenv("OVRA_OVERLAY_HOME", home.c_str(), 1);
        std::filesystem::create_directories(home + "/config/ovra");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ovra::installOverlayRendering();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
