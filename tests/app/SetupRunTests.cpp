// Setup as a new user walks it: the real executable on a private Xvfb with a fresh home, started as
// `scripts/run` starts it, driven with xdotool. Its buttons are found where an assistive tool finds
// them (the accessibility bridge on a private accessibility bus), so the clicks land on what the
// application itself laid out. Pictures go to png/ beside the test.
#include "DesktopSession.h"
#include "support/PixelDifference.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

namespace {

using ovra::testing::pngPath;

using Element = AccessibleElement;

// How many sample points of the screen's middle differ clearly between two pictures.
int changedSamples(const QImage& a, const QImage& b)
{
    int w = a.width(), h = a.height();
    return ovra::testing::changedSamples(a, b, QRect(w / 8, h / 8, w * 7 / 8 - w / 8, h * 7 / 8 - h / 8), 6);
}

// The mean brightness (0 to 255) of the screen's edge band, where the background shows.
double edgeBrightness(const QImage& picture)
{
    double sum = 0;
    int count = 0;
    for (int x = 0; x < picture.width(); x += 8)
        for (int y : {4, picture.height() - 5}) {
            QColor c = picture.pixelColor(x, y);
            sum += (c.red() + c.green() + c.blue()) / 3.0;
            ++count;
        }
    return count ? sum / count : 0;
}

// A private desktop with an accessibility bus, the application's log shown when a test fails.
class SetupDesktop {
public:
    SetupDesktop()
    {
        accessibility_ = desktop.spawn("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"},
                                       {{"DISPLAY", std::nullopt}});
        bool ready = waitUntil(
            [&] {
                return desktop.run("/usr/bin/dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus",
                                                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"}) == 0;
            },
            10s);
        if (!ready)
            throw std::runtime_error("the accessibility bus did not start");
    }
    ~SetupDesktop()
    {
        if (::testing::Test::HasFailure())
            std::cout << desktop.log();
    }

    std::unique_ptr<ChildProcess> start()
    {
        return desktop.startOvra({}, {{"OVRA_LOG", "info"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                      {"OVRA_TRACE", desktop.home() + "/trace.json"}});
    }

    std::vector<Element> elements() const { return desktop.accessibleElements(); }

    std::optional<Element> find(const std::string& name, const std::string& role = "") const
    {
        for (const Element& e : elements())
            if (e.name == name && (role.empty() || e.role == role) && e.width > 0 && e.height > 0)
                return e;
        return std::nullopt;
    }

    // The element once it has stopped moving (the steps slide in).
    std::optional<Element> settled(const std::string& name, std::chrono::milliseconds limit = 15s,
                                   const std::string& role = "") const
    {
        std::optional<Element> last;
        std::optional<Element> found;
        waitUntil(
            [&] {
                auto now = find(name, role);
                if (now && last && *now == *last)
                    found = now;
                last = now;
                if (!found)
                    std::this_thread::sleep_for(150ms);
                return found.has_value();
            },
            limit);
        return found;
    }

    std::string listing() const
    {
        std::string all;
        for (const Element& e : elements())
            all += e.role + " «" + e.name + "» " + std::to_string(e.x) + "," + std::to_string(e.y) + "\n";
        return all;
    }

    bool click(const std::string& name, const std::string& role = "push button")
    {
        auto e = settled(name, 15s, role);
        if (!e)
            return false;
        return desktop.run("/usr/bin/xdotool", {"mousemove", std::to_string(e->centreX()), std::to_string(e->centreY()),
                                                "click", "1"}) == 0;
    }

    bool key(const std::string& name) { return desktop.run("/usr/bin/xdotool", {"key", name}) == 0; }

    std::string step() const
    {
        auto s = desktop.settings();
        return s.contains("onboardingStep") && s["onboardingStep"].is_string() ? s["onboardingStep"].get<std::string>()
                                                                               : std::string();
    }
    bool reachesStep(const std::string& wanted, std::chrono::milliseconds limit = 10s) const
    {
        return waitUntil([&] { return step() == wanted; }, limit);
    }

    // Whether the application's trace holds an interval of that name.
    bool traced(const std::string& name) const
    {
        std::ifstream in(desktop.home() + "/trace.json");
        for (std::string line; std::getline(in, line);)
            if (line.find("\"name\":\"" + name + "\"") != std::string::npos)
                return true;
        return false;
    }

    void save(const std::string& name) const { desktop.grab().save(QString::fromStdString(pngPath(name))); }

    DesktopSession desktop;

private:
    std::unique_ptr<ChildProcess> accessibility_;
};

void writeCalendar(const std::string& folder, const std::string& name, const std::string& uid)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/displayname") << name;
    writeEvent(folder, uid, name + " sync", Clock::now() + 3h, "https://meet.google.com/abc-defg-hij");
}

} // namespace

