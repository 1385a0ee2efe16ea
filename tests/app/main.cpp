// Pins the time zone and the folders for the application tests; the delegate's views and its tray
// icon need a QApplication (the offscreen platform unless a test starts its own X server). Serves the
// script child's mode itself, for the checks the application hands the online library.
#include "scenes/SceneScripts.h"
#include "support/TestSetup.h"
#include "ui/Font.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--scene-script") == 0)
            ovra::SceneScripts::runHelperProcess();
    ovra::testing::pinZone("UTC");
    ovra::testing::usePrivateHome("app", {.sharedWith = "OVRA_APP_TEST_HOME", .runtimeFolder = true});
    ovra::testing::preferOffscreenPlatform();
    QApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
