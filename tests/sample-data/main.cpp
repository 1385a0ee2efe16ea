// Pins the time zone, the locale and the folders for the sample data's tests.
#include "board/BoardCalendar.h"
#include "support/TestSetup.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Berlin: daylight saving starts 2026-03-29 02:00 and ends 2026-10-25 03:00.
    ovra::testing::pinZone("Europe/Berlin");
    ovra::BoardCalendar::useZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("sample-data", {.removeAtExit = true});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
