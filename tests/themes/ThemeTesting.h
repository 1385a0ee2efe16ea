#pragma once

#include "platform/Settings.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace ovra::testing {

int runThemesChild(const std::string& role);
// The process that answers a theme offer on a real display (ThemeImportTests).
int alertChild();
// A GUI application (off screen) for the tests that draw views, made once.
void ensureGuiApplication();

// A moment given in UTC.
inline std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Empty standard settings, no random pick and no theme sync yet.
inline void resetThemeSettings()
{
    Settings::standard().removePersistentDomain();
    OverlayTheme::resetRandom();
    ThemeLibrary::resetSync();
}

// Every test starts from empty standard settings and no random pick.
class ThemeSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { resetThemeSettings(); }
    void TearDown() override { Settings::standard().removePersistentDomain(); }
    Settings& settings() { return Settings::standard(); }
};

} // namespace ovra::testing
