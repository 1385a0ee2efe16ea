#pragma once

#include "platform/VirtualLoop.h"
#include "support/PresetThemes.h"
#include "themes/OverlayTheme.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ovra::testing {

inline OverlayTheme darkTheme() { return preset("midnight"); }
inline OverlayTheme lightTheme() { return preset("daylight"); }

// Where the tests leave their pictures for a look.
inline std::string pictureDir()
{
    auto dir = std::filesystem::temp_directory_path() / "ovra-kit-pictures";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Views on the virtual loop.
class KitTest : public ::testing::Test {
protected:
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    // Updates until the views stop changing (preferences settle over a loop turn).
    void settle(ViewHost& host)
    {
        for (int i = 0; i < 6; ++i) {
            host.update();
            loop.runUntilIdle();
        }
        host.update();
    }
    static WindowEvent pointer(WindowEvent::Type type, Point p, int button = 1)
    {
        WindowEvent e{type, p, {}, button, 0, {}, 0};
        return e;
    }
    void click(ViewHost& host, Point p)
    {
        host.handle(pointer(WindowEvent::Type::PointerMove, p, 0));
        host.handle(pointer(WindowEvent::Type::PointerDown, p));
        host.handle(pointer(WindowEvent::Type::PointerUp, p));
        settle(host);
    }
};

} // namespace ovra::testing
