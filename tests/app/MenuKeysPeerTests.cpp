// The menu from the keyboard on a private Xvfb, as a user drives it: xdotool types, the running
// executable answers. Pictures go to png/ beside the test.
#include "DesktopSession.h"
#include "support/PixelDifference.h"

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

// The share of sample points across the screen that differ clearly between two pictures.
double changed(const QImage& a, const QImage& b)
{
    return ovra::testing::changedShare(a, b, QRect(8, 8, a.width() - 16, a.height() - 16), 8);
}

// What the screen shows once a page's glide has settled (two grabs half a second apart agree),
// saved as `name`.
QImage settledScreen(const DesktopSession& desktop, const std::string& name)
{
    std::this_thread::sleep_for(700ms);
    QImage picture = desktop.grab(), previous;
    for (int i = 0; i < 20 && (previous.isNull() || changed(previous, picture) > 0.001); ++i) {
        std::this_thread::sleep_for(500ms);
        previous = picture;
        picture = desktop.grab();
    }
    picture.save(QString::fromStdString(pngPath(name)));
    return picture;
}

// Setup is done, with `stored` among the settings, and a local calendar "Work" is connected; its folder.
std::string setUpWithOneCalendar(const DesktopSession& desktop, nlohmann::json stored = nlohmann::json::object())
{
    stored["onboardingDone"] = true;
    std::filesystem::create_directories(desktop.home() + "/config/ovra");
    std::ofstream(desktop.home() + "/config/ovra/com.quillmore.ovra.json") << stored.dump();
    std::string work = desktop.calendarsFolder() + "/work";
    std::filesystem::create_directories(work);
    std::ofstream(work + "/displayname") << "Work";
    return work;
}

// Prints the application's log when the test has failed.
struct LogOnFailure {
    const DesktopSession& desktop;
    ~LogOnFailure()
    {
        if (::testing::Test::HasFailure())
            std::cout << desktop.log();
    }
};

} // namespace

