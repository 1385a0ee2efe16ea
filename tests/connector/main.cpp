// Pins the time zone, the locale and the folders for every connector test; the binary started again
// with OVRA_CONNECTOR_CHILD set plays the running application in the two-process test.
#include "ConnectorTesting.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    // Berlin: daylight saving starts 2026-03-29 02:00 and ends 2026-10-25 03:00.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    if (const char* role = getenv("OVRA_CONNECTOR_CHILD"))
        return ovra::testing::runConnectorChild(role);
    char pattern[] = "/tmp/ovra-connector-tests-XXXXXX";
    std::string home = mkdtemp(pattern);
    setenv("HOME", home.c_str(), 1);
    for (auto [variable, sub] : {std::pair{"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"},
                                 {"XDG_CACHE_HOME", "/cache"}, {"XDG_RUNTIME_DIR", "/runtime"}}) {
        std::filesystem::create_directories(home + sub);
        std::filesystem::permissions(home + sub, std::filesystem::perms::owner_all);
        setenv(variable, (home + sub).c_str(), 1);
    }
    std::filesystem::create_directories(home + "/config/ovra");
    std::filesystem::create_directories(home + "/data/ovra");
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return result;
}
