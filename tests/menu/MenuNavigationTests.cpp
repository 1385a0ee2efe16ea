/*
 * Checks which menu pages are open together and how setters, page steps, Escape and swipes move
 * between them. MenuNavigation holds the flags and its pager holds one axis per flag; the tests
 * write both as five-letter words and compare them, so a flag that changes without its axis shows
 * up. Swipes go the other way: the pager is moved first, and the flag follows when the main loop
 * delivers the settle. The tests therefore run the loop before they look at anything a swipe
 * should have changed.
 */
#include "menu/AppearanceUI.h"
#include "menu/MenuNavigation.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "ui/views/OverlayLiveness.h"
#include "widgets/MenuFlag.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ovra {
namespace {

using Axis = MenuPager::Axis;

// Gives each test a virtual main loop and empty settings. The navigation objects are locals of the
// test bodies, so they are gone before TearDown withdraws the loop they use.
class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // Swipes store menuLastSwipe here, and the swipe test expects to find none at first, so
        // nothing may be left over from an earlier test.
        Settings::standard().removePersistentDomain();
    }
    void TearDown() override { MainLoop::setMain(nullptr); }

    // The flags as one word: a(ppearance) s(ettings) c(ustomize) w(idgets) k (calendar), "-" when off.
    static std::string flags(const MenuNavigation& nav)
    {
        std::string out;
        out += nav.showingAppearance() ? 'a' : '-';
        out += nav.showingSettings() ? 's' : '-';
        out += nav.customizing() ? 'c' : '-';
        out += nav.showingWidgets() ? 'w' : '-';
        out += nav.showingCalendar() ? 'k' : '-';
        return out;
    }
    // The axes' targets in the same letters.
    static std::string axes(MenuNavigation& nav)
    {
        // The letters must stand in the order allAxes gives. Both branches advance the index, so a
        // closed axis still uses up its letter: with appearance and calendar open the word is
        // "a---k". Targets are read, not positions, so the word is right while a glide is still
        // running.
        std::string out;
        const char letters[] = "ascwk";
        int i = 0;
        for (Axis a : MenuPager::allAxes())
            out += nav.pager().target(a) >= 0.5 ? letters[i++] : (++i, '-');
        return out;
    }

    VirtualLoop loop;
};

// Settings and customizing both need the appearance page beneath them and exclude each other;
// widgets and calendar exclude each other too. Appearance doesn't touch that second pair, which is
// why "a---k" is a legal state.
TEST_F(NavigationTest, FlagsStayConsistentAndTheAxesFollowThem)
{
    using Step = std::function<void(MenuNavigation&)>;
    struct Case {
        const char* what;
        Step steps;
        const char* after;
    } cases[] = {
        {"settings from home opens appearance too", [](auto& n) { n.setShowingSettings(true); }, "as---"},
        {"customizing closes settings",
         [](auto& n) {
             n.setShowingSettings(true);
             n.setCustomizing(true);
         },
         "a-c--"},
        {"customizing from home opens appearance", [](auto& n) { n.setCustomizing(true); }, "a-c--"},
        {"closing appearance closes settings and customizing",
         [](auto& n) {
             n.setShowingSettings(true);
             n.setShowingAppearance(false);
         },
         "-----"},
        {"widgets close the calendar",
         [](auto& n) {
             n.setShowingCalendar(true);
             n.setShowingWidgets(true);
         },
         "---w-"},
        {"the calendar closes widgets",
         [](auto& n) {
             n.setShowingWidgets(true);
             n.setShowingCalendar(true);
         },
         "----k"},
        {"appearance lies over the calendar",
         [](auto& n) {
             n.setShowingCalendar(true);
             n.setShowingAppearance(true);
         },
         "a---k"},
        {"reset returns home",
         [](auto& n) {
             n.setShowingCalendar(true);
             n.setShowingSettings(true);
             n.reset();
         },
         "-----"},
        {"jump opens the calendar and closes widgets",
         [](auto& n) {
             n.setShowingWidgets(true);
             n.jump(true);
         },
         "----k"},
    };
    for (auto& c : cases) {
        // A new object for each case, so the steps start from home and no state carries over.
        MenuNavigation nav(false, false, false);
        c.steps(nav);
        EXPECT_EQ(flags(nav), c.after) << c.what;
        EXPECT_EQ(axes(nav), c.after) << c.what;
        // The calendar is left out on purpose: it lies within the home level, so home counts as
        // shown for "----k" but not for "---w-" or "a----".
        EXPECT_EQ(nav.homeShown()->on.get(), !nav.showingAppearance() && !nav.showingWidgets()) << c.what;
    }
}

