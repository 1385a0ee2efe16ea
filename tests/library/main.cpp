// Pins the time zone, the locale and the folders for every online library test.
#include "support/TestSetup.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("library", {.runtimeFolder = true, .removeAtExit = true});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
