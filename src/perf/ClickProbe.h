#pragma once

#include "calendar/Meeting.h"
#include "platform/Geometry.h"
#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/WindowBackend.h"
#include "ui/views/Forward.h"
#include "widgets/MyWidgets.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class CalendarAuth;
class Layer;
class MenuNavigation;
class OverlayController;
class OverlayWindow;
class Scheduler;
struct OverlayHooks;
struct OverlayProviders;

// `--clickprobe`: shows a test meeting or the overlay menu nearly invisibly, reports the page
// containers and hit-test grids of the window, and sends synthetic clicks, holds and drags to it;
// its first argument can also choose the widget-fit or the theme-swap check. Main thread.
namespace ClickProbe {

// What the probe runs on; the app passes the real ones.
struct Services {
    WindowBackend* backend = nullptr;
    OverlayHooks* hooks = nullptr;
    const OverlayProviders* providers = nullptr;
    Scheduler* scheduler = nullptr;  // never started
    CalendarAuth* auth = nullptr;
    // Whether the double Alt tap can read the keyboard; none: always.
    std::function<bool()> hasAccess;
    std::FILE* out = stdout;
};

// The argument table: the first argument alone picks the check; "menu" takes the theme id second,
// the meeting variant first; later arguments are ignored.
struct Choice {
    enum class Variant { WidgetFit, ThemeSwap, Menu, Meeting };
    Variant variant = Variant::Meeting;
    std::optional<std::string> themeID;  // none: the setting "theme", else "midnight"
    std::vector<std::string> rest;  // the theme-swap check's arguments
    bool operator==(const Choice&) const = default;
};
Choice choose(const std::vector<std::string>& arguments);
// The theme id without one given: the setting "theme", else "midnight".
std::string defaultThemeID();

// The meeting the meeting variant shows, 90 s after `now`.
Meeting probeMeeting(SystemTime now);
// Both widget boards hold one Bluetooth widget at (0.06, 0.12).
MyWidgets::Stored probeBoards();

// A double as the report writes it: the shortest text that reads back the same, whole ones with ".0".
std::string number(double value);
std::string text(Point p);
std::string text(Rect r);
// A y-up window point of a widget at page fractions (x, y), `dx` right and `dy` down from its anchor.
Point widgetPoint(double x, double y, Size content, double dx, double dy);

// A running probe: the overlay it showed, the menu's navigation state, the synthetic button and
// the exit. Every step after set-up is a `MainLoop::after` from the previous one.
class Session {
public:
    explicit Session(const Services& services);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const Services& services() const { return services_; }
    OverlayController& overlay() { return *overlay_; }
    // The probe menu's navigation state, once it is shown.
    const std::shared_ptr<MenuNavigation>& nav() const { return nav_; }
    // Pictures written by the theme-swap check.
    int shot = 0;

    void print(const std::string& line) const;
    void after(double seconds, std::function<void()> step);
    // Ends the loop with the status (what `run` returns).
    void exit(int status);
    std::optional<int> exitStatus() const { return status_; }

    // The first visible window of the overlay.
    OverlayWindow* window() const;
    // Every overlay window nearly invisible: still on screen and taking events.
    void fadeWindows();
    // A synthetic left-button event at a y-up point of the window, handed to it synchronously:
    // PointerDown, PointerUp or PointerMove (a drag while the button is down).
    void send(OverlayWindow& window, WindowEvent::Type type, Point yUp);
    void click(OverlayWindow& window, Point yUp);
    // The mouse buttons the synthetic events hold now (what the widget editor's release watch reads).
    unsigned pressedButtons() const { return pressed_; }

    // The probe menu in a theme: a fresh navigation state, shown as menu content, not interactive.
    void showMenu(const OverlayTheme& theme);
    void showMeeting(const Meeting& meeting, const OverlayTheme& theme);

private:
    const Services& services_;
    std::unique_ptr<OverlayController> overlay_;
    std::shared_ptr<MenuNavigation> nav_;
    unsigned pressed_ = 0;
    std::optional<int> status_;
    std::vector<Timer> steps_;
};

// One line per menu page container in the window's tree: role, frame, hidden, flipped, super.
std::vector<std::string> pageLines(OverlayWindow& window, const MenuNavigation* nav);
// The hit-test grid of every overlay widget of the theme's scene over the window's content.
std::vector<std::string> grid(const OverlayTheme& theme, OverlayWindow& window, const MenuNavigation* nav);
// How a grid cell names what the hit test found at a y-down window point.
std::string hitLabel(OverlayWindow& window, Point at, const MenuNavigation* nav);
// A page role's case name ("home", "customizePanel", …).
std::string roleName(int role);
// Whether the layer or one above it is hidden.
bool hiddenFrom(const Layer* layer);

// The meeting or menu variant from set-up to its exit, in a resolved theme (the report names
// `themeID`); the exit status.
int probeOverlay(Session& session, const Choice& choice, const std::string& themeID, const OverlayTheme& theme);

// The mode's entry; the exit status.
int run(const std::vector<std::string>& arguments, const Services& services);

} // namespace ClickProbe

} // namespace ovra