// Settings or customize alone brings the appearance page with it. When both are asked for,
// settings wins and customize is dropped, as the last case shows.
TEST_F(NavigationTest, InitialStateComesFromTheThreeFlags)
{
    struct Case {
        bool appearance, settings, customize;
        const char* flags;
    } cases[] = {{false, false, false, "-----"}, {true, false, false, "a----"}, {false, true, false, "as---"},
                 {false, false, true, "a-c--"}, {false, true, true, "as---"}};
    for (auto c : cases) {
        MenuNavigation nav(c.appearance, c.settings, c.customize);
        EXPECT_EQ(flags(nav), c.flags);
        EXPECT_EQ(axes(nav), c.flags);
        bool any = c.appearance || c.settings || c.customize;
        // Exactly one of home and appearance is live here, because none of the three flags can
        // open widgets or the calendar.
        EXPECT_EQ(nav.homeLive()->live.get(), !any);
        EXPECT_EQ(nav.appearanceLive()->live.get(), any);
        EXPECT_FALSE(nav.pager().isGliding(Axis::Appearance)) << "placed at once";
    }
}

// A step of 0 is Tab, 1 goes forward and -1 goes back. 0 and 1 differ on the calendar: from
// "----k" Tab closes it, while 1 leaves it open. On a page at the end of the row, a step further
// outward leaves the flags as they are.
TEST_F(NavigationTest, PageStepsFollowTheRule)
{
    using Step = std::function<void(MenuNavigation&)>;
    struct Case {
        const char* what;
        Step before;
        int step;
        const char* after;
    } cases[] = {
        {"Tab toggles the calendar", [](auto&) {}, 0, "----k"},
        {"Tab toggles it back", [](auto& n) { n.setShowingCalendar(true); }, 0, "-----"},
        {"+1 keeps the calendar open", [](auto& n) { n.setShowingCalendar(true); }, 1, "----k"},
        {"back from home opens widgets", [](auto&) {}, -1, "---w-"},
        {"back from the calendar closes it", [](auto& n) { n.setShowingCalendar(true); }, -1, "-----"},
        {"forward from widgets returns home", [](auto& n) { n.setShowingWidgets(true); }, 0, "-----"},
        {"back on widgets does nothing", [](auto& n) { n.setShowingWidgets(true); }, -1, "---w-"},
        {"back on appearance opens settings", [](auto& n) { n.setShowingAppearance(true); }, -1, "as---"},
        {"forward on appearance customizes", [](auto& n) { n.setShowingAppearance(true); }, 1, "a-c--"},
        {"forward on settings closes them", [](auto& n) { n.setShowingSettings(true); }, 0, "a----"},
        {"back on settings does nothing", [](auto& n) { n.setShowingSettings(true); }, -1, "as---"},
        {"back while customizing stops it", [](auto& n) { n.setCustomizing(true); }, -1, "a----"},
        {"forward while customizing does nothing", [](auto& n) { n.setCustomizing(true); }, 1, "a-c--"},
    };
    for (auto& c : cases) {
        MenuNavigation nav(false, false, false);
        c.before(nav);
        nav.step(c.step);
        EXPECT_EQ(flags(nav), c.after) << c.what;
    }
}

TEST_F(NavigationTest, EscapeStepsBackOneLevelThenDeclines)
{
    MenuNavigation nav(false, false, false);
    nav.setShowingWidgets(true);
    // Gives "as-w-", three levels deep, since opening settings also opens appearance and leaves
    // widgets open beneath.
    nav.setShowingSettings(true);
    std::vector<std::string> trail;
    // Each successful call closes one level and its result is noted: settings, then appearance,
    // then widgets. The fourth call returns false at home, which ends the loop.
    while (nav.escape())
        trail.push_back(flags(nav));
    EXPECT_EQ(trail, (std::vector<std::string>{"a--w-", "---w-", "-----"}));
    nav.setCustomizing(true);
    EXPECT_TRUE(nav.escape());
    EXPECT_EQ(flags(nav), "a----");

    // From the calendar page Escape goes home first; only then does it decline (the menu closes).
    MenuNavigation calendar(false, false, false);
    calendar.setShowingCalendar(true);
    EXPECT_TRUE(calendar.escape());
    EXPECT_EQ(flags(calendar), "-----");
    EXPECT_EQ(axes(calendar), "-----");
    EXPECT_FALSE(calendar.escape());
}