TEST(MenuKeysPeer, DoubleAltOpensTabTurnsToTheCalendarEscapeStepsBackThenCloses)
{
    DesktopSession desktop("1280x800x24");
    // Nothing covers the screen at launch.
    setUpWithOneCalendar(desktop);
    auto app = desktop.startOvra({}, {{"OVRA_LOG", "info"}});
    LogOnFailure showLog{desktop};
    ASSERT_TRUE(waitUntil([&] { return desktop.log().find("Ovra is running") != std::string::npos; }, 30s));
    ASSERT_EQ(desktop.run("/usr/bin/xsetroot", {"-solid", "#e02020"}), 0);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(desktop.coveringWindows(), 0) << "nothing covers the screen before the tap";
    QImage desk = desktop.grab();

    auto keys = [&](std::vector<std::string> arguments) { return desktop.run("/usr/bin/xdotool", arguments); };
    auto menuShows = [&](bool shown) { return waitUntil([&] { return (desktop.coveringWindows() == 1) == shown; }, 15s); };
    auto settled = [&](const std::string& name) { return settledScreen(desktop, name); };
    // A key, then the screen once it has settled.
    auto press = [&](const std::string& key, const std::string& name) {
        EXPECT_EQ(keys({"key", key}), 0) << "xdotool couldn't send " << key;
        return settled(name);
    };

    ASSERT_EQ(keys({"key", "--delay", "120", "alt", "alt"}), 0);
    ASSERT_TRUE(menuShows(true)) << "a double Alt tap didn't open the menu";
    // The first picture can take a moment on a busy machine.
    EXPECT_TRUE(waitUntil([&] { return changed(desk, desktop.grab()) > 0.5; }, 15s));
    QImage home = settled("menu-keys-home");
    EXPECT_GT(changed(desk, home), 0.5) << "the menu covers the desktop";

    QImage calendar = press("Tab", "menu-keys-calendar");
    EXPECT_GT(changed(home, calendar), 0.005) << "Tab turned to the calendar page";
    QImage back = press("Tab", "menu-keys-home-again");
    EXPECT_LT(changed(home, back), changed(home, calendar) / 4) << "a second Tab turns back home";

    // Escape on the calendar page steps back home and the menu stays.
    QImage calendarAgain = press("Tab", "menu-keys-calendar-again");
    EXPECT_GT(changed(home, calendarAgain), 0.005) << "Tab turned to the calendar page again";
    QImage fromCalendar = press("Escape", "menu-keys-escaped-calendar");
    EXPECT_EQ(desktop.coveringWindows(), 1) << "Escape on the calendar page keeps the menu";
    EXPECT_LT(changed(home, fromCalendar), changed(home, calendarAgain) / 4) << "Escape stepped back home";

    // Shift+Tab turns to the widgets page; Escape steps back to Home, a second one closes the menu.
    QImage widgets = press("shift+Tab", "menu-keys-widgets");
    EXPECT_GT(changed(home, widgets), 0.005) << "Shift+Tab turned to the widgets page";
    QImage stepped = press("Escape", "menu-keys-escaped");
    EXPECT_EQ(desktop.coveringWindows(), 1) << "the first Escape steps back, the menu stays";
    EXPECT_LT(changed(home, stepped), changed(home, widgets) / 4) << "back on Home";
    ASSERT_EQ(keys({"key", "Escape"}), 0);
    EXPECT_TRUE(menuShows(false)) << "the second Escape closes the menu";

    app->kill(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
}

// Left and right step the chosen theme while the Appearance page shows, and do nothing on Home or
// the calendar page, also once the Appearance page has been built and left again. Every stray step
// would land in the stored theme before the next one on the Appearance page, so the first change
// seen there tells.
TEST(MenuKeysPeer, ArrowKeysStepTheThemeOnlyWhileTheAppearancePageShows)
{
    DesktopSession desktop("1280x800x24");
    // Daylight is the second of the minimal themes: Right steps to Ink, Left back; a stray Left
    // would step to Midnight.
    setUpWithOneCalendar(desktop, {{"theme", "daylight"}});
    auto app = desktop.startOvra({}, {{"OVRA_LOG", "info"}});
    LogOnFailure showLog{desktop};
    ASSERT_TRUE(waitUntil([&] { return desktop.log().find("Ovra is running") != std::string::npos; }, 30s));
    ASSERT_EQ(desktop.run("/usr/bin/xsetroot", {"-solid", "#e02020"}), 0);
    std::this_thread::sleep_for(1s);
    QImage desk = desktop.grab();

    auto keys = [&](std::vector<std::string> arguments) { return desktop.run("/usr/bin/xdotool", arguments); };
    auto press = [&](const std::string& key) { EXPECT_EQ(keys({"key", key}), 0) << "xdotool couldn't send " << key; };
    auto storedTheme = [&] {
        nlohmann::json settings = desktop.settings();
        return settings.contains("theme") && settings["theme"].is_string() ? settings["theme"].get<std::string>()
                                                                           : std::string();
    };
    // The stored theme once it differs from `before` (still `before` when nothing changed in time).
    auto themeAfter = [&](const std::string& before) {
        std::string now = before;
        waitUntil([&] { return (now = storedTheme()) != before; }, 15s);
        return now;
    };
    // The compass's Appearance tab, centred 105 points above the bottom edge.
    auto openAppearance = [&] {
        EXPECT_EQ(keys({"mousemove", "640", "695", "click", "1"}), 0) << "xdotool couldn't click the compass";
    };

    ASSERT_EQ(keys({"key", "--delay", "120", "alt", "alt"}), 0);
    ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 1; }, 15s)) << "a double Alt tap didn't open the menu";
    ASSERT_TRUE(waitUntil([&] { return changed(desk, desktop.grab()) > 0.5; }, 20s)) << "the menu never drew";
    QImage home = settledScreen(desktop, "menu-arrows-home");

    // Home, before the Appearance page was ever shown.
    press("Left");
    openAppearance();
    QImage daylight = settledScreen(desktop, "menu-arrows-appearance-daylight");
    EXPECT_GT(changed(home, daylight), 0.05) << "the click opened the Appearance page";
    press("Right");
    EXPECT_EQ(themeAfter("daylight"), "ink") << "Right on the Appearance page steps to the next theme (a Midnight "
                                                "means the Left on Home stepped too)";
    QImage ink = settledScreen(desktop, "menu-arrows-appearance-ink");
    EXPECT_GT(changed(daylight, ink), 0.05) << "the preview shows the stepped theme";
    press("Left");
    EXPECT_EQ(themeAfter("ink"), "daylight") << "Left on the Appearance page steps back";

    // Escape steps back home; there and on the calendar page the page, still built, hears the
    // arrows but must not step.
    press("Escape");
    QImage homeAgain = settledScreen(desktop, "menu-arrows-home-again");
    EXPECT_EQ(desktop.coveringWindows(), 1) << "Escape on the Appearance page keeps the menu";
    EXPECT_GT(changed(daylight, homeAgain), 0.05) << "Escape left the Appearance page";
    press("Left");
    press("Left");
    press("Tab");
    QImage calendar = settledScreen(desktop, "menu-arrows-calendar");
    EXPECT_GT(changed(homeAgain, calendar), 0.01) << "Tab turned to the calendar page";
    press("Left");
    press("Tab");
    settledScreen(desktop, "menu-arrows-home-last");
    EXPECT_EQ(storedTheme(), "daylight") << "an arrow key off the Appearance page stepped the theme";

    openAppearance();
    settledScreen(desktop, "menu-arrows-appearance-again");
    press("Right");
    EXPECT_EQ(themeAfter("daylight"), "ink") << "Right on the reopened Appearance page steps once from Daylight "
                                                "(anything else means an arrow stepped off the page)";

    app->kill(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
}

