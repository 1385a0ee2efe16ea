// Pins the time zone, the locale and the folders for every calendar test.
#include "support/TestSetup.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Berlin: daylight saving starts 2026-03-29 02:00 and ends 2026-10-25 03:00.
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("calendar", {.sharedWith = "OVRA_KEEP_HOME"});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