// The meter hears of the appearance page only. Opening settings from home gives one "appearance",
// not a second note for settings, and closing gives "menu" even though the calendar is still open
// beneath.
TEST_F(NavigationTest, TheSessionMeterHearsWhenTheAppearancePageOpensAndCloses)
{
    std::vector<std::string> kinds;
    MenuNavigation nav(false, false, false);
    nav.meterNote = [&](const std::string& kind) { kinds.push_back(kind); };
    nav.setShowingSettings(true);  // opens the appearance page beneath
    nav.setShowingCalendar(true);  // not the meter's business
    nav.setShowingAppearance(false);
    EXPECT_EQ(kinds, (std::vector<std::string>{"appearance", "menu"}));
}

TEST_F(NavigationTest, ASwipeSetsPullingAndItsSettleSetsTheFlag)
{
    MenuNavigation nav(false, false, false);
    nav.setShowingCalendar(true);
    nav.setShowingAppearance(true);
    // Runs the loop until the setters' glides have nothing left to deliver, so that what follows
    // comes from the swipe alone.
    loop.runUntilIdle();
    nav.pager().grab(Axis::Appearance);
    loop.runUntilIdle();
    // While the fingers hold the axis, pulling names the page the swipe leads to, not the one it
    // leaves. It is set through the main loop, hence the run just before.
    EXPECT_EQ(nav.pulling(), MenuTab::Calendar) << "appearance open over the calendar leads back to it";
    EXPECT_FALSE(Settings::standard().date("menuLastSwipe")) << "nothing written while the fingers move";
    SystemTime grabbedAt = systemNow();
    // A drag is an offset from where the axis rested, so open at 1 minus 0.8 stands at 0.2. Both
    // the position and the speed of -2 point to closed.
    nav.pager().drag(-0.8);
    nav.pager().release(-2, false);
    loop.runUntilIdle();
    EXPECT_EQ(nav.pulling(), std::nullopt);
    auto swiped = Settings::standard().date("menuLastSwipe");
    ASSERT_TRUE(swiped) << "stored once the swipe settled";
    // The stored time is that of the grab, although it is written only after the settle.
    EXPECT_LE(std::chrono::abs(*swiped - grabbedAt), std::chrono::milliseconds(5)) << "the time the swipe began";
    EXPECT_EQ(flags(nav), "----k");
    EXPECT_FALSE(nav.homeLive()->live.get()) << "the calendar still covers home";
    EXPECT_FALSE(nav.appearanceLive()->live.get());

    // The same axis now rests closed, so the same grab leads to appearance. The cancelled release
    // goes back to the rest, and pulling must clear although no flag has changed.
    nav.pager().grab(Axis::Appearance);
    loop.runUntilIdle();
    EXPECT_EQ(nav.pulling(), MenuTab::Appearance);
    nav.pager().release(0, true);
    loop.runUntilIdle();
    EXPECT_EQ(nav.pulling(), std::nullopt);

    nav.pager().grab(Axis::Calendar);
    // Leaves the calendar at 0.1 with no speed, so the position alone closes it and home becomes
    // live again.
    nav.pager().drag(-0.9);
    nav.pager().release(0, false);
    loop.runUntilIdle();
    EXPECT_EQ(flags(nav), "-----");
    EXPECT_TRUE(nav.homeLive()->live.get());
}

TEST_F(NavigationTest, ResetDuringADragCancelsTheGrab)
{
    MenuNavigation nav(false, false, false);
    nav.pager().grab(Axis::Widgets);
    nav.pager().drag(0.4);
    // Reset must drop the grab itself and put the axis at 0, not leave it at the dragged 0.4
    // waiting for a release.
    nav.reset();
    EXPECT_FALSE(nav.pager().isGrabbed());
    EXPECT_EQ(nav.pager().value(Axis::Widgets), 0);
    // The grab is reported through the main loop, so the loop has to run before this check; a late
    // report must not set pulling after the reset.
    loop.runUntilIdle();
    EXPECT_EQ(nav.pulling(), std::nullopt);
}

TEST_F(NavigationTest, AssigningTheCurrentValueStartsNoGlide)
{
    MenuNavigation nav(false, false, false);
    nav.setShowingWidgets(false);
    nav.setShowingCalendar(false);
    for (Axis a : MenuPager::allAxes())
        EXPECT_FALSE(nav.pager().isGliding(a));
    // A real change does start a glide, which shows that the checks above could have failed.
    nav.setShowingWidgets(true);
    EXPECT_TRUE(nav.pager().isGliding(Axis::Widgets));
}

} // namespace
} // namespace ovra
