// Pins the time zone, the locale and the folders for every connector test; the binary started again
// with OVRA_CONNECTOR_CHILD set plays the running application in the two-process test.
#include "ConnectorTesting.h"
#include "scenes/SceneScripts.h"
#include "platform/VirtualLoop.h"
#include "support/TestSetup.h"
#include "widgets/WidgetData.h"
#include "themes/BundledFonts.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    // The scene scripts' dry runs start this executable as their child.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--scene-script") == 0)
            ovra::SceneScripts::runHelperProcess();
    // Berlin: daylight saving starts 2026-03-29 02:00 and ends 2026-10-25 03:00.
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    if (const char* role = getenv("OVRA_CONNECTOR_CHILD"))
        return ovra::testing::runConnectorChild(role);
    ovra::testing::usePrivateHome("connector", {.runtimeFolder = true, .removeAtExit = true});
    // The previews render off screen.
    ovra::testing::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    ovra::BundledFonts::registerFonts();
    // The shared widget data keeps the loop it was made on: one that outlives every test's own.
    ovra::VirtualLoop widgetLoop;
    ovra::MainLoop::setMain(&widgetLoop);
    ovra::WidgetData::shared();
    ovra::MainLoop::setMain(nullptr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
