/*
 * Checks when a hosted menu page rebuilds its content, when its layer follows the pager and which
 * page takes a click, then the compass reminder rule and a failed autostart registration. The page
 * tests share a fixture in which a probe view records its own builds: show hosts it, change swaps
 * key and text, and settle lets the result land before the probe is read. Time is virtual, so
 * waits pass by advancing the loop.
 */
#include "menu/MenuCompass.h"
#include "menu/MenuPager.h"
#include "menu/MenuSettingsView.h"
#include "menu/PageContainer.h"
#include "menu/PageHost.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Layer.h"
#include "ui/Window.h"
#include "ui/views/ColorScheme.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using Role = MenuPager::Role;
using PagerAxis = MenuPager::Axis;

// What the hosted page last built, and how often.
struct Probe {
    std::string shown;
    int builds = 0;
};

// The probe is written inside the component body, so it changes when the body runs and not when
// the view value is made. A page that is held back leaves both fields alone.
View probed(std::shared_ptr<Probe> probe, std::string text)
{
    return Component("Probe", [probe, text](Scope&) {
        probe->shown = text;
        ++probe->builds;
        return Text(text);
    });
}

class PageHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        pager = std::make_shared<MenuPager>();
        WindowOptions o;
        o.frame = {0, 0, 400, 300};
        window = std::make_unique<Window>(backend, o, FrameClock::Mode::Manual);
    }
    void TearDown() override
    {
        host.reset();
        window.reset();
        pager.reset();
        MainLoop::setMain(nullptr);
    }
    // A widgets page keyed by `key`, in the given scheme.
    void show(Role shownRole)
    {
        role = shownRole;
        // The closure reads role, key, text and scheme from the fixture each time it runs, so a
        // test can alter a member and the next build picks it up. An empty key reaches PageHost as
        // no key.
        host = std::make_unique<ViewHost>(
            [this] {
                std::optional<std::string> k = key.empty() ? std::nullopt : std::optional(key);
                return PageHost(pager, role, k, probed(probe, text)).environment(colorScheme, scheme);
            },
            Size{400, 300});
        host->attach(*window);
        settle();
    }
    void change(std::string newKey, std::string newText)
    {
        key = std::move(newKey);
        text = std::move(newText);
        host->setRoot([this] {
            std::optional<std::string> k = key.empty() ? std::nullopt : std::optional(key);
            return PageHost(pager, role, k, probed(probe, text)).environment(colorScheme, scheme);
        });
        settle();
    }
    void settle()
    {
        // The first update can queue work on the loop, and that work can call for another update,
        // hence one on either side.
        host->update();
        loop.runUntilIdle();
        host->update();
    }

    VirtualLoop loop;
    FakeWindowBackend backend;
    std::unique_ptr<Window> window;
    std::shared_ptr<MenuPager> pager;
    std::unique_ptr<ViewHost> host;
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::string key = "a", text = "first";
    ColorScheme scheme = ColorScheme::Light;
    Role role = Role::Widgets;
};

TEST_F(PageHostTest, AHiddenKeyedPageWaitsForItsSlotUnlessAMoveComesFirst)
{
    show(Role::Widgets); // the widgets page is not showing at rest
    EXPECT_EQ(probe->shown, "first");
    change("b", "second");
    EXPECT_EQ(probe->shown, "first") << "held back while off screen";
    loop.advance(1100ms);
    settle();
    EXPECT_EQ(probe->shown, "first");
    change("c", "third"); // a newer change replaces the waiting one and starts the wait again
    loop.advance(1100ms);
    settle();
    // Now 2200 ms have passed since the second change but 1100 ms since the third. Had the wait
    // not started again, a new text would show here; 1900 ms after the third change it does.
    EXPECT_EQ(probe->shown, "first");
    // Taken just before the wait runs out, so a single further build proves that the replaced
    // second root was not built on the way.
    int builds = probe->builds;
    loop.advance(800ms);
    settle();
    EXPECT_EQ(probe->shown, "third");
    EXPECT_EQ(probe->builds, builds + 1) << "only the newest root is shown, once";

    change("d", "fourth");
    EXPECT_EQ(probe->shown, "third");
    // No virtual time passes after the fourth change, so the grab alone must release the page.
    pager->grab(PagerAxis::Widgets); // a swipe shows every held-back page at once
    settle();
    EXPECT_EQ(probe->shown, "fourth");
}

TEST_F(PageHostTest, KeysAndTheColourSchemeDecideARebuild)
{
    show(Role::Home); // home shows at rest: changes apply at once
    int builds = probe->builds;
    change("a", "same key");
    EXPECT_EQ(probe->builds, builds) << "an equal key keeps the content";
    scheme = ColorScheme::Dark;
    // The key is still "a" and a new text under an equal key was just seen to change nothing, so
    // the scheme causes this rebuild.
    change("a", "new scheme");
    EXPECT_EQ(probe->shown, "new scheme");
    change("", "no key");
    EXPECT_EQ(probe->shown, "no key");
    change("", "again");
    EXPECT_EQ(probe->shown, "again") << "without a key every update rebuilds";
}

