// Pins the time zone, the locale and the folders for every service test; the diagnostics views need
// a GUI application (the offscreen platform).
#include "support/TestSetup.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("service", {.removeAtExit = true});
    ovra::testing::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
