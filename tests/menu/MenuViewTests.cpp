/*
 * Drives the menu's views in a fake window on a virtual clock and checks them by layout figures,
 * pixels, layer texts, the accessibility tree, rebuild counts and the state left in the navigation
 * or the scheduler. Most tests run on a fixture that sets the main loop, clears the settings and
 * then starts the services. Time stands still until a test advances the loop, updates the view
 * host and pumps the window's clock, in that order. Many tests also write PNG files, where the
 * assertion is only that the write succeeded. Widget boards and settings slots are shared by the
 * whole process, so a test that fills them empties them again.
 */
#include "calendar/CalendarSource.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "kit/OvraPicker.h"
#include "menu/LaunchAtLogin.h"
#include "menu/MenuChrome.h"
#include "menu/MenuNavigation.h"
#include "menu/MenuOverlayView.h"
#include "menu/MenuServices.h"
#include "menu/MenuSettingsView.h"
#include "menu/MenuSlots.h"
#include "platform/OvraClock.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "ui/Compositor.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/TextLayer.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/MenuSceneBackdrop.h"
#include "widget-editor/WidgetEditSession.h"
#include "widgets/MyWidgets.h"
#include "widgets/WidgetEditState.h"
#include "widgets/WidgetData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <QImage>
#include <fstream>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// Gives the path for a named picture and creates its directory on the way, so callers can write at
// once. Without OVRA_MENU_RENDERS, "home-light" becomes ovra-menu-renders/home-light.png in the
// system's temporary directory. The same name gives the same path, so two pictures meant to be
// kept need different names.
std::string out(const std::string& name)
{
    const char* chosen = std::getenv("OVRA_MENU_RENDERS");
    std::string dir = chosen ? chosen : (std::filesystem::temp_directory_path() / "ovra-menu-renders").string();
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
}

// Inside this namespace, testing means ovra::testing, which is why gtest's own needs the leading
// colons. The services are a base and the loop is a member, so the loop is destroyed before the
// base destructor runs; TearDown has dropped the scheduler and the sign-in by then, and that
// destructor finds nothing left to drop.
class MenuViewTest : public ::testing::Test, protected testing::MenuServices {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // Clears what an earlier test stored, such as a theme or a calendar view. It has to come
        // before start(), since the sign-in is built over these settings.
        Settings::standard().removePersistentDomain();
        // Pins the date to the virtual loop's start, so what depends on today doesn't change with
        // the day of the run.
        OvraClock::override = loop.now();
        start();
    }
    void TearDown() override
    {
        // The services are dropped while the main loop is still set. The pointer to the loop is
        // cleared last, because it would dangle once the fixture is gone.
        OvraClock::override.reset();
        stop();
        MainLoop::setMain(nullptr);
    }

    // The menu in a fake window of that size, drawn after the frames settle.
    void render(const std::string& name, const OverlayTheme& theme, Size size,
                const std::function<void(MenuNavigation&)>& setUp = {},
                const std::function<void(MenuNavigation&)>& settled = {})
    {
        Settings::standard().set("theme", theme.id); // the chosen theme is the menu's own
        auto nav = std::make_shared<MenuNavigation>(false, false, false);
        // Replaces the navigation of the render before, so tests must look at that one before they
        // call render again.
        lastNav = nav;
        MenuOverlayView view = menu(theme, nav);
        // A press from the live page stays held through the frames.
        view.pressedMouseButtons = [] { return 1u; };
        // Declared in this order so that destruction runs host, window, backend, and none of them
        // outlives what it was built on.
        FakeWindowBackend backend;
        WindowOptions o;
        o.frame = {0, 0, size.width, size.height};
        Window window(backend, o, FrameClock::Mode::Manual);
        // The overlay window draws the theme's background beneath the menu; a plain one stands in.
        Color ground = luminance(theme.text) < 0.5 ? Color::hex(0xECEFF4) : Color::hex(0x1B2033);
        ViewHost host([view, ground] { return ZStack({Rectangle(ground), view.body()}); }, size);
        host.attach(window);
        window.show();
        host.update();
        // Runs after the first build, so the change reaches a menu that is already on screen, as a
        // user's action would, instead of shaping its initial state.
        if (setUp)
            setUp(*nav);
        // Four virtual seconds for animations and delayed work. In each round the loop's timers
        // fire first, then the host rebuilds, then a frame is pumped; another order would leave
        // the layers a round behind.
        for (int i = 0; i < 4; ++i) {
            loop.advance(1s);
            host.update();
            window.clock().pump(mediaTime(), true);
        }
        // Sees the final geometry while the window still exists. A failed ASSERT inside the
        // callback leaves only the callback, so the picture is still written.
        if (settled)
            settled(*nav);
        // A failed ASSERT returns from render only; the calling test goes on with its next
        // picture.
        ASSERT_TRUE(Compositor::writePng(window.root(), size, 1, mediaTime(), out(name)));
    }

    // The navigation of the latest render, kept alive after the window and the host are gone so
    // that a test can still read its editor or its widget areas.
    std::shared_ptr<MenuNavigation> lastNav;
    VirtualLoop loop;
};

TEST(MenuMorph, TheFiguresOfA1440By900Page)
{
    // The arguments are the page, the clock, the compact clock and the agenda, in that order.
    // Clock and agenda are centred across the page: (1440 - 300) / 2 = 570 and (1440 - 560) / 2 =
    // 440. The agenda starts 56 below the clock, at 197 + 150 + 56 = 403. The compact clock and
    // the card form a row with 86.72 free on either side and 72 between them, and both are centred
    // at height 430: 380 + 50 and 169 + 261.
    auto m = MenuOverlayView::morph({1440, 900}, {300, 150}, {200, 100}, {560, 260});
    // Compares within a hundredth, since values such as 358.72 have no exact binary form.
    auto near = [](Rect r, Rect e) {
        return std::abs(r.x - e.x) < 0.01 && std::abs(r.y - e.y) < 0.01 && std::abs(r.width - e.width) < 0.01 &&
               std::abs(r.height - e.height) < 0.01;
    };
    EXPECT_TRUE(near(m.card, {358.72, 169, 994.56, 522}));
    EXPECT_TRUE(near(m.clock, {570, 197, 300, 150}));
    EXPECT_TRUE(near(m.agenda, {440, 403, 560, 260}));
    EXPECT_TRUE(near(m.compactClock, {86.72, 380, 200, 100}));
}

