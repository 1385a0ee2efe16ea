// Pins the time zone, the locale and the folders for every theme test; the binary started again
// with OVRA_THEMES_CHILD set plays the second process of the shared-settings tests.
#include "ThemeTesting.h"
#include "support/TestSetup.h"

#include "ui/Font.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ovra::testing {

// Made by the tests that draw, not up front: the font tests check what happens without one.
void ensureGuiApplication()
{
    static int argc = 1;
    static char name[] = "themes_tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication* existing = QCoreApplication::instance();
    if (qobject_cast<QGuiApplication*>(existing))
        return;
    // A core application started by code under test can't draw text: replace it.
    delete existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
    fonts::registerInstalled();
}

} // namespace ovra::testing

int main(int argc, char** argv)
{
    // Berlin: daylight saving starts 2026-03-29 02:00 and ends 2026-10-25 03:00.
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("themes", {.sharedWith = "OVRA_THEMES_HOME", .runtimeFolder = true});
    if (const char* role = getenv("OVRA_THEMES_CHILD"))
        return ovra::testing::runThemesChild(role);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
