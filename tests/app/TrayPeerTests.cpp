// The tray icon in real trays, and the double Alt tap, with the running executable: xfce4-panel
// (a StatusNotifier watcher and host) and trayer (an XEmbed tray) on a private desktop.
#include "DesktopSession.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;

namespace {

// One panel holding the notification area, which is the watcher and a host.
const char* panelConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";


// The first window below `window` whose class is "ovra" and whose parent is not the root.
std::optional<::Window> dockedIcon(Display* x, ::Window window, ::Window root)
{
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &rootReturn, &parent, &children, &count))
        return std::nullopt;
    std::optional<::Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XClassHint hint{};
        if (window != root && XGetClassHint(x, children[i], &hint)) {
            if (hint.res_name && std::string(hint.res_name) == "ovra")
                found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (!found)
            found = dockedIcon(x, children[i], root);
    }
    if (children)
        XFree(children);
    return found;
}

// A desktop whose setup is done and whose calendar is connected, so nothing covers the tray at first.
class TrayPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(desktop.home() + "/config/ovra");
        std::ofstream(desktop.home() + "/config/ovra/com.quillmore.ovra.json") << R"({"onboardingDone": true})";
        std::filesystem::create_directories(desktop.calendarsFolder() + "/work");
        std::ofstream(desktop.calendarsFolder() + "/work/displayname") << "Work";
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cout << desktop.log();
    }
    void startOvra()
    {
        // Full unwinding, so a leak inside Qt's D-Bus is seen by its name (tests/support/leaks.supp).
        app = desktop.startOvra({}, {{"OVRA_LOG", "info"}, {"ASAN_OPTIONS", "fast_unwind_on_malloc=0:intercept_tls_get_addr=0"}});
        ASSERT_TRUE(waitUntil([&] { return desktop.log().find("Ovra is running") != std::string::npos; }, 30s));
    }
    // The menu overlay covers the screen (or not) within the time.
    bool menuShows(bool shown, std::chrono::milliseconds limit = 15s) const
    {
        return waitUntil([&] { return (desktop.coveringWindows() == 1) == shown; }, limit);
    }
    std::string gdbus(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"call", "--session"});
        std::string out;
        desktop.run("/usr/bin/gdbus", arguments, {}, &out);
        return out;
    }
    int xdotool(const std::vector<std::string>& arguments) const
    {
        return desktop.run("/usr/bin/xdotool", arguments);
    }
    void stop()
    {
        app->kill(SIGTERM);
        EXPECT_EQ(app->wait(), 0);
    }

    DesktopSession desktop{"1280x800x24"};
    std::unique_ptr<ChildProcess> app;
};

} // namespace

TEST_F(TrayPeer, TheWatcherListsOvrasItemAndActivateTogglesTheMenu)
{
    std::string channel = desktop.home() + "/config/xfce4/xfconf/xfce-perchannel-xml";
    std::filesystem::create_directories(channel);
    std::ofstream(channel + "/xfce4-panel.xml") << panelConfig;
    auto panel = desktop.spawn("/usr/bin/xfce4-panel", {"--disable-wm-check"});
    auto watcherProperty = [&](const std::string& name) {
        return gdbus({"--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher", "--method",
                      "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher", name});
    };
    ASSERT_TRUE(waitUntil([&] { return watcherProperty("IsStatusNotifierHostRegistered").find("true") != std::string::npos; }, 30s))
        << "the panel's notification area never came up";

    startOvra();
    ASSERT_TRUE(menuShows(false, 1s)) << "nothing shows at launch";
    std::smatch item;
    std::string items;
    static const std::regex itemPattern(R"('(:[0-9.]+)(/[A-Za-z/]+)')");
    ASSERT_TRUE(waitUntil([&] {
        items = watcherProperty("RegisteredStatusNotifierItems");
        return std::regex_search(items, item, itemPattern);
    }, 10s)) << items;
    std::string service = item[1], path = item[2];
    // The item is Ovra's: its bus name belongs to the running executable.
    std::string owner = gdbus({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                               "org.freedesktop.DBus.GetConnectionUnixProcessID", service});
    EXPECT_NE(owner.find("uint32 " + std::to_string(app->pid())), std::string::npos) << owner;
    std::string tip = gdbus({"--dest", service, "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                             "org.kde.StatusNotifierItem", "ToolTip"});
    EXPECT_NE(tip.find("Ovra"), std::string::npos) << tip;

    // Activate toggles the menu: open, then closed again.
    auto activate = [&] {
        gdbus({"--dest", service, "--object-path", path, "--method", "org.kde.StatusNotifierItem.Activate", "0", "0"});
    };
    activate();
    EXPECT_TRUE(menuShows(true)) << "Activate didn't open the menu";
    std::this_thread::sleep_for(500ms);
    activate();
    EXPECT_TRUE(menuShows(false)) << "a second Activate didn't close it";
    stop();
}

TEST_F(TrayPeer, AnXEmbedTrayDocksTheIconAClickAndADoubleAltToggleTheMenu)
{
    auto tray = desktop.spawn("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype", "request",
                                                  "--height", "24", "--SetDockType", "true"});
    Atom selection = XInternAtom(desktop.x(), "_NET_SYSTEM_TRAY_S0", 0);
    ASSERT_TRUE(waitUntil([&] { return XGetSelectionOwner(desktop.x(), selection) != 0; }, 20s)) << "no tray";

    startOvra();
    ::Window root = DefaultRootWindow(desktop.x());
    std::optional<::Window> icon;
    // No watcher: the icon is made after the wait, and docks.
    XWindowAttributes a{};
    ASSERT_TRUE(waitUntil([&] {
        icon = dockedIcon(desktop.x(), root, root);
        return icon && XGetWindowAttributes(desktop.x(), *icon, &a) && a.map_state == IsViewable && a.width > 8;
    }, 15s)) << "the icon never docked in the tray";
    std::this_thread::sleep_for(500ms);  // the tray sizes and shows what it embedded
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(desktop.x(), *icon, root, a.width / 2, a.height / 2, &x, &y, &child);

    ASSERT_TRUE(menuShows(false, 1s)) << "nothing shows at launch";
    ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
    ASSERT_TRUE(menuShows(true)) << "a click on the docked icon didn't open the menu";

    // The double Alt tap toggles it (closed, open, closed); a long hold or Alt with Shift don't.
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        bool toggles;
    } cases[] = {
        {"a double tap of Alt", {"key", "--delay", "120", "alt", "alt"}, true},
        {"another double tap", {"key", "--delay", "120", "alt", "alt"}, true},
        {"a double tap of Alt", {"key", "--delay", "120", "alt", "alt"}, true},
        {"two holds of 0.6 s", {"keydown", "alt", "sleep", "0.6", "keyup", "alt", "sleep", "0.1", "keydown", "alt",
                                "sleep", "0.6", "keyup", "alt"}, false},
        {"Alt+Shift twice", {"key", "--delay", "120", "alt+shift", "alt+shift"}, false},
    };
    bool open = true;
    for (auto& c : cases) {
        std::this_thread::sleep_for(700ms);  // longer than the gap, so cases don't pair
        ASSERT_EQ(xdotool(c.keys), 0) << c.what;
        if (c.toggles)
            open = !open;
        std::this_thread::sleep_for(c.toggles ? 0ms : 1500ms);
        EXPECT_TRUE(menuShows(open)) << c.what << (open ? ": the menu should show" : ": the menu should be closed");
    }
    stop();
}
