// The widget editor in the running executable on a private Xvfb, driven as a user would with
// xdotool: a long press on a Home widget lifts it into the editor, a drag moves it, its resize dot
// sizes it, Return saves and Escape closes the menu. Pictures go to png/ beside the test.
#include "DesktopSession.h"
#include "support/PixelDifference.h"

#include "platform/Settings.h"
#include "widgets/MyWidgets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;

namespace {

using ovra::testing::pngPath;

std::optional<MyWidgets::Stored> storedWidgets(const DesktopSession& desktop)
{
    nlohmann::json settings = desktop.settings();
    if (!settings.contains(MyWidgets::key))
        return std::nullopt;
    auto bytes = Settings::decodeData(settings[MyWidgets::key]);
    return bytes ? MyWidgets::Stored::decode(*bytes) : std::nullopt;
}

// The share of sample points across the screen that differ clearly between two pictures.
double changed(const QImage& a, const QImage& b)
{
    return ovra::testing::changedShare(a, b, QRect(8, 8, a.width() - 16, a.height() - 16), 8);
}

} // namespace

TEST(WidgetEditorPeer, ALiveWidgetIsMovedAndResizedThenSavedWithDone)
{
    DesktopSession desktop("1440x900x24");
    // A weather widget of 224 × 144 on the grid at (88, 98), well clear of the home block.
    MyWidgets::Stored record;
    WidgetSpot weather(WidgetKind::Weather, 88.0 / 1440, 98.0 / 900);
    weather.w = 224;
    weather.h = 144;
    record.boards["home"] = {weather};
    record.pages = std::map<std::string, Size>{{"home", {1440, 900}}};
    nlohmann::json settings = {{"onboardingDone", true}};
    settings[MyWidgets::key] = Settings::encodeData(record.encode());
    std::filesystem::create_directories(desktop.home() + "/config/ovra");
    std::ofstream(desktop.home() + "/config/ovra/com.quillmore.ovra.json") << settings.dump();
    // A connected calendar, so the menu doesn't open by itself at launch.
    std::string work = desktop.calendarsFolder() + "/work";
    std::filesystem::create_directories(work);
    std::ofstream(work + "/displayname") << "Work";

    auto app = desktop.startOvra({}, {{"OVRA_LOG", "info"}});
    struct LogOnFailure {
        const DesktopSession& desktop;
        ~LogOnFailure()
        {
            if (::testing::Test::HasFailure())
                std::cout << desktop.log();
        }
    } showLog{desktop};
    ASSERT_TRUE(waitUntil([&] { return desktop.log().find("Ovra is running") != std::string::npos; }, 30s));
    ASSERT_EQ(desktop.run("/usr/bin/xsetroot", {"-solid", "#e02020"}), 0);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(desktop.coveringWindows(), 0) << "nothing covers the screen before the tap";
    QImage desk = desktop.grab();
    auto xdotool = [&](std::vector<std::string> arguments) { return desktop.run("/usr/bin/xdotool", arguments); };
    auto moveTo = [&](double x, double y) {
        return xdotool({"mousemove", std::to_string(int(x)), std::to_string(int(y))});
    };
    // Stepped moves from one point to another, 20 ms apart.
    auto glide = [&](double x0, double y0, double x1, double y1) {
        for (int i = 1; i <= 16; ++i) {
            moveTo(x0 + (x1 - x0) * i / 16, y0 + (y1 - y0) * i / 16);
            std::this_thread::sleep_for(20ms);
        }
    };

    ASSERT_EQ(xdotool({"key", "--delay", "120", "alt", "alt"}), 0);
    ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 1; }, 15s)) << "a double Alt tap didn't open the menu";
    // The first picture can take a moment on a busy machine.
    ASSERT_TRUE(waitUntil([&] { return changed(desk, desktop.grab()) > 0.5; }, 20s)) << "the menu never drew";
    std::this_thread::sleep_for(1500ms);
    desktop.grab().save(QString::fromStdString(pngPath("widget-editor-home")));

    // Press the widget, hold half a second, and drag it two grid steps down.
    moveTo(200, 170);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
    std::this_thread::sleep_for(500ms);
    glide(200, 170, 200, 330);
    std::this_thread::sleep_for(300ms);
    desktop.grab().save(QString::fromStdString(pngPath("widget-editor-drag")));
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    std::this_thread::sleep_for(1s);

    // Its box now starts at (88, 258); hover it, then drag the dot on its corner by (80, 80).
    moveTo(200, 330);
    std::this_thread::sleep_for(300ms);
    moveTo(314, 404);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
    glide(314, 404, 394, 484);
    std::this_thread::sleep_for(300ms);
    desktop.grab().save(QString::fromStdString(pngPath("widget-editor-resize")));
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    std::this_thread::sleep_for(500ms);

    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    std::optional<WidgetSpot> saved;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto now = storedWidgets(desktop);
            if (!now || !now->boards.count("home") || now->boards.at("home").empty())
                return false;
            saved = now->boards.at("home")[0];
            return saved->w != 224.0;
        },
        10s))
        << "Done didn't save the resized widget";
    EXPECT_NEAR(saved->x * 1440, 88, 0.5);
    EXPECT_NEAR(saved->y * 900, 258, 0.5);
    EXPECT_EQ(saved->w, 304);
    EXPECT_EQ(saved->h, 224);

    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 0; }, 15s)) << "Escape closes the menu";
    app->kill(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
}