TEST(MenuPause, UntilTomorrowIsTheComingLocalMidnight)
{
    // Berlin: 29 March 2026 has 23 hours; 25 October 2026 has 25.
    auto at = [](int y, int mo, int d, int h, int mi) {
        // mktime reads these fields in the process's local zone, so the short and the long day
        // arise only where that zone follows Berlin's rules.
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        // Minus one lets mktime work out whether summer time applies. A fixed zero would put
        // midnight of 30 March an hour late, at 01:00 summer time.
        t.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&t));
    };
    // Adding 24 hours to the midnight before would fail on the days the clocks change: from 29
    // March it gives 01:00 on the 30th, from 25 October 23:00 on the same day. The expected ends
    // are therefore written as calendar dates.
    struct Case {
        SystemTime now, until;
    } cases[] = {
        {at(2026, 1, 5, 23, 59), at(2026, 1, 6, 0, 0)},
        {at(2026, 3, 28, 12, 0), at(2026, 3, 29, 0, 0)},
        {at(2026, 3, 29, 0, 30), at(2026, 3, 30, 0, 0)}, // a 23-hour day: not a day late
        {at(2026, 10, 25, 23, 30), at(2026, 10, 26, 0, 0)},
    };
    for (auto c : cases)
        EXPECT_EQ(MenuSettingsView::pauseUntilTomorrow(c.now), c.until);
    // Checks the length of the pause as well, without at() supplying the expected midnight: from
    // 23:59 it is one minute.
    EXPECT_EQ(MenuSettingsView::pauseUntilTomorrow(at(2026, 1, 5, 23, 59)) - at(2026, 1, 5, 23, 59), 1min);
}

