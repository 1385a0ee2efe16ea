// Pins the time zone, the locale and the folders for the self-test's tests; the renders need a GUI
// application (the offscreen platform).
#include "platform/VirtualLoop.h"
#include "support/TestSetup.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("capture", {.removeAtExit = true});
    ovra::testing::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    // The shared widget data keeps the loop it was made with, so it lives to the end.
    static ovra::VirtualLoop loop;
    ovra::MainLoop::setMain(&loop);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
