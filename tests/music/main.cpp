// Views need a GUI application (the offscreen platform); the time zone and locale are pinned.
#include "support/TestSetup.h"
#include "ui/Font.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ovra::testing::pinZone("UTC");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("music");
    ovra::testing::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