// A first start walked from the welcome to the theme step, put off there with Escape, and finished at
// the next launch: the practice meeting, its Escape, and Done.
TEST(SetupRun, AFreshHomeWalksSetupPutsItOffAndFinishesAtTheNextLaunch)
{
    SetupDesktop d;
    writeCalendar(d.desktop.calendarsFolder() + "/work", "Work", "review");
    writeCalendar(d.desktop.calendarsFolder() + "/home", "Home", "dentist");
    auto app = d.start();

    ASSERT_TRUE(waitUntil([&] { return d.desktop.coveringWindows() == 1; }, 30s)) << "setup never showed";
    ASSERT_TRUE(d.settled("Get started")) << "the welcome step isn't on screen:\n" << d.listing();
    d.save("setup-welcome");

    // Return presses the welcome's default button.
    ASSERT_TRUE(d.key("Return"));
    ASSERT_TRUE(d.reachesStep("signIn")) << "Return didn't leave the welcome";
    ASSERT_TRUE(d.click("Use this computer's calendars")) << d.listing();
    ASSERT_TRUE(d.reachesStep("calendars")) << "the local calendars didn't move setup on";
    ASSERT_TRUE(d.settled("Home")) << "the calendars step doesn't list the vdir's calendars:\n" << d.listing();
    EXPECT_TRUE(d.find("Work")) << d.listing();
    d.save("setup-calendars");

    // A row click turns that calendar off, and the choice is written.
    auto choices = [&] { return d.desktop.settings().value("calendarChoices", nlohmann::json()); };
    nlohmann::json choicesBefore = choices();
    ASSERT_TRUE(d.click("Home", "")) << d.listing();
    EXPECT_TRUE(waitUntil([&] { return choices() != choicesBefore; }, 5s)) << "the row click wrote no choice";
    EXPECT_NE(choices().dump().find("false"), std::string::npos) << "a calendar is off: " << choices().dump();

    ASSERT_TRUE(d.click("Continue"));
    ASSERT_TRUE(d.reachesStep("theme"));
    ASSERT_TRUE(d.settled("Daylight", 15s, "")) << d.listing();
    std::this_thread::sleep_for(500ms);
    QImage before = d.desktop.grab();
    before.save(QString::fromStdString(pngPath("setup-theme-midnight")));

    // A tile click stores the theme, and the screen fades into it: pictures taken as fast as the
    // server gives them show one between the looks.
    ASSERT_TRUE(d.click("Daylight", ""));
    std::vector<double> levels;
    std::vector<QImage> kept;  // the picture nearest each level seen, by level (few: the fade is short)
    for (auto end = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < end;) {
        QImage picture = d.desktop.grab();
        double level = edgeBrightness(picture);
        if (levels.empty() || std::abs(level - levels.back()) > 1) {
            levels.push_back(level);
            kept.push_back(std::move(picture));
        }
    }
    EXPECT_EQ(d.desktop.settings().value("theme", ""), "daylight") << "the tile click wrote no theme";
    std::this_thread::sleep_for(500ms);
    QImage after = d.desktop.grab();
    after.save(QString::fromStdString(pngPath("setup-theme-daylight")));
    double from = edgeBrightness(before), to = edgeBrightness(after);
    EXPECT_GT(changedSamples(before, after), 500) << "the screen wasn't restyled";
    EXPECT_GT(to, from + 60) << "daylight is the lighter look";
    std::optional<size_t> middle;
    std::string seen;
    for (size_t i = 0; i < levels.size(); ++i) {
        seen += std::to_string(int(levels[i])) + " ";
        bool between = levels[i] > from + 10 && levels[i] < to - 10;
        if (between && (!middle || std::abs(levels[i] - (from + to) / 2) < std::abs(levels[*middle] - (from + to) / 2)))
            middle = i;
    }
    EXPECT_TRUE(middle) << "no picture between the looks: the theme jumped (" << seen << ")";
    if (middle)
        kept[*middle].save(QString::fromStdString(pngPath("setup-theme-fading")));

    // Escape puts setup off where it is.
    ASSERT_TRUE(d.key("Escape"));
    EXPECT_TRUE(waitUntil([&] { return d.desktop.coveringWindows() == 0; }, 5s)) << "Escape left setup on screen";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(d.desktop.coveringWindows(), 0) << "setup came back by itself";
    EXPECT_EQ(d.step(), "theme");
    EXPECT_FALSE(d.desktop.settings().value("onboardingDone", false));
    app->kill(SIGTERM);
    ASSERT_EQ(app->wait(), 0);

    // The next launch resumes on the theme step, in the look picked.
    app = d.start();
    ASSERT_TRUE(waitUntil([&] { return d.desktop.coveringWindows() == 1; }, 30s)) << "setup didn't resume";
    ASSERT_TRUE(d.settled("Pick a look", 15s, "")) << "not on the theme step:\n" << d.listing();
    d.save("setup-resumed");
    EXPECT_GT(edgeBrightness(d.desktop.grab()), edgeBrightness(before) + 60) << "the picked look is kept";

    ASSERT_TRUE(d.click("Continue"));
    ASSERT_TRUE(d.reachesStep("shortcuts"));
    // Under X11 with XInput2 the shortcuts work, so the step offers Continue rather than Skip.
    ASSERT_TRUE(d.settled("Shortcuts work in this session", 15s, "")) << d.listing();
    ASSERT_TRUE(d.click("Continue")) << d.listing();
    ASSERT_TRUE(d.reachesStep("diagnostics"));
    ASSERT_TRUE(d.click("Don't share")) << d.listing();
    ASSERT_TRUE(d.reachesStep("tryIt"));

    // The practice meeting takes the screen; its Escape brings setup back on the done step.
    ASSERT_TRUE(d.click("Show a test meeting")) << d.listing();
    ASSERT_TRUE(d.settled("Dismiss", 10s)) << "no practice meeting:\n" << d.listing();
    std::this_thread::sleep_for(1s);
    d.save("setup-practice-meeting");
    ASSERT_TRUE(d.key("Escape"));
    ASSERT_TRUE(d.reachesStep("done")) << "the practice meeting's Escape didn't land on done";
    ASSERT_TRUE(waitUntil([&] { return d.desktop.coveringWindows() == 1; }, 5s)) << "setup didn't come back";
    ASSERT_TRUE(d.settled("You're all set", 15s, "")) << d.listing();
    d.save("setup-done");

    ASSERT_TRUE(d.click("Done"));
    ASSERT_TRUE(waitUntil([&] { return d.desktop.settings().value("onboardingDone", false); }, 5s));
    EXPECT_FALSE(d.desktop.settings().contains("onboardingStep"));
    EXPECT_TRUE(waitUntil([&] { return d.desktop.coveringWindows() == 0; }, 5s));
    // The menu is built ahead only where a swipe can open it; Xvfb has no touchpad, so none is (the
    // delegate's tests follow that second). Setup stays finished.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(d.desktop.coveringWindows(), 0);
    EXPECT_FALSE(d.traced("menu.prepare")) << "a menu built with no swipe to open it";

    app->kill(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
}

// With the login keyring locked, the calendars that appear on this computer connect at the button's
// press and are listed, without waiting for an unlock.
TEST(SetupRun, ALockedKeyringStillConnectsTheLocalCalendarsFromTheSignInStep)
{
    SetupDesktop d;
    const std::string login = "/org/freedesktop/secrets/collection/login";
    auto gdbus = [&](std::vector<std::string> arguments) {
        std::vector<std::string> all{"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::string output;
        d.desktop.run("/usr/bin/gdbus", all, {}, &output);
        return output;
    };
    gdbus({"/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock", "['" + login + "']"});
    ASSERT_NE(gdbus({login, "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection",
                     "Locked"})
                  .find("true"),
              std::string::npos)
        << "the login keyring didn't lock";

    auto app = d.start();
    ASSERT_TRUE(waitUntil([&] { return d.desktop.coveringWindows() == 1; }, 30s)) << "setup never showed";
    ASSERT_TRUE(d.settled("Get started")) << d.listing();
    // The calendar program makes its first calendar while setup is on screen.
    writeCalendar(d.desktop.calendarsFolder() + "/personal", "Personal", "gym");
    ASSERT_TRUE(d.click("Get started"));
    ASSERT_TRUE(d.reachesStep("signIn"));
    ASSERT_TRUE(d.click("Use this computer's calendars")) << d.listing();
    ASSERT_TRUE(d.reachesStep("calendars", 5s)) << "the sign-in waited on the locked keyring";
    ASSERT_TRUE(d.settled("Personal", 10s)) << d.listing();
    d.save("setup-calendars-locked-keyring");
    app->kill(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
}
