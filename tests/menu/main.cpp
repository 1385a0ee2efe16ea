// Pins the time zone, the locale and the folders for every menu test; views need a GUI application
// (the offscreen platform).
#include "platform/VirtualLoop.h"
#include "support/TestSetup.h"
#include "widgets/RemindersSource.h"
#include "widgets/SystemStats.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("menu", {.removeAtExit = true});
    ovra::testing::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    // The editor's widgets read the shared reminders source and system statistics, which keep the
    // loop they were made on: make them on one that lasts the whole run, not on a test's.
    static ovra::VirtualLoop lasting;
    ovra::MainLoop::setMain(&lasting);
    ovra::RemindersSource::shared();
    ovra::SystemStats::shared();
    ovra::MainLoop::setMain(nullptr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
