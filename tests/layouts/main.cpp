// Pins the locale and the time zone (en_US, Europe/Berlin) for every layout test, installs the
// designed layouts, and gives the views a GUI application on the offscreen platform.
#include "layouts/DesignedLayouts.h"
#include "themes/BundledFonts.h"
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
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    char pattern[] = "/tmp/ovra-layout-tests-XXXXXX";
    std::string home = mkdtemp(pattern);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    std::filesystem::create_directories(home + "/config/ovra");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ovra::BundledFonts::registerFonts();
    ovra::DesignedLayouts::install();
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return result;
}
