// Pins the time zone, the locale and the folders for every theme test; the binary started again
// with OVRA_THEMES_CHILD set plays the second process of the shared-settings tests.
#include "ThemeTesting.h"

#include "ui/Font.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <unistd.h>

namespace ovra::testing {

// Made by the tests that draw, not up front: the font tests check what happens without one.
void ensureGuiApplication()
{
    static int argc = 1;
    static char name[] = "themes_tests";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
    fonts::registerInstalled();
}

} // namespace ovra::testing

int main(int argc, char** argv)
{
    // Berlin: daylight saving starts 2026-03-29 02:00 and ends 2026-10-25 03:00.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    if (!getenv("OVRA_THEMES_HOME")) {
        char pattern[] = "/tmp/ovra-themes-tests-XXXXXX";
        std::string home = mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        setenv("OVRA_THEMES_HOME", home.c_str(), 1);
        std::filesystem::create_directories(home + "/config/ovra");
        std::filesystem::create_directories(home + "/data/ovra");
    }
    if (const char* role = getenv("OVRA_THEMES_CHILD"))
        return ovra::testing::runThemesChild(role);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
