// Pins the time zone, the locale and the folders for every theme editing test, and makes the
// off-screen GUI application the views draw with.
#include "../themes/ThemeTesting.h"
#include "support/TestSetup.h"

#include "ui/Font.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace ovra::testing {

// The main made it before the tests run.
void ensureGuiApplication() {}

} // namespace ovra::testing

int main(int argc, char** argv)
{
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("theme-editing", {.runtimeFolder = true});
    ovra::testing::preferOffscreenPlatform();
    int result;
    {
        QGuiApplication app(argc, argv);
        ovra::fonts::registerInstalled();
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    // The sounds' outputs went with the application; the libraries' own teardown is skipped.
    ovra::testing::endWithoutLibraryTeardown(result);
    return result;
}