// Takes the autostart entry through its states in a throwaway directory tree: absent, written,
// removed, provided by the system, and switched off over the system's. isEnabled() may answer from
// a value it kept, while readNow() shows the present state of the files.
TEST(MenuLaunchAtLogin, TheEntryFollowsTheSwitchAndValidates)
{
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ovra-autostart-XXXXXX";
    std::string root = mkdtemp(pattern);
    // Both directories are redirected before the first query, or the result would depend on the
    // autostart entries of the machine that runs the test.
    setenv("XDG_CONFIG_HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root + "/system").c_str(), 1);
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // An answer kept from earlier in the process would hide the new, empty tree.
    LaunchAtLogin::forget();
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    LaunchAtLogin::setEnabled(true);
    EXPECT_FALSE(LaunchAtLogin::isEnabled()) << "read at most once per 5 s";
    // The kept answer ages by the virtual loop, so the test waits no real time. The false read
    // before the switch stays in force until these five seconds have passed.
    loop.advance(5s);
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    std::string path = LaunchAtLogin::userEntryPath();
    // The validator isn't installed everywhere; where the shell can't find it, this check is
    // skipped instead of failing.
    if (std::system("command -v desktop-file-validate > /dev/null") == 0)
        EXPECT_EQ(std::system(("desktop-file-validate " + path).c_str()), 0);
    LaunchAtLogin::setEnabled(false);
    // No system entry exists yet, so switching off has to remove the user's file altogether.
    // Further down, with a system entry in place, the same call has to leave a file.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(LaunchAtLogin::readNow());
    // An entry the system provides is turned off with Hidden=true over it.
    std::filesystem::create_directories(root + "/system/autostart");
    std::ofstream(root + "/system/autostart/" + LaunchAtLogin::entryName) << "[Desktop Entry]\nType=Application\nName=Ovra\nExec=ovra\n";
    EXPECT_TRUE(LaunchAtLogin::readNow());
    LaunchAtLogin::setEnabled(false);
    EXPECT_FALSE(LaunchAtLogin::readNow());
    // Deleting the user's file would not do here, because the system's entry would then count
    // again. The file has to exist to override it.
    EXPECT_TRUE(std::filesystem::exists(path));
    // The result is wrapped in double quotes, and each inner quote and the dollar sign gets two
    // backslashes. One escapes the character within the quoted argument; the other is there
    // because a desktop entry's string values escape the backslash itself.
    EXPECT_EQ(LaunchAtLogin::execValue("/opt/my \"app\"/ovra$1"), "\"/opt/my \\\\\"app\\\\\"/ovra\\\\$1\"");
    MainLoop::setMain(nullptr);
    std::filesystem::remove_all(root);
    setenv("XDG_CONFIG_HOME", (std::string(getenv("HOME")) + "/config").c_str(), 1);
}

TEST_F(MenuViewTest, PagesRenderInLightAndDarkThemes)
{
    struct Theme {
        const char* name;
        OverlayTheme theme;
    };
    std::vector<Theme> themes;
    // Keeps the first light and the first dark theme in the designed order. Text with a luminance
    // below 0.5 is dark text, which marks a light theme. Names are compared as std::string, so by
    // content and not by the address of the literal. If the designed themes were all of one kind,
    // the rest of the test would run with that one alone.
    for (const OverlayTheme& t : OverlayTheme::designed()) {
        bool light = luminance(t.text) < 0.5;
        if (light && std::none_of(themes.begin(), themes.end(), [](auto& x) { return std::string(x.name) == "light"; }))
            themes.push_back({"light", t});
        if (!light && std::none_of(themes.begin(), themes.end(), [](auto& x) { return std::string(x.name) == "dark"; }))
            themes.push_back({"dark", t});
    }
    ASSERT_FALSE(themes.empty());
    for (auto& [name, theme] : themes) {
        std::string n = name;
        render("home-" + n, theme, {1440, 900});
        render("widgets-" + n, theme, {1440, 900}, [](MenuNavigation& nav) { nav.setShowingWidgets(true); });
        render("settings-" + n, theme, {1440, 900}, [](MenuNavigation& nav) { nav.setShowingSettings(true); });
        render("calendar-" + n, theme, {1440, 900}, [](MenuNavigation& nav) { nav.jump(true); });
        // Holds the calendar axis halfway, so the picture shows the change between Home and the
        // calendar in the middle and not at either end.
        render("morph-half-" + n, theme, {1440, 900},
               [](MenuNavigation& nav) { nav.pager().set(MenuPager::Axis::Calendar, 0.5); });
        // The compass on the two tabs the others leave out.
        render("appearance-" + n, theme, {1440, 900}, [](MenuNavigation& nav) { MenuOverlayView::go(nav, MenuTab::Appearance); });
        render("customize-" + n, theme, {1440, 900}, [](MenuNavigation& nav) { MenuOverlayView::go(nav, MenuTab::Customize); });
    }
    render("home-1080", themes.front().theme, {1920, 1080});

    // With a Google and a local account: the full page, paused, and each group unfolded.
    auth->store({"ana@example.com", "1//token", std::nullopt, std::nullopt, std::nullopt}, "access", std::nullopt);
    auth->store({Account::localCalendarsLabel, "", std::nullopt, CalendarProvider::Apple, std::nullopt}, "", std::nullopt);
    CalendarInfo work{"work", "ana@example.com", "Work", true, true, "#3A7BFF"};
    // The colour is deliberately not a valid one: the account group has to draw with a string that
    // no colour can be read from.
    CalendarInfo family{"family", "ana@example.com", "Family", false, true, "not a colour"};
    // The local account was stored second, hence index 1. The calendar has to carry that account's
    // id to be listed in its group.
    CalendarInfo local{"personal", auth->accounts()[1].id(), "Personal", false, true, "#E0559B"};
    scheduler->loadSample({work, family, local}, {});
    // Each render moves the loop by four seconds, so a pause of two hours is still in force in the
    // last picture.
    scheduler->setPausedUntil(loop.now() + 2h);
    for (auto& [name, theme] : themes) {
        render("settings-accounts-paused-" + std::string(name), theme, {1440, 900},
               [](MenuNavigation& nav) { nav.setShowingSettings(true); });
        render("home-paused-" + std::string(name), theme, {1440, 900});
        MenuSettingsView page;
        page.auth = auth.get();
        page.scheduler = scheduler.get();
        page.theme = theme;
        // The set of unfolded accounts is handed to accountGroup from outside. Filling it with
        // each account's id beforehand draws the groups open without a click.
        auto state = std::make_shared<MenuSettingsView::State>();
        for (const Account& a : auth->accounts())
            state->expanded.insert(a.id());
        Color ground = luminance(theme.text) < 0.5 ? Color::hex(0xECEFF4) : Color::hex(0x1B2033);
        ViewHost groups([&] {
            // Built anew each time the host evaluates the body, because the stack below takes the
            // column by move and leaves it empty.
            Views column;
            for (const Account& a : auth->accounts())
                column.push_back(page.accountGroup(a, state, [] {}));
            return VStack(Spacing(12), HAlign::Leading, std::move(column))
                .font(Font::system(13))
                .foreground(theme.text.opacity(0.9))
                .padding(18)
                .frame(340, 420, Alignment::topLeading())
                .background(Rectangle(ground));
        }, {340, 420});
        groups.update();
        ASSERT_TRUE(groups.writePng(out("accounts-unfolded-" + std::string(name)), 2));
    }
}

// Pages move on their layers: a swipe, with the flags it sets and the swipe date it stores, rebuilds
// none of the root (and so not the key-less home page); a setting the root reads does.
// Add account offers only what can work: without a Google client it never starts a Google sign-in,
// and says what is missing beside the button; a failed sign-in is said there too.
// The widget editor over both pages of the menu, in a light and a dark theme and at two screen
// sizes, with a move in progress, over the gallery and on a full page.
TEST_F(MenuViewTest, TheWidgetEditorRendersOverTheLivePages)
{
    // Makes a widget with a size of its own. The position is a fraction of the page and the size
    // is in the page's units: 0.04 across a page 1440 wide is 57.6, while a width of 224 stays
    // 224.
    auto boxed = [](WidgetKind kind, std::optional<std::string> look, double x, double y, double w, double h,
                    std::string align = "leading") {
        WidgetSpot s(kind, std::move(look), x, y);
        s.w = w;
        s.h = h;
        s.align = std::move(align);
        return s;
    };
    MyWidgets::Stored board;
    board.boards["home"] = {boxed(WidgetKind::Weather, std::nullopt, 0.04, 0.07, 224, 144),
                            boxed(WidgetKind::Text, std::nullopt, 0.96, 0.07, 224, 144, "trailing"),
                            boxed(WidgetKind::Breathe, std::nullopt, 0.04, 0.6, 224, 224)};
    board.boards["widgets"] = {boxed(WidgetKind::Time, std::string("date"), 0.06, 0.1, 224, 144),
                               boxed(WidgetKind::System, std::nullopt, 0.5, 0.1, 304, 224, "center")};
    // Both boards are recorded as laid out on a page of 1440 by 900, so the 1920 by 1080 cases
    // below open them at a size they weren't made for.
    board.pages = std::map<std::string, Size>{{"home", {1440, 900}}, {"widgets", {1440, 900}}};
    MyWidgets::Stored full = board;
    full.boards["widgets"].clear();
    // Ten widgets in two rows of five. Number 7 falls in column 2 of row 1, so it stands at 0.05 +
    // 0.36 = 0.41 across and 0.08 + 0.3 = 0.38 down.
    for (int i = 0; i < 10; ++i)
        full.boards["widgets"].push_back(
            boxed(WidgetKind::Breathe, std::nullopt, 0.05 + 0.18 * (i % 5), 0.08 + 0.3 * (i / 5), 144, 144));

    OverlayTheme light, dark;
    // Each match overwrites the one before, so the last light and the last dark theme are used
    // here, where the page pictures above take the first of each.
    for (const OverlayTheme& t : OverlayTheme::designed())
        (luminance(t.text) < 0.5 ? light : dark) = t;
    struct Case {
        std::string name;
        OverlayTheme theme;
        Size size;
        const MyWidgets::Stored* record;
        std::function<void(MenuNavigation&)> setUp;
    };
    // A long press on a Home widget of the live page that became a drag.
    auto press = [](const OverlayTheme& theme, int index, double dx, double dy, Point at) {
        // Captures by value because the closure runs later, inside render, when the arguments of
        // press are gone. It sends no release, so the widget is still being dragged when the
        // picture is taken.
        return [=](MenuNavigation& nav) {
            nav.widgetPress({WidgetsLayer::Press::Phase::Began, index, {}, {}}, WidgetScreen::Home, theme);
            nav.widgetPress({WidgetsLayer::Press::Phase::Moved, index, {dx, dy}, at}, WidgetScreen::Home, theme);
        };
    };
    std::vector<Case> cases;
    for (auto [tag, theme] : {std::pair{"light", light}, std::pair{"dark", dark}})
        for (Size size : {Size{1440, 900}, Size{1920, 1080}}) {
            std::string n = std::string(tag) + "-" + std::to_string(int(size.width));
            OverlayTheme t = theme;
            cases.push_back({"editor-home-" + n, t, size, &board, [t](MenuNavigation& nav) { nav.editWidgets(t, WidgetScreen::Home); }});
            cases.push_back({"editor-widgets-" + n, t, size, &board,
                             [t](MenuNavigation& nav) { nav.editWidgets(t, WidgetScreen::Widgets); }});
            cases.push_back({"editor-drag-" + n, t, size, &board, press(t, 0, 260, 120, {420, 260})});
            // The pointer ends 60 above the bottom edge in the middle of the page, at (720, 840)
            // on the smaller screen, which is where this case expects the gallery.
            cases.push_back({"editor-over-gallery-" + n, t, size, &board,
                             press(t, 1, -300, size.height - 160, {size.width / 2, size.height - 60})});
            cases.push_back({"editor-full-" + n, t, size, &full,
                             [t](MenuNavigation& nav) { nav.editWidgets(t, WidgetScreen::Widgets); }});
        }
    for (const Case& c : cases) {
        // Saved before render builds the menu, so the page finds this board from its first frame
        // on.
        MyWidgets::shared().save(*c.record);
        render(c.name, c.theme, c.size, c.setUp);
        // Without this check, a press or a call that opened no editor would still give a picture,
        // only of the plain page.
        ASSERT_TRUE(lastNav->widgetEdit()) << c.name;
        lastNav->endWidgetEditing(false);
    }
    MyWidgets::shared().save({});
}

// A long press on a live Home widget opens the editor above the page mid-press; the moves and the
// release still belong to the press that began on the page, and the release commits the move.
TEST_F(MenuViewTest, ALongPressOnALiveWidgetCarriesOnIntoTheEditor)
{
    WidgetSpot weather(WidgetKind::Weather, 0.04, 0.07);
    weather.w = 224;
    weather.h = 144;
    MyWidgets::Stored record;
    record.boards["home"] = {weather};
    record.pages = std::map<std::string, Size>{{"home", {1440, 900}}};
    MyWidgets::shared().save(record);
    OverlayTheme theme = OverlayTheme::designed().front();
    Settings::standard().set("theme", theme.id);
    auto nav = std::make_shared<MenuNavigation>(false, false, false);
    MenuOverlayView view = menu(theme, nav);
    // What the menu is told when it asks for the buttons held, separate from the pointer events.
    // The view holds a reference to it, so it is declared before the host and changed together
    // with the press and the release.
    unsigned held = 0;
    view.pressedMouseButtons = [&held] { return held; };
    Size size{1440, 900};
    FakeWindowBackend backend;
    WindowOptions o;
    o.frame = {0, 0, size.width, size.height};
    Window window(backend, o, FrameClock::Mode::Manual);
    ViewHost host([view] { return view.body(); }, size);
    host.attach(window);
    window.show();
    host.update();
    loop.advance(1s);
    host.update();
    // Updates the host after each event, so the next one meets the tree that this one led to. That
    // matters here because the editor appears in the middle of the press.
    auto send = [&](WindowEvent::Type type, Point p) {
        WindowEvent e{type, p, {}, 1, 0, {}, 0};
        host.handle(e);
        host.update();
    };
    // The weather widget starts at 0.04 * 1440 = 57.6 and 0.07 * 900 = 63 and measures 224 by 144,
    // so this point lies well inside it.
    Point start{150, 120};
    held = 1;
    send(WindowEvent::Type::PointerMove, start);
    send(WindowEvent::Type::PointerDown, start);
    // Holds still for 600 ms in small steps. The host is updated on the way so that the editor can
    // open and be built while the button is down.
    for (int i = 0; i < 6; ++i) {
        loop.advance(100ms);
        host.update();
    }
    ASSERT_TRUE(nav->widgetEdit()) << "the long press opens the editor";
    // Ten moves of 16 in both directions end exactly 160 from the start, the translation checked
    // below. Measuring from where the editor opened, or losing the first moves, would show up
    // there.
    for (int i = 0; i < 10; ++i) {
        loop.advance(20ms);
        send(WindowEvent::Type::PointerMove, {start.x + 16.0 * (i + 1), start.y + 16.0 * (i + 1)});
    }
    EXPECT_EQ(nav->widgetEditState()->lifted.get(), (WidgetEditState::Lifted{WidgetScreen::Home, 0}));
    ASSERT_TRUE(nav->widgetEdit()->press.get());
    EXPECT_EQ(nav->widgetEdit()->press.get()->translation, (Size{160, 160}));
    // Cleared before the event goes out, so that a menu asking for the buttons during the release
    // finds none held.
    held = 0;
    send(WindowEvent::Type::PointerUp, {start.x + 160, start.y + 160});
    for (int i = 0; i < 5; ++i) {
        loop.advance(100ms);
        host.update();
    }
    const auto& board = nav->widgetEdit()->boards().at(WidgetScreen::Home);
    EXPECT_EQ(nav->widgetEdit()->history().size(), 1u) << "the release commits the move";
    // A move of 160 on a page 900 high is about 0.178, which would bring the widget from 0.07 to
    // about 0.248. The check asks only for more than 0.17, so the exact landing place is left
    // open.
    EXPECT_GT(board[0].y, 0.07 + 0.1);
    EXPECT_FALSE(nav->widgetEditState()->lifted.get());
    nav->endWidgetEditing(false);
    MyWidgets::shared().save({});
}

TEST_F(MenuViewTest, AddAccountOffersOnlyTheKindsThatCanWork)
{
    struct Case {
        const char* what;
        bool client;
        std::vector<CalendarProvider> started;
        bool saysWhatIsMissing;
    } cases[] = {
        {"local calendars, no Google client", false, {}, true},
        {"local calendars and a Google client", true, {CalendarProvider::Google}, false},
    };
    for (const Case& c : cases) {
        // Works on a copy of the list, because signing out changes the list that accounts()
        // returns while the loop runs.
        for (const Account& a : std::vector<Account>(auth->accounts()))
            auth->signOut(a);
        auth->store({Account::localCalendarsLabel, "", std::nullopt, CalendarProvider::Apple, std::nullopt}, "", std::nullopt);
        if (c.client)
            CalendarAuth::setBundledForTesting({{"GoogleClientID", "id.apps.example"}, {"GoogleClientSecret", "secret"}});
        else
            CalendarAuth::setBundledForTesting({});
        // The case before ends with an error set; left in place, it would still be on this page
        // when the button is pressed.
        auth->setSignInError(std::nullopt);
        std::vector<CalendarProvider> started;
        MenuSettingsView page;
        page.auth = auth.get();
        page.scheduler = scheduler.get();
        page.theme = OverlayTheme::named("midnight");
        // Only notes the provider and finishes at once, so no real sign-in starts. The list is
        // captured by reference and has to outlive the page and the host, which is why it is
        // declared first.
        page.onSignIn = [&](CalendarProvider p) -> Task<void> {
            started.push_back(p);
            co_return;
        };
        ViewHost host([page] { return page.body().background(Rectangle(Color::hex(0x1B2033))); }, {420, 1400});
        host.update();
        auto button = host.frameOf("addAccount");
        ASSERT_TRUE(button) << c.what;
        Point p{button->x + button->width / 2, button->y + button->height / 2};
        host.handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
        host.handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
        // Lets the handler that the click started run before the list is read.
        loop.runUntilIdle();
        // Compares the whole list, so a second start fails as well as a wrong provider or a start
        // without a client.
        EXPECT_EQ(started, c.started) << c.what;
        host.update();
        EXPECT_EQ(host.frameOf("googleClientNeeded").has_value(), c.saysWhatIsMissing) << c.what;

        auth->setSignInError("Google sign-in failed: the client was not found.");
        loop.runUntilIdle();
        host.update();
        if (!c.client) {
            ASSERT_TRUE(host.writePng(out("settings-add-account-no-client-dark"), 1));
            // The copy keeps the same sign-in and so the same error; only the theme differs
            // between the two pictures.
            MenuSettingsView light = page;
            light.theme = OverlayTheme::named("paper");
            ViewHost lightHost([light] { return light.body().background(Rectangle(Color::hex(0xECEFF4))); }, {420, 1400});
            lightHost.update();
            ASSERT_TRUE(lightHost.writePng(out("settings-add-account-no-client-light"), 1));
        }
        auto error = host.frameOf("signInError");
        ASSERT_TRUE(error) << c.what;
        // The error has to begin below the top of the button and less than 200 under its bottom
        // edge. For a button at 300 with a height of 30, that is between 300 and 530.
        EXPECT_GT(error->y, button->y);
        EXPECT_LT(error->y - (button->y + button->height), 200) << c.what << ": the error is said beside Add account";
    }
    // The bundled client is set for the whole process, so it is cleared for the tests that follow.
    CalendarAuth::setBundledForTesting({});
}

// The chosen segments ("1 min", "All displays") sit on their thumbs in the first frame the page
// draws, before the segments' frames come back from layout: a label in the accent's text colour on
// the bare track is nearly invisible in a light theme.
TEST_F(MenuViewTest, TheChosenSegmentsSitOnTheirThumbsFromTheFirstFrame)
{
    auth->store({Account::localCalendarsLabel, "", std::nullopt, CalendarProvider::Apple, std::nullopt}, "", std::nullopt);
    for (const char* id : {"paper", "midnight"}) {
        SCOPED_TRACE(id);
        MenuSettingsView page;
        page.auth = auth.get();
        page.scheduler = scheduler.get();
        page.theme = OverlayTheme::named(id);
        Color ground = luminance(page.theme.text) < 0.5 ? Color::hex(0xECEFF4) : Color::hex(0x1B2033);
        ViewHost host([page, ground] { return page.body().background(Rectangle(ground)); }, {420, 1400});
        host.update();
        // Taken after a single update, with no time passed and no second build, so a thumb that
        // appears only in a later frame isn't in this picture.
        QImage first = host.renderImage().qt();
        int found = 0;
        // A std::function, because the lambda has to call itself to go down into the children.
        std::function<void(const std::vector<AccessibilityElement>&)> visit = [&](const auto& elements) {
            for (const auto& e : elements) {
                if (e.role == AccessibilityRole::Button && (e.label == "1 min" || e.label == "All displays")) {
                    ++found;
                    // Inside the thumb, left of the label.
                    QColor c = first.pixelColor(int(e.frame.x + 10), int(e.frame.y + e.frame.height / 2));
                    Color accent = page.theme.accent;
                    // Adds up the differences of the three channels, each from 0 to 1. A pixel off
                    // by 2 of 255 in all three gives about 0.024 and passes; the bare track has to
                    // differ by more than 0.1 for this to tell them apart.
                    EXPECT_LT(std::abs(c.redF() - accent.red) + std::abs(c.greenF() - accent.green) +
                                  std::abs(c.blueF() - accent.blue),
                              0.1)
                        << e.label << " has no thumb under it";
                }
                visit(e.children);
            }
        };
        visit(host.accessibilityTree());
        // Without the count, a changed label or role would leave nothing to compare and the test
        // would pass unnoticed.
        EXPECT_EQ(found, 2);
        if (std::string(id) == "paper")
            host.writePng(out("settings-first-frame-paper"), 1);
    }
}

TEST_F(MenuViewTest, ASwipeRebuildsNothingButASettingTheRootReadsDoes)
{
    Settings::standard().set("theme", std::string("midnight"));
    auto nav = std::make_shared<MenuNavigation>(false, false, false);
    MenuOverlayView view = menu(OverlayTheme::named("midnight"), nav);
    FakeWindowBackend backend;
    WindowOptions o;
    o.frame = {0, 0, 1440, 900};
    Window window(backend, o, FrameClock::Mode::Manual);
    ViewHost host([view] { return view.body(); }, {1440, 900});
    host.attach(window);
    window.show();
    // A step of 16,667 microseconds is about a sixtieth of a second, so 30 frames are half a
    // second and 60 a whole one. The host is updated only when it asks for it, so the builds
    // counted are those the menu caused.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            loop.advance(16667us);
            loop.runUntilIdle();
            if (host.needsUpdate())
                host.update();
            window.clock().pump(mediaTime(), true);
        }
    };
    host.update();
    frames(30);
    // Read after half a second of frames, so that what follows from opening the menu isn't counted
    // against the swipes.
    auto built = host.counters().nodesBuilt;
    // Open the widgets page with one swipe, close it with another.
    for (double way : {0.08, -0.08}) {
        nav->pager().grab(MenuPager::Axis::Widgets);
        // The values passed grow from 0.08 to 0.8 on the first swipe and from -0.08 to -0.8 on the
        // second. A frame after each one gives a rebuild in the middle of a swipe the chance to
        // show in the count.
        for (int i = 1; i <= 10; ++i) {
            nav->pager().drag(way * i);
            frames(1);
        }
        nav->pager().release(0, false);
        frames(60);
        EXPECT_EQ(nav->showingWidgets(), way > 0);
    }
    EXPECT_TRUE(Settings::standard().date("menuLastSwipe")) << "the swipes were seen";
    // Sets the flag directly as well, since the page can open without a swipe and that must not
    // rebuild the root either.
    nav->setShowingWidgets(true);
    frames(60);
    EXPECT_EQ(host.counters().nodesBuilt, built) << "swipes and flag changes rebuilt the root";
    // The counterpart to the check above: a counter that stood still for good would satisfy the
    // equality, so one change has to move it.
    Settings::standard().set("doubleOption", false);
    frames(1);
    EXPECT_GT(host.counters().nodesBuilt, built) << "the root follows the settings it is built from";
}

