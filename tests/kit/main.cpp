#include "support/TestSetup.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Fonts and images need a GUI application; the tests run with the offscreen platform.
    ovra::testing::preferOffscreenPlatform();
    // Dates in one zone and locale, whatever the machine's.
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
