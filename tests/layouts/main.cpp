// Pins the locale and the time zone (en_US, Europe/Berlin) for every layout test, installs the
// designed layouts, and gives the views a GUI application on the offscreen platform.
#include "layouts/DesignedLayouts.h"
#include "support/TestSetup.h"
#include "themes/BundledFonts.h"
#include "ui/Font.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("layout", {.removeAtExit = true});
    ovra::testing::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ovra::BundledFonts::registerFonts();
    ovra::DesignedLayouts::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
