// Pins the time zone, the locale and the folders for every overlay test; views need a GUI
// application (the offscreen platform unless a test runs itself again on a real X server); a
// widget application, for the file dialog.
#include "support/TestSetup.h"
#include "ui/Font.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ovra::testing::pinZone("UTC");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("overlay", {.sharedWith = "OVRA_OVERLAY_HOME"});
    ovra::testing::preferOffscreenPlatform();
    int result;
    {
        QApplication app(argc, argv);
        ovra::fonts::registerInstalled();
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    // The sounds' outputs went with the application; the libraries' own teardown is skipped.
    ovra::testing::endWithoutLibraryTeardown(result);
    return result;
}
