// Pins the time zone, the locale and the folders for every widget editor test; views need an application
// (the offscreen platform). Started again with OVRA_EDITOR_CHILD set, the binary reads the shared settings
// as a second process.
#include "platform/VirtualLoop.h"
#include "support/TestSetup.h"
#include "widgets/RemindersSource.h"
#include "widgets/SystemStats.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

namespace ovra::testing {
// The second process of the two-process test (WidgetStoreProcessTests.cpp).
int readMyWidgetsUntilMarked();
} // namespace ovra::testing

int main(int argc, char** argv)
{
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("widget-editor", {.sharedWith = "OVRA_EDITOR_HOME", .removeAtExit = true});
    if (getenv("OVRA_EDITOR_CHILD"))
        return ovra::testing::readMyWidgetsUntilMarked();
    ovra::testing::preferOffscreenPlatform();
    // Widgets for Qt's own file dialog (the photo import's real dialog).
    QApplication app(argc, argv);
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