TEST_F(PageHostTest, TheLayerIsRegisteredWhileInAWindow)
{
    show(Role::Home);
    pager->set(PagerAxis::Widgets, 1);
    // The home page's layer is the one the pager moved.
    bool moved = false;
    // Looks through the layer tree for a horizontal shift of 400, the window's width, which the
    // home page gets with the widgets axis at 1. A std::function lets the lambda call itself.
    std::function<void(const LayerRef&)> find = [&](const LayerRef& l) {
        if (l->sublayerTransform().m[3][0] == 400)
            moved = true;
        for (auto& c : l->sublayers())
            find(c);
    };
    find(window->root());
    EXPECT_TRUE(moved);
    host->detach();
    pager->set(PagerAxis::Widgets, 0.5);
    moved = false;
    // The detached layer is searched from the host, as it has left the window's tree. With the
    // pager at 0.5, finding the full 400 shows that it kept its last transform.
    find(host->layer());
    EXPECT_TRUE(moved) << "a layer out of its window no longer follows";
}

TEST_F(PageHostTest, ClicksReachOnlyTheFrontPageAndWidgetAreasReachTheBackdrop)
{
    struct Case {
        Role role;
        std::vector<std::pair<PagerAxis, double>> open;
        bool onWidget, takes;
    } cases[] = {
        {Role::Home, {}, false, true},
        {Role::Home, {{PagerAxis::Widgets, 1}}, false, false},
        {Role::Widgets, {{PagerAxis::Widgets, 1}}, false, true},
        {Role::Agenda, {}, true, false},  // a widget area under the agenda goes through to the backdrop
        {Role::Backdrop, {}, true, true},
        {Role::Home, {}, true, true},     // the backdrop lies inside the home page
        {Role::Backdrop, {{PagerAxis::Calendar, 1}}, true, false}, // not while the calendar heads open
        {Role::Settings, {{PagerAxis::Appearance, 1}, {PagerAxis::Settings, 1}}, false, true},
        {Role::Catcher, {{PagerAxis::Appearance, 1}}, false, false},
    };
    // The area spans 100 to 150 both ways, so the point 120,120 falls inside it and 10,10 outside.
    pager->widgetAreas.rects[0] = {100, 100, 50, 50};
    pager->backdropInWindow = true;
    for (auto& c : cases) {
        // The cases share one pager, so an axis left open by one would change the answer of the
        // next.
        for (PagerAxis a : MenuPager::allAxes())
            pager->set(a, 0);
        for (auto [a, v] : c.open)
            pager->go(a, v);
        // The loop does not run after go, so the container must give the right answer before any
        // animation has played.
        PageContainer container(pager, c.role, Text("page"));
        bool takes = container.takesPointerAt(c.onWidget ? Point{120, 120} : Point{10, 10});
        EXPECT_EQ(takes, c.takes) << "case " << (&c - cases);
    }
}

TEST(MenuCompassReminder, ShowsFourTimesThenOnlyAfterThreeQuietDays)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    Settings settings("compass-reminder-test");
    settings.removePersistentDomain();
    SystemTime now = loop.now();
    std::vector<bool> shown;
    // The checks are a minute apart and store their result: four use up the count, and the fifth
    // comes far too soon for the three-day rule.
    for (int i = 0; i < 5; ++i)
        shown.push_back(MenuCompass::reminderDue(settings, now + std::chrono::minutes(i), true));
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(settings.number("menuSwipeReminders"), 4);
    struct Case {
        double sinceReminder, sinceSwipe;
        bool due;
    } cases[] = {{3.1, 3.1, true}, {3.1, 1, false}, {1, 3.1, false}, {3, 3.1, false}};
    // With the count at four, the dates decide, and both must lie more than three days back. 3.1
    // and 3.1 is due, a swipe one day ago blocks it, and a reminder exactly 3 days old (259200
    // seconds) is not enough.
    for (auto c : cases) {
        SystemTime at = now + std::chrono::hours(24 * 30);
        settings.setDate("menuSwipeReminderShown", at - std::chrono::duration_cast<Duration>(Seconds(c.sinceReminder * 86400)));
        settings.setDate("menuLastSwipe", at - std::chrono::duration_cast<Duration>(Seconds(c.sinceSwipe * 86400)));
        EXPECT_EQ(MenuCompass::reminderDue(settings, at, false), c.due) << c.sinceReminder << " " << c.sinceSwipe;
    }
    EXPECT_EQ(settings.number("menuSwipeReminders"), 4) << "a check that does not store counts nothing";
    settings.removePersistentDomain();
    MainLoop::setMain(nullptr);
}

TEST(MenuLaunchSwitch, AFailedRegistrationShowsItsErrorOnceAndTheSwitchComesBack)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    char pattern[] = "/tmp/ovra-autostart-fail-XXXXXX";
    std::string root = mkdtemp(pattern);
    // A file where the configuration folder should be: the autostart folder cannot be made.
    std::string blocked = root + "/not-a-folder";
    FILE* f = std::fopen(blocked.c_str(), "w");
    std::fclose(f);
    std::string saved = std::getenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    MenuSettingsView page;
    auto state = std::make_shared<MenuSettingsView::State>();
    state->launchAtLogin = true; // the user turned it on
    int changes = 0;
    page.setLaunchAtLogin(true, state, [&] { ++changes; });
    ASSERT_TRUE(state->error);
    // Searching from position 0 can match at the very start alone, so this checks the message's
    // prefix and leaves the rest open.
    EXPECT_EQ(state->error->rfind("Launch at login: The autostart folder could not be made", 0), 0u) << *state->error;
    EXPECT_FALSE(state->launchAtLogin) << "the switch shows the real state";
    EXPECT_EQ(changes, 1);
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    std::filesystem::remove_all(root);
    MainLoop::setMain(nullptr);
}

} // namespace
} // namespace ovra