// The pause menu's rows with and without a coming meeting, where each pauses until, and the format
// of a pause's end.
TEST_F(MenuViewTest, PauseItemsAndTheirEnds)
{
    int changes = 0;
    scheduler->onChange = [&] { ++changes; };
    CalendarInfo work{"work", "", "Work", true, true, "#3A7BFF"};
    Meeting review;
    review.id = review.title = "Design review";
    // With now at 10:00, the meeting runs from 10:30 to 11:15, so a pause until it ends has to
    // stop at 11:15.
    review.start = loop.now() + 30min;
    review.end = review.start + 45min;
    review.calendarID = work.id();
    review.calendarName = work.name;
    review.triggersOverlay = true;
    auto midnight = [](int y, int mo, int d) {
        std::tm t{};
        t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&t));
    };
    SystemTime now = loop.now(); // Monday 5 January 2026, 10:00 in Berlin
    struct Row {
        std::string title;
        std::optional<SystemTime> until; // none: a header
    };
    struct Case {
        std::vector<Meeting> meetings;
        std::vector<Row> rows;
    } cases[] = {
        {{}, {{"Pause Ovra", {}}, {"For 1 hour", now + 1h}, {"Until tomorrow", midnight(2026, 1, 6)}}},
        {{review},
         {{"Pause Ovra", {}}, {"For 1 hour", now + 1h}, {"Until Design review ends", review.end},
          {"Until tomorrow", midnight(2026, 1, 6)}}},
    };
    for (const Case& c : cases) {
        scheduler->loadSample({work}, c.meetings);
        auto items = MenuSettingsView::pauseItems(scheduler.get());
        // An ASSERT, because the loop below uses the same index for both lists.
        ASSERT_EQ(items.size(), c.rows.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const PopupRow& row = items[i].row;
            EXPECT_EQ(row.title, c.rows[i].title);
            if (!c.rows[i].until) {
                EXPECT_EQ(row.kind, PopupRow::Kind::Header);
                continue;
            }
            // Each row starts from no pause, so its end can't be left over from the row before.
            // Clearing may itself call onChange, so the count is read only afterwards.
            scheduler->setPausedUntil(std::nullopt);
            int before = changes;
            ASSERT_TRUE(row.action);
            row.action();
            EXPECT_EQ(scheduler->pausedUntil(), c.rows[i].until) << row.title;
            EXPECT_EQ(changes, before + 1) << row.title << " tells the listeners";
        }
    }
    // The callback refers to a local variable, and the scheduler lives on until TearDown.
    scheduler->onChange = nullptr;
    // Today's end shows the time only, another day's the weekday too.
    auto plain = [](std::string s) {
        // Time formats may put a narrow or a plain no-break space before AM and PM. Both take
        // several bytes in UTF-8, so the whole sequence is replaced and not a single char. The
        // search starts over after each replacement and ends because a plain space never matches.
        for (std::string nbsp : {"\u202f", "\u00a0"})
            for (size_t at; (at = s.find(nbsp)) != std::string::npos;)
                s.replace(at, nbsp.size(), " ");
        return s;
    };
    // 10:00 plus 5 h 45 min is 15:45 on the same day, so no weekday is shown. Nine hours after the
    // coming midnight is Tuesday, so it is.
    EXPECT_EQ(plain(pauseFormat(now + 5h + 45min)), "3:45 PM");
    EXPECT_EQ(plain(pauseFormat(midnight(2026, 1, 6) + 9h)), "Tue 9:00 AM");
}

