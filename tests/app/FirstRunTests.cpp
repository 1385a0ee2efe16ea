// The application as a user first meets it: a fresh home on a private Xvfb, started the way
// `scripts/run` starts it, with meetings in a local calendar. Pictures go to png/ beside the test.
// Before Qt, whose `signals` keyword would break GLib's headers.
#include <gio/gio.h>

#include "DesktopSession.h"
#include "support/PixelDifference.h"

#include "overlay/OverlayProviders.h"
#include "overlay/OverlayView.h"
#include "platform/MainLoop.h"
#include "platform/VirtualLoop.h"
#include "themes/BundledFonts.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ViewHost.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

namespace {

using ovra::testing::pngPath;

const std::string joinLink = "https://meet.google.com/abc-defg-hij";

const QColor rootColour(0xe0, 0x20, 0x20);

// How many sample points of the screen's middle differ clearly between two pictures.
int changedSamples(const QImage& a, const QImage& b)
{
    int w = a.width(), h = a.height();
    return ovra::testing::changedSamples(a, b, QRect(w / 4, h / 4, w * 3 / 4 - w / 4, h * 3 / 4 - h / 4), 4);
}

// Whether every corner of the screen is covered: none shows the root's red as it is.
bool covered(const QImage& picture)
{
    int w = picture.width() - 9, h = picture.height() - 9;
    for (auto [x, y] : {std::pair{8, 8}, {w, 8}, {8, h}, {w, h}}) {
        QColor c = picture.pixelColor(x, y);
        if (std::abs(c.red() - rootColour.red()) + std::abs(c.green() - rootColour.green()) +
                std::abs(c.blue() - rootColour.blue()) < 60)
            return false;
    }
    return true;
}

// The key under which the scheduler keeps a meeting in a settings list, if it is there.
bool listed(const nlohmann::json& settings, const char* list, const std::string& uid)
{
    if (!settings.contains(list))
        return false;
    return settings[list].dump().find(uid) != std::string::npos;
}

// The centre of the card's Snooze button on a screen of that size, from the card laid out off screen
// with the look a fresh home gives it.
std::optional<Point> snoozePoint(const Meeting& meeting, Size screen)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    OverlayView view;
    view.content = OverlayContent::meeting(meeting);
    view.theme = OverlayTheme::named("midnight");
    view.options.leadMinutes = 1;
    view.live = false;
    view.providers = &OverlayProviders::stills();
    ViewHost host([view] { return view.body(); }, screen);
    host.update();
    loop.runUntilIdle();
    host.update();
    host.writePng(pngPath("first-run-snooze-layout"), 1, 0);
    std::optional<Point> found;
    std::function<void(const std::vector<AccessibilityElement>&)> visit = [&](auto& elements) {
        for (auto& e : elements) {
            if (!found && e.role == AccessibilityRole::Button && e.label.rfind("Snooze", 0) == 0)
                found = Point{e.frame.x + e.frame.width / 2, e.frame.y + e.frame.height / 2};
            visit(e.children);
        }
    };
    visit(host.accessibilityTree());
    MainLoop::setMain(nullptr);
    return found;
}

// The application's log, shown when the test fails.
struct LogOnFailure {
    const DesktopSession& desktop;
    ~LogOnFailure()
    {
        if (::testing::Test::HasFailure())
            std::cout << desktop.log();
    }
};

class Browser {
public:
    explicit Browser(const std::string& home) : folder_(home + "/browser")
    {
        std::filesystem::create_directories(folder_);
        script_ = folder_ + "/browser";
        std::ofstream(script_) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << folder_ << "/opened'\n";
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    }
    const std::string& script() const { return script_; }
    std::string opened() const
    {
        std::ifstream in(folder_ + "/opened");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string folder_, script_;
};

} // namespace

