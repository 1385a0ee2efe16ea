// Pins the time zone, the locale and the folders for every connector test; the binary started again
// with OVRA_CONNECTOR_CHILD set plays the running application in the two-process test.
#include "ConnectorTesting.h"
#include "support/TestSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Berlin: daylight saving starts 2026-03-29 02:00 and ends 2026-10-25 03:00.
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    if (const char* role = getenv("OVRA_CONNECTOR_CHILD"))
        return ovra::testing::runConnectorChild(role);
    ovra::testing::usePrivateHome("connector", {.runtimeFolder = true, .removeAtExit = true});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