// A theme chosen while the menu is open draws its background over the window's and fades it out
// again when the choice comes back to the menu's own theme.
TEST_F(MenuViewTest, APickedThemeBringsItsBackgroundAndTakesItAway)
{
    Settings::standard().set("theme", std::string("midnight"));
    auto nav = std::make_shared<MenuNavigation>(false, false, false);
    MenuOverlayView view = menu(OverlayTheme::named("midnight"), nav);
    FakeWindowBackend backend;
    WindowOptions o;
    o.frame = {0, 0, 1440, 900};
    Window window(backend, o, FrameClock::Mode::Manual);
    Color ground = Color::rgb(1, 0, 0); // stands for the window's own background
    ViewHost host([view, ground] { return ZStack({Rectangle(ground), view.body()}); }, {1440, 900});
    host.attach(window);
    window.show();
    // Runs one second of frames, enough here for a fade to finish, then draws the layer tree and
    // returns one pixel, so the three states can be compared at the same spot.
    auto settle = [&] {
        for (int i = 0; i < 60; ++i) {
            loop.advance(16667us);
            loop.runUntilIdle();
            if (host.needsUpdate())
                host.update();
            window.clock().pump(mediaTime(), true);
        }
        // An empty spot of the page, away from the clock, the agenda and the compass.
        return Compositor::renderTree(window.root(), {1440, 900}, 1, mediaTime()).pixel(60, 450);
    };
    host.update();
    Color before = settle();
    EXPECT_GT(before.red, 0.9) << "the menu's own theme draws no background of its own";
    Settings::standard().set("theme", std::string("daylight"));
    Color picked = settle();
    // Green and blue are what tell: the red ground has none of either, so they can only come from
    // a background drawn over it.
    EXPECT_GT(picked.green, 0.5) << "daylight's light background covers the red";
    EXPECT_GT(picked.blue, 0.5);
    Settings::standard().set("theme", std::string("midnight"));
    Color after = settle();
    EXPECT_GT(after.red, 0.9);
    // Red alone would prove little, since a light background can be high in red too. Green has to
    // drop as well before the window's ground is known to show again.
    EXPECT_LT(after.green, 0.1) << "the picked background faded away";
}

