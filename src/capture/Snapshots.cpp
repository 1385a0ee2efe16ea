/*
 * Makes the whole set of capture pictures in one pass: menu-bar icons, menu pages, settings and
 * appearance pages, meeting overlays at fixed moments, click ripples and the theme cards. The
 * menus, overlays and ripples are taken from a window through renderInWindow(), while the theme
 * cards come from the image renderer. The steps share the standard settings and the clock
 * override, so RestoredSettings puts the changed keys back and ClockPin clears the override when a
 * step is over. A picture that can't be made or written is reported, and the run goes on.
 */
#include "capture/Snapshots.h"

#include "backgrounds/ClickRipplesLayer.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "calendar-views/CalendarMode.h"
#include "calendar/CalendarSource.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "capture/RestoredSettings.h"
#include "capture/SnapshotCapture.h"
#include "menu/LaunchAtLogin.h"
#include "menu/MenuNavigation.h"
#include "menu/MenuOverlayView.h"
#include "menu/MenuSettingsView.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/OverlayView.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "sample-data/SampleData.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePresets.h"
#include "ui/Canvas.h"
#include "ui/CanvasImage.h"
#include "ui/Image.h"
#include "ui/MenuBarIcon.h"
#include "ui/views/Leaves.h"
#include "ui/views/OverlayLiveness.h"
#include "ui/views/Stacks.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace ovra {

