// Pins the time zone, the locale and the folders for every benchmark test; the scenes' views need a
// GUI application (offscreen).
#include "support/TestSetup.h"
#include "ui/Font.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ovra::testing::pinZone("UTC");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("perf", {.runtimeFolder = true, .removeAtExit = true});
    ovra::testing::preferOffscreenPlatform();
    QApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
