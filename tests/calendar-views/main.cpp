// Pins the zone, the locale and the folders. The default run is Berlin in English; the zoned runs
// (CMakeLists.txt) set OVRA_TEST_ZONE and OVRA_TEST_LOCALE.
#include "support/TestSetup.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <unicode/simpletz.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <memory>
#include <ctime>
#include <string>

namespace {

// ICU 72's own zone data predates Egypt's return to summer time in 2023, which the system's tzdata
// (zdump) has: from the last Friday of April, 00:00 becomes 01:00, until the end of the last
// Thursday of October. Where ICU lacks it, the run uses that rule, so Cairo's days that start at
// 01:00 are really tested.
void followEgyptsClockChanges()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createDefault());
    const double june2024 = 1717243200000.0;  // 2024-06-01 12:00 UTC
    int32_t raw = 0, dst = 0;
    icuZone->getOffset(june2024, false, raw, dst, status);
    std::time_t t = std::time_t(june2024 / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    if (U_FAILURE(status) || (raw + dst) / 1000 == local.tm_gmtoff)
        return;
    auto* egypt = new icu::SimpleTimeZone(2 * 3600 * 1000, "Africa/Cairo", UCAL_APRIL, -1, UCAL_FRIDAY, 0, UCAL_OCTOBER, -1,
                                          UCAL_THURSDAY, 24 * 3600 * 1000, status);
    if (U_SUCCESS(status))
        icu::TimeZone::adoptDefault(egypt);
    else
        delete egypt;
}

} // namespace

int main(int argc, char** argv)
{
    ovra::testing::preferOffscreenPlatform();
    const char* zoneVar = getenv("OVRA_TEST_ZONE");
    const char* localeVar = getenv("OVRA_TEST_LOCALE");
    std::string zone = zoneVar && *zoneVar ? zoneVar : "Europe/Berlin";
    std::string locale = localeVar && *localeVar ? localeVar : "en_US";
    ovra::testing::pinZone(zone.c_str());
    if (zone == "Africa/Cairo")
        followEgyptsClockChanges();
    ovra::testing::pinLocale(locale.c_str());
    ovra::testing::usePrivateHome("calendar-views", {.runtimeFolder = true});
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