// Under a compositing manager the menu, closed over the desktop or tapped for over a meeting's
// overlay, leaves no picture of itself behind once its windows are gone.
TEST(MenuKeysPeer, UnderACompositorAClosedMenuLeavesNothingOnScreen)
{
    DesktopSession desktop("1280x800x24");
    std::string work = setUpWithOneCalendar(desktop);
    auto compositor = desktop.spawn("/usr/bin/picom", {"--backend", "xrender", "--config", "/dev/null"});
    ASSERT_TRUE(waitUntil([&] { return desktop.composited(); }, 10s)) << "picom didn't start compositing";
    ASSERT_EQ(desktop.run("/usr/bin/xsetroot", {"-solid", "#e02020"}), 0);
    auto app = desktop.startOvra({}, {{"OVRA_LOG", "info"}});
    LogOnFailure showLog{desktop};
    ASSERT_TRUE(waitUntil([&] { return desktop.log().find("Ovra is running") != std::string::npos; }, 30s));
    std::this_thread::sleep_for(1s);
    QImage desk = desktop.grab();
    auto keys = [&](std::vector<std::string> arguments) { return desktop.run("/usr/bin/xdotool", arguments); };
    // The screen once the compositor has had time to show a change: back to the bare desktop.
    auto showsTheDesktop = [&] { return waitUntil([&] { return changed(desk, desktop.grab()) < 0.002; }, 5s); };

    ASSERT_EQ(keys({"key", "--delay", "120", "alt", "alt"}), 0);
    ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 1 && changed(desk, desktop.grab()) > 0.5; }, 15s))
        << "a double Alt tap didn't show the menu";
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(keys({"key", "Escape"}), 0);
    ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 0; }, 15s)) << "Escape didn't close the menu";
    EXPECT_TRUE(showsTheDesktop()) << "the closed menu is still drawn";
    desktop.grab().save(QString::fromStdString(pngPath("menu-keys-composited-closed")));

    writeEvent(work, "standup", "Standup", std::chrono::system_clock::now() + 62s, "https://meet.google.com/abc-defg-hij");
    ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() >= 1; }, 30s)) << "the meeting's overlay didn't show";
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(keys({"key", "--delay", "120", "alt", "alt"}), 0);
    std::this_thread::sleep_for(1500ms);
    desktop.grab().save(QString::fromStdString(pngPath("menu-keys-composited-overlay")));
    app->kill(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
    EXPECT_TRUE(showsTheDesktop()) << "the application's windows are gone but their pictures stay";
}