namespace {

using namespace std::chrono_literals;
using SnapshotCapture::renderInWindow;

constexpr Size screen{1440, 900};

struct MenuBarEntry {
    const char* stem;
    double size;
    Color background;
};
const MenuBarEntry menuBarEntries[] = {
    {"menubar-big", 288, Color::white()},
    {"menubar-light", 36, Color::white(0.93)},
    {"menubar-dark", 36, Color::white(0.12)},
};

const char* const menuThemes[] = {"aurora", "paper", "lofi"};
struct MenuPageEntry {
    const char* label;
    MenuPage page;
    const char* calendarMode;
};
const MenuPageEntry menuPages[] = {
    {"home", MenuPage::Home, "week"},
    {"week", MenuPage::Calendar, "week"},
    {"month", MenuPage::Calendar, "month"},
};
const char* const settingsThemes[] = {"aurora", "paper"};
const char* const urgencyThemes[] = {"aurora", "midnight", "paper"};
struct Moment {
    const char* label;
    double seconds; // from the meeting's start
};
const Moment urgencyMoments[] = {{"t-20m", -1200}, {"t-30", -30}, {"t-3", -3}, {"t+0.4", 0.4}};
const char* const rippleThemes[] = {"midnight", "aurora", "lofi", "terminal"};

constexpr double meetingLeadSeconds = 47;
constexpr Point ripplePoint{1000, 650};

// A negative number gives an earlier time: -40 is forty seconds before t. The cast cuts off what
// is finer than Duration can hold.
SystemTime offsetBy(SystemTime t, double seconds)
{
    return t + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

// Makes 32 hexadecimal digits, each drawn from the random device, so two ripples practically never
// share an id.
std::string randomId()
{
    std::random_device device;
    std::uniform_int_distribution<int> hex(0, 15);
    std::string id;
    for (int i = 0; i < 32; ++i)
        id += "0123456789abcdef"[hex(device)];
    return id;
}

// Draws the icon on a square 1.6 times its size, with 0.3 of the size free on each side. For a
// size of 36 the square is 57.6, rounded to 58 pixels, and the icon starts at 10.8.
void writeMenuBarIcon(const std::string& folder, const MenuBarEntry& entry)
{
    double s = entry.size;
    // The icon has to stand out: black on white and on the light grey of 0.93, white on the dark
    // 0.12. The light grey is recognised by its stem, so another light entry would need its own
    // case here.
    bool blackTint = entry.background == Color::white() || std::string(entry.stem) == "menubar-light";
    Image icon = MenuBarIcon::make(s, 1).tinted(blackTint ? Color::black() : Color::white());
    int side = int(std::lround(1.6 * s));
    Image canvas = drawnImage(side, side, 1, [&](Canvas& c) {
        c.fillRect({0, 0, 1.6 * s, 1.6 * s}, entry.background);
        c.drawImage(icon, {0.3 * s, 0.3 * s, s, s});
    });
    SnapshotCapture::saveQuietly(folder, std::string(entry.stem) + ".png", SnapshotCapture::png(canvas));
}

// What a menu capture's settings slot shows.
enum class SettingsSlot { Page, DismissablePage, Empty };

// What differs from one menu capture to the next. By default it is the home page with nothing
// open, so callers name just the fields they change. The scheduler isn't owned and must outlive
// the view.
struct MenuCapture {
    Scheduler* scheduler;
    OverlayTheme theme;
    bool showingAppearance = false, showingSettings = false, showingCustomize = false;
    SettingsSlot settings = SettingsSlot::Page;
    MenuPage page = MenuPage::Home;
};

// The menu as the application shows it over its overlay, with the keyboard readable and no
// touchpad gestures, so nothing depends on the machine's input devices.
View menuOverlay(const MenuCapture& capture, const std::shared_ptr<MenuNavigation>& nav)
{
    MenuOverlayView menu;
    menu.scheduler = capture.scheduler;
    menu.auth = &CalendarAuth::shared();
    menu.hasAccess = [] { return true; };
    menu.swipesLive = [] { return false; };
    menu.baseTheme = capture.theme;
    menu.nav = nav;
    menu.providers = &ThemeRendering::providers();
    menu.onPreview = [] {};
    menu.onClose = [] {};
    menu.page = capture.page;
    // The settings slots below can be called after this function has returned, so they capture
    // this pointer by value and not the capture struct, which belongs to the caller.
    Scheduler* scheduler = capture.scheduler;
    switch (capture.settings) {
    case SettingsSlot::Page:
        // The dismiss action that the menu offers is ignored here, and the page gets an empty one;
        // DismissablePage hands it on.
        menu.settings = [scheduler](const OverlayTheme& t, std::function<void()>, std::function<void()>) {
            return SnapshotCapture::menuSettingsPage(scheduler, t, {});
        };
        break;
    case SettingsSlot::DismissablePage:
        menu.settings = [scheduler](const OverlayTheme& t, std::function<void()>, std::function<void()> dismiss) {
            return SnapshotCapture::menuSettingsPage(scheduler, t, std::move(dismiss));
        };
        break;
    case SettingsSlot::Empty:
        menu.settings = [](const OverlayTheme&, std::function<void()>, std::function<void()>) { return EmptyView(); };
        break;
    }
    OverlayView overlay;
    overlay.content = OverlayContent::menu(menu.body());
    overlay.theme = capture.theme;
    overlay.options = OverlayOptions::current();
    overlay.live = false;
    overlay.animate = false;
    overlay.liveness = OverlayLiveness::always();
    overlay.providers = &ThemeRendering::providers();
    return overlay.body();
}

void captureMenu(const MenuCapture& capture, const std::string& folder, const std::string& name)
{
    // Each capture gets a navigation state of its own, so a page opened in one picture doesn't
    // carry over to the next.
    auto nav = std::make_shared<MenuNavigation>(capture.showingAppearance, capture.showingSettings, capture.showingCustomize);
    renderInWindow(menuOverlay(capture, nav), screen, folder, name);
}

// The window captures ask for animation, since their main loop runs for a while; the cards from
// the image renderer are drawn without it.
View meetingOverlay(const Meeting& meeting, const OverlayTheme& theme, const OverlayOptions& options, bool animate)
{
    ThemeRendering::Request request;
    request.meeting = meeting;
    request.theme = theme;
    request.options = options;
    request.animate = animate;
    return ThemeRendering::overlay(request);
}

// The clock pin of a step, cleared however the step ends.
struct ClockPin {
    // Goes back to no override and not to an earlier one, so a pin inside another would end both.
    ~ClockPin() { OvraClock::override.reset(); }
    void set(SystemTime t) { OvraClock::override = t; }
};

} // namespace

void Snapshots::render(const std::string& folder)
{
    // Read once. The meeting starts 47 s later, and the pins below are set from these two times,
    // so the pinned pictures don't depend on how long the earlier steps took.
    SystemTime began = OvraClock::now();
    Meeting meeting = SnapshotCapture::meeting("snapshot", "Weekly design review", offsetBy(began, meetingLeadSeconds));
    SnapshotCapture::createFolder(folder);
    for (const auto& entry : menuBarEntries)
        writeMenuBarIcon(folder, entry);

    // With no calendars behind it, the scheduler is filled from the sample data. The source is
    // declared first because it has to outlive the scheduler that was given it.
    NoCalendars source;
    Scheduler scheduler(source);
    scheduler.loadSample(SampleData::calendars(), SampleData::meetings(OvraClock::now()));

    {
        // The guard ends with this block, so the stored calendar mode is back before the settings
        // pages are captured.
        RestoredSettings calendarMode({calendarModeKey});
        for (const char* id : menuThemes) {
            OverlayTheme theme = OverlayTheme::named(id);
            for (const auto& p : menuPages) {
                // The mode reaches the menu through the settings, as MenuCapture has no field for
                // it, so it is set before the view is built. The home page sets it too: otherwise
                // the second theme's home page would start with the "month" left by the first.
                Settings::standard().set(calendarModeKey, std::string(p.calendarMode));
                captureMenu({.scheduler = &scheduler, .theme = theme, .page = p.page}, folder,
                            std::string("menu-") + id + "-" + p.label + ".png");
            }
        }
    }

    for (const char* id : settingsThemes)
        captureMenu({.scheduler = &scheduler, .theme = OverlayTheme::named(id), .showingSettings = true,
                     .settings = SettingsSlot::DismissablePage},
                    folder, std::string("menu-") + id + "-appearance-settings.png");

    // Has to come before ThemeLibrary::add() and the writes to "theme" below, because it keeps
    // what is stored at this moment.
    RestoredSettings themes({"customThemes", "theme"});
    // The flag opens the customize page. "dusk" is listed with both values and gives
    // menu-dusk-appearance.png and menu-dusk-appearance-customize.png.
    std::vector<std::pair<std::string, bool>> appearance = {{"aurora", false}, {"paper", false}, {"dusk", false}, {"dusk", true}};
    // The copy goes by the id that add() returns, which also ends up in its file name. If no
    // designed preset matches, the list stays at four entries.
    for (const auto& preset : ThemePresets::designed())
        if (preset.id == "molten")
            appearance.emplace_back(ThemeLibrary::add("My Molten", preset.style), true);
    for (const auto& [id, customize] : appearance) {
        // The stored theme is set to the one being drawn, so that the settings and the theme
        // passed to the menu agree.
        Settings::standard().set("theme", id);
        captureMenu({.scheduler = &scheduler, .theme = OverlayTheme::named(id), .showingAppearance = true,
                     .showingCustomize = customize, .settings = SettingsSlot::Empty},
                    folder, "menu-" + id + (customize ? "-appearance-customize.png" : "-appearance.png"));
    }

    {
        ClockPin pin;
        for (const char* id : urgencyThemes) {
            OverlayTheme theme = OverlayTheme::named(id);
            for (const auto& moment : urgencyMoments) {
                // Pinned before the view is built and kept while the window's loop runs, so the
                // overlay's clock stays at its moment: "t-20m" is 1200 s before the meeting and
                // "t+0.4" is 0.4 s into it.
                pin.set(offsetBy(meeting.start, moment.seconds));
                renderInWindow(meetingOverlay(meeting, theme, OverlayOptions::current(), true), screen, folder,
                               std::string("urgency-") + id + "-" + moment.label + ".png");
            }
        }
    }

    {
        ClockPin pin;
        for (const char* id : rippleThemes) {
            OverlayTheme theme = OverlayTheme::named(id);
            pin.set(offsetBy(meeting.start, -40));
            // The click lies 0.35 s before the pinned time (40.35 - 40), so the picture shows the
            // ripple under way. As the clock stands still, its age by that clock doesn't grow
            // while the window runs.
            ClickRipple ripple{randomId(), ripplePoint, offsetBy(meeting.start, -40.35)};
            View stack = ZStack({ThemeBackgroundView(theme, false, true), ClickRipplesLayer({ripple}, theme)});
            renderInWindow(stack, screen, folder, std::string("click-") + id + ".png");
        }
    }

    {
        // Every card at the run's start, 47 s before the meeting, however long the run took to get here.
        ClockPin pin;
        pin.set(began);
        // Written out in full, where the urgency captures take OverlayOptions::current(). From one
        // card to the next only ringCountdown changes.
        OverlayOptions options{.showAttendees = true, .showCalendar = true, .snoozeMinutes = 1, .leadMinutes = 1};
        for (const OverlayTheme& theme : OverlayTheme::all()) {
            // Checked before the id becomes part of a path. A theme that fails loses both its
            // pictures, and the loop goes on with the next.
            if (!SnapshotCapture::namesAFile(theme.id)) {
                SnapshotCapture::skipTheme(theme.id);
                continue;
            }
            // Gives two files for a theme: "paper" becomes paper.png and paper-ring.png.
            for (bool ring : {false, true}) {
                options.ringCountdown = ring;
                std::string name = theme.id + (ring ? "-ring.png" : ".png");
                std::optional<Image> image = SnapshotCapture::rendererImage(meetingOverlay(meeting, theme, options, false));
                if (!image) {
                    // With no bytes this writes no file and just reports the default reason, that
                    // no picture came out.
                    SnapshotCapture::save(folder, name, std::nullopt);
                    continue;
                }
                SnapshotCapture::save(folder, name, SnapshotCapture::png(*image), "its picture couldn't be encoded");
            }
        }
    }
    // Comes after the loop over OverlayTheme::all(), so the stored themes stay in place while the
    // cards are drawn. Called directly, a failure reaches the caller; left to the destructor, it
    // would only be logged.
    themes.restore();
}

} // namespace ovra