// The calendar tab holds the calendar page and Home the agenda, both over the menu's scheduler.
bool anyText(const Layer& layer, const std::string& text)
{
    // Matches the whole text, not a part of it. Any other kind of layer makes the cast null, and
    // the search goes on depth first through its sublayers until the first hit.
    if (auto* t = dynamic_cast<const TextLayer*>(&layer); t && t->text() == text)
        return true;
    for (const auto& s : layer.sublayers())
        if (anyText(*s, text))
            return true;
    return false;
}

// The compass's swipe reminder speaks of three fingers only while a touchpad gesture source feeds
// the menu, whatever the keyboard's access.
TEST_F(MenuViewTest, TheSwipeReminderNamesThreeFingersOnlyWithALiveGestureSource)
{
    const std::string three = "Swipe with three fingers in any direction";
    const std::string two = "Swipe sideways with two fingers to switch page";
    // All four combinations of the two flags. The expected text follows swipes alone, so the pairs
    // that differ only in keys have to give the same result.
    struct Case {
        bool keys, swipes;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (auto c : cases) {
        MenuOverlayView view = menu(OverlayTheme::named("midnight"), std::make_shared<MenuNavigation>(false, false, false));
        view.hasAccess = [c] { return c.keys; };
        view.swipesLive = [c] { return c.swipes; };
        FakeWindowBackend backend;
        WindowOptions o;
        o.frame = {0, 0, 1440, 900};
        Window window(backend, o, FrameClock::Mode::Manual);
        ViewHost host([view] { return view.body(); }, Size{1440, 900});
        host.attach(window);
        window.show();
        host.update();
        const Layer& tree = *window.root();
        // Each case asks for one text and for the absence of the other, so a compass that shows
        // both, or neither, fails.
        EXPECT_EQ(anyText(tree, three), c.swipes) << c.keys << c.swipes;
        EXPECT_EQ(anyText(tree, two), !c.swipes) << c.keys << c.swipes;
    }
}

TEST_F(MenuViewTest, TheCalendarTabAndTheAgendaShowTheMeetings)
{
    auth->store({"ana@example.com", "1//token", std::nullopt, std::nullopt, std::nullopt}, "access", std::nullopt);
    CalendarInfo work{"work", "ana@example.com", "Work", true, true, "#3A7BFF"};
    auto at = [&](std::string title, Duration from, Duration length) {
        Meeting m;
        // The id is copied from the title before the next line moves the title away; the other way
        // round it could be empty.
        m.id = title;
        m.title = std::move(title);
        m.start = loop.now() + from;
        m.end = m.start + length;
        m.calendarID = work.id();
        m.calendarGoogleID = work.googleID;
        m.accountID = work.accountID;
        m.calendarName = work.name;
        m.calendarColor = work.color;
        m.triggersOverlay = true;
        return m;
    };
    Meeting design = at("Design review", 25min, 1h);
    design.joinURL = "https://meet.google.com/abc-defg-hij";
    // From a now of 10:00, this gives a meeting that is over (9:30 to 9:45), the next one at 10:25
    // with a join link, two more today at 12:30 and 15:00, and one tomorrow.
    scheduler->loadSample({work}, {at("Standup", -30min, 15min), design, at("Lunch with Sam", 150min, 1h),
                                   at("Planning", 5h, 45min), at("Interview", 24h, 1h)});
    Settings::standard().set("calendarView", std::string("week"));
    for (const OverlayTheme& theme : {OverlayTheme::named("daylight"), OverlayTheme::named("midnight")}) {
        // Stays zero if the callback finds no morph and returns early, so the height check below
        // then fails too.
        Size agenda{};
        render("home-agenda-" + theme.id, theme, {1440, 900}, {}, [&](MenuNavigation& nav) {
            ASSERT_TRUE(nav.pager().morph());
            Rect r = nav.pager().morph()->agenda;
            agenda = {r.width, r.height};
        });
        EXPECT_GT(agenda.height, 120) << "the agenda's natural size: the next meeting and those after it";
        EXPECT_NE(agenda, (Size{560, 260})) << "measured, not the first guess";
        render("calendar-week-" + theme.id, theme, {1440, 900}, [](MenuNavigation& nav) { nav.jump(true); },
               [&](MenuNavigation& nav) {
                   EXPECT_TRUE(nav.calendarScrolls) << "the week strip scrolls sideways";
                   ASSERT_TRUE(scheduler->browseRange()) << "the shown page browses its window";
                   // The browsed window has to include now and reach more than 27 days ahead, well
                   // past the week on show.
                   EXPECT_LE(scheduler->browseRange()->start, loop.now());
                   EXPECT_GT(scheduler->browseRange()->end, loop.now() + 24h * 27);
               });
        // The view and the host went when render returned, so this drops the reference that kept
        // the navigation alive. The range it browsed has to end with it.
        lastNav.reset();
        EXPECT_FALSE(scheduler->browseRange()) << "a menu that is gone browses nothing";
    }
    Settings::standard().set("calendarView", std::string("month"));
    render("calendar-month-daylight", OverlayTheme::named("daylight"), {1440, 900}, [](MenuNavigation& nav) { nav.jump(true); },
           [&](MenuNavigation& nav) { EXPECT_FALSE(nav.calendarScrolls) << "the month grid doesn't"; });
}

// The user's boards on the Home backdrop (clear of the clock and agenda, without Home's own clock
// and list) and on the Widgets page, as stored, at two page sizes.
TEST_F(MenuViewTest, StoredBoardsOnHomeAndWidgets)
{
    WidgetData::shared().useSamples();
    // Unlike the sized widgets of the editor test, these set no width or height and keep what
    // WidgetSpot gives them.
    auto at = [](WidgetKind kind, std::optional<std::string> look, double x, double y, std::string align = "leading") {
        WidgetSpot s(kind, std::move(look), x, y);
        s.align = std::move(align);
        return s;
    };
    MyWidgets::Stored stored;
    // Six widgets are stored, but Home has a clock and a list of its own, so the Time and the
    // Meetings widget are expected to be left out. That gives the four areas counted below.
    stored.boards["home"] = {at(WidgetKind::Time, std::nullopt, 0.05, 0.06), at(WidgetKind::Weather, std::nullopt, 0.03, 0.06),
                             at(WidgetKind::Day, "free", 0.03, 0.30), at(WidgetKind::Breathe, std::nullopt, 0.97, 0.06, "trailing"),
                             at(WidgetKind::Music, "compact", 0.97, 0.30, "trailing"),
                             at(WidgetKind::Meetings, "list", 0.5, 0.5, "center")};
    stored.boards["widgets"] = {at(WidgetKind::Meetings, "list", 0.06, 0.08), at(WidgetKind::Day, "focus", 0.30, 0.08),
                                at(WidgetKind::Weather, std::nullopt, 0.55, 0.08), at(WidgetKind::Day, "free", 0.06, 0.40),
                                at(WidgetKind::Breathe, std::nullopt, 0.30, 0.40), at(WidgetKind::Music, "compact", 0.55, 0.40),
                                // Two on one place: the second moves to a free one.
                                at(WidgetKind::Weather, std::nullopt, 0.55, 0.08)};
    MyWidgets::shared().save(stored);
    for (Size size : {Size{1440, 900}, Size{1920, 1080}}) {
        std::string suffix = std::to_string(int(size.width));
        for (const OverlayTheme& theme : {OverlayTheme::named("midnight"), OverlayTheme::named("daylight")}) {
            render("home-widgets-" + theme.id + "-" + suffix, theme, size);
            // Four widgets drawn on Home report where they are; the clock and the list are Home's own.
            auto& rects = lastNav->pager().widgetAreas.rects;
            EXPECT_EQ(rects.size(), 4u) << suffix;
            // The block is computed for each page size, so the check follows the clock and the
            // agenda instead of relying on fixed numbers.
            Rect block = MenuSceneBackdrop::middle(size);
            for (const auto& [position, r] : rects)
                EXPECT_TRUE(r.intersected(block).isEmpty()) << "widget " << position << " keeps clear of the home block";
            render("widgets-page-" + theme.id + "-" + suffix, theme, size,
                   [](MenuNavigation& nav) { nav.setShowingWidgets(true); });
        }
    }
    MyWidgets::shared().save({});
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

// Collects labels depth first, a parent before its children, so their positions in the list follow
// the tree's order; the slot test compares those positions. An element without a label is skipped,
// but its children are still visited.
void labelsOf(const std::vector<AccessibilityElement>& elements, std::vector<std::string>& out)
{
    for (const auto& e : elements) {
        if (!e.label.empty())
            out.push_back(e.label);
        labelsOf(e.children, out);
    }
}

// The sections other folders bring stand in the page's order, each after a hairline; an empty slot
// shows nothing.
TEST_F(MenuViewTest, TheSettingsSlotsStandInThePagesOrder)
{
    auth->store({"ana@example.com", "1//token", std::nullopt, std::nullopt, std::nullopt}, "access", std::nullopt);
    // Builds a new page and host on each call, so the slots are read as they are at that moment.
    // The second update takes in what the first one left on the loop before the labels are
    // collected.
    auto page = [&] {
        MenuSettingsView view;
        view.auth = auth.get();
        view.scheduler = scheduler.get();
        view.theme = OverlayTheme::named("midnight");
        ViewHost host([view] { return view.body().frame(400, std::nullopt); }, {400, 3000});
        host.update();
        loop.runUntilIdle();
        host.update();
        std::vector<std::string> labels;
        labelsOf(host.accessibilityTree(), labels);
        return labels;
    };
    const std::vector<std::string> sections{"Theme rules here", "Account here", "Connector here", "Privacy here", "Updates here"};
    // The page without slots is the baseline: the five texts must not be there yet, so finding
    // them later shows that they came from the slots.
    std::vector<std::string> empty = page();
    for (const std::string& s : sections)
        EXPECT_EQ(std::count(empty.begin(), empty.end(), s), 0) << s;

    MenuSlots& installed = MenuSlots::shared();
    // Returns a closure that holds its own copy of the text. The theme rules slot also receives
    // the calendars, so it needs a lambda of its own.
    auto text = [](std::string s) { return [s](const OverlayTheme&) { return Text(s); }; };
    installed.themeRules = [](const OverlayTheme&, const std::vector<CalendarInfo>&) { return Text("Theme rules here"); };
    installed.account = text("Account here");
    installed.connector = text("Connector here");
    installed.privacy = text("Privacy here");
    installed.updates = text("Updates here");
    std::vector<std::string> filled = page();
    // The labels are already copied out, so the shared slots are emptied before the first check on
    // the filled page.
    installed = {};
    auto at = [&](const std::string& label) {
        // A label that isn't found is reported, and its position is then the length of the list,
        // so it counts as coming last.
        auto it = std::find(filled.begin(), filled.end(), label);
        EXPECT_NE(it, filled.end()) << label;
        return it - filled.begin();
    };
    // Neighbouring pairs fix the whole order: theme rules between the meeting settings and the
    // calendars, then account, connector, privacy and updates.
    EXPECT_LT(at("When a meeting starts"), at("Theme rules here"));
    EXPECT_LT(at("Theme rules here"), at("Calendars"));
    EXPECT_LT(at("Calendars"), at("Account here"));
    EXPECT_LT(at("Account here"), at("Connector here"));
    EXPECT_LT(at("Connector here"), at("Privacy here"));
    EXPECT_LT(at("Privacy here"), at("Updates here"));
}

} // namespace
} // namespace ovra