TEST(FirstRun, SetupThenAMeetingAtItsLeadTimeJoinDismissAndSnooze)
{
    DesktopSession desktop;
    LogOnFailure showLog{desktop};
    Browser browser(desktop.home());
    std::string work = desktop.calendarsFolder() + "/work";
    std::filesystem::create_directories(work);
    std::ofstream(work + "/displayname") << "Work";
    Clock::time_point firstStart = std::chrono::ceil<std::chrono::seconds>(Clock::now() + 70s);
    writeEvent(work, "design-review", "Design review", firstStart, joinLink);

    ASSERT_EQ(desktop.run("/usr/bin/xsetroot", {"-solid", rootColour.name().toStdString()}), 0);
    ASSERT_FALSE(covered(desktop.grab()));
    auto app = desktop.startOvra({}, {{"BROWSER", browser.script()}, {"OVRA_LOG", "info"}});
    auto dueAt = firstStart - 60s;

    // Setup covers the screen first: nothing is connected by hand, the local calendar is.
    ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 1; }, 30s)) << "setup never showed";
    ASSERT_LT(Clock::now(), dueAt - 1s) << "the start took too long to tell setup from the meeting";
    std::this_thread::sleep_for(1500ms);
    QImage setup = desktop.grab();
    setup.save(QString::fromStdString(pngPath("first-run-setup")));
    EXPECT_TRUE(covered(setup));
    EXPECT_FALSE(listed(desktop.settings(), "shownMeetings", "design-review"));

    // At the lead time the meeting takes the screen, and not before.
    ASSERT_TRUE(waitUntil([&] { return listed(desktop.settings(), "shownMeetings", "design-review"); }, 40s))
        << "the meeting never became due";
    Clock::time_point shownAt = Clock::now();
    EXPECT_GE(shownAt, dueAt - 200ms);
    EXPECT_LE(shownAt, dueAt + 3s) << "the one-shot timer, not only the 5 s check, brings it";
    std::this_thread::sleep_for(2s);
    QImage meeting = desktop.grab();
    meeting.save(QString::fromStdString(pngPath("first-run-meeting")));
    EXPECT_EQ(desktop.coveringWindows(), 1);
    EXPECT_TRUE(covered(meeting));
    EXPECT_GT(changedSamples(setup, meeting), 50) << "the meeting card replaced setup";

    // Return joins: the card goes, setup comes back 0.35 s later, and the browser gets the link.
    auto setupReturns = [&] {
        if (!waitUntil([&] { return desktop.coveringWindows() == 0; }, 5s))
            return -1.0;
        auto gone = std::chrono::steady_clock::now();
        if (!waitUntil([&] { return desktop.coveringWindows() == 1; }, 5s))
            return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - gone).count();
    };
    ASSERT_EQ(desktop.run("/usr/bin/xdotool", {"key", "Return"}), 0);
    double gap = setupReturns();
    EXPECT_GE(gap, 0.3) << "the card closes, then setup returns";
    EXPECT_LE(gap, 3.0);
    EXPECT_TRUE(waitUntil([&] { return !browser.opened().empty(); }, 10s)) << "xdg-open never ran the browser";
    EXPECT_EQ(browser.opened(), joinLink + "\n");

    // A second meeting: Escape dismisses it, it stays shown, and setup returns 0.35 s later.
    writeEvent(work, "standup", "Standup", Clock::now() + 61s, joinLink);
    ASSERT_TRUE(waitUntil([&] { return listed(desktop.settings(), "shownMeetings", "standup"); }, 20s));
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(desktop.run("/usr/bin/xdotool", {"key", "Escape"}), 0);
    gap = setupReturns();
    EXPECT_GE(gap, 0.3) << "Escape dismisses, then setup returns";
    EXPECT_LE(gap, 3.0);
    auto settings = desktop.settings();
    EXPECT_TRUE(listed(settings, "shownMeetings", "standup"));
    EXPECT_FALSE(listed(settings, "snoozedMeetings", "standup"));
    EXPECT_EQ(browser.opened(), joinLink + "\n") << "Escape opens nothing";

    // A third: a click on its Snooze button snoozes it.
    Meeting retro;
    retro.id = "retro";
    retro.title = "Retro";
    retro.start = Clock::now() + 61s;
    retro.end = retro.start + 30min;
    retro.joinURL = joinLink;
    retro.calendarName = "Work";
    retro.triggersOverlay = true;
    writeEvent(work, "retro", "Retro", retro.start, joinLink);
    BundledFonts::registerFonts();
    auto snooze = snoozePoint(retro, {1920, 1080});
    ASSERT_TRUE(snooze);
    ASSERT_TRUE(waitUntil([&] { return listed(desktop.settings(), "shownMeetings", "retro"); }, 20s));
    std::this_thread::sleep_for(2s);
    desktop.grab().save(QString::fromStdString(pngPath("first-run-before-snooze")));
    ASSERT_EQ(desktop.run("/usr/bin/xdotool", {"mousemove", std::to_string(int(snooze->x)),
                                               std::to_string(int(snooze->y)), "click", "1"}),
              0);
    EXPECT_TRUE(waitUntil([&] { return listed(desktop.settings(), "snoozedMeetings", "retro"); }, 5s))
        << "the click at " << snooze->x << ", " << snooze->y << " didn't snooze";
    EXPECT_FALSE(listed(desktop.settings(), "shownMeetings", "retro"));

    app->kill(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
}

