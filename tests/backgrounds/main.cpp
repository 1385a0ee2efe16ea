// Pins the time zone and the folders, keeps Mesa's shader cache in the build tree, and gives the
// views a GUI application on the offscreen platform.
#include "platform/VirtualLoop.h"
#include "support/TestSetup.h"
#include "ui/Font.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    ovra::testing::pinZone("UTC");
    setenv("MESA_SHADER_CACHE_DIR", OVRA_SHADER_CACHE, 0);
    ovra::testing::usePrivateHome("backgrounds");
    std::filesystem::create_directories(OVRA_RENDER_DIR);
    ovra::testing::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    ovra::VirtualLoop loop;
    ovra::MainLoop::setMain(&loop);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