namespace {

// As the user typing the keyring's password: gnome-keyring's own unlock call, on one connection
// to the desktop's bus (the plain session it needs lives as long as that connection).
bool unlockWithPassword(const std::string& bus, const std::string& collection, const std::string& password)
{
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return false;
    }
    auto call = [&](const char* interface, const char* method, GVariant* arguments) {
        return g_dbus_connection_call_sync(connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                           interface, method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                                           nullptr, &error);
    };
    bool ok = false;
    if (GVariant* opened = call("org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")))) {
        const char* session = nullptr;
        GVariant* output = nullptr;
        g_variant_get(opened, "(v&o)", &output, &session);
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
        if (GVariant* done = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                  "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection.c_str(), secret))) {
            ok = true;
            g_variant_unref(done);
        }
        g_variant_unref(output);
        g_variant_unref(opened);
    }
    g_clear_error(&error);
    g_object_unref(connection);
    return ok;
}

} // namespace

// A first start on a desktop whose keyring is locked: saving the local calendars' account would
// wait on the unlock prompt, so they are connected at once with the account list kept in memory,
// and it is saved once the user unlocks the keyring.
TEST(FirstRun, ALockedKeyringConnectsTheLocalCalendarsAtOnceAndTheUnlockSavesThem)
{
    DesktopSession desktop;
    LogOnFailure showLog{desktop};
    std::string work = desktop.calendarsFolder() + "/work";
    std::filesystem::create_directories(work);
    writeEvent(work, "later", "Later", Clock::now() + 2h, joinLink);
    const std::string login = "/org/freedesktop/secrets/collection/login";
    auto gdbus = [&](std::vector<std::string> arguments) {
        std::vector<std::string> all{"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::string output;
        desktop.run("/usr/bin/gdbus", all, {}, &output);
        return output;
    };
    gdbus({"/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock", "['" + login + "']"});
    ASSERT_NE(gdbus({login, "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection",
                     "Locked"})
                  .find("true"),
              std::string::npos)
        << "the login keyring didn't lock";

    auto app = desktop.startOvra({}, {{"OVRA_LOG", "info"}});
    ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 1; }, 30s)) << "setup never showed";
    EXPECT_TRUE(waitUntil(
        [&] { return desktop.log().find("Connected the calendars on this computer") != std::string::npos; }, 5s))
        << "the local calendars waited for the keyring";
    EXPECT_NE(desktop.log().find("The keyring is locked"), std::string::npos);
    EXPECT_FALSE(desktop.settings().contains("localCalendarsOffered"));

    ASSERT_TRUE(unlockWithPassword(desktop.busAddress(), login, "test"));
    EXPECT_TRUE(waitUntil([&] { return desktop.settings().value("localCalendarsOffered", false); }, 40s))
        << "the account list wasn't saved after the unlock";
    EXPECT_TRUE(waitUntil(
        [&] { return desktop.log().find("Saved the calendars on this computer to the keyring") != std::string::npos; }, 5s));
    app->kill(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
}
