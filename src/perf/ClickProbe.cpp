/*
 * Runs a command-line probe that puts up a real overlay, sends it synthetic clicks and prints
 * which part of the view tree takes each point. run picks the variant; widget fit and theme swap
 * go to their own code, while the others build a Session and enter probeOverlay. That shows a menu
 * or a meeting, schedules probeStep and blocks in the main loop until Session::exit quits it.
 * Points computed here have y up and are converted to y down just before a hit test or an event,
 * so both forms occur side by side.
 */
#include "perf/ClickProbe.h"

#include "menu/MenuNavigation.h"
#include "menu/MenuOverlayView.h"
#include "menu/MenuPager.h"
#include "overlay/EntranceHost.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayWindow.h"
#include "perf/MenuProbes.h"
#include "perf/PerfScene.h"
#include "perf/ThemeSwap.h"
#include "perf/WidgetFit.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "themes/Scene.h"
#include "ui/Layer.h"
#include "ui/Window.h"
#include "ui/views/Leaves.h"
#include "ui/views/ViewHost.h"

#include <charconv>
#include <chrono>
#include <cmath>

namespace ovra::ClickProbe {

namespace {

// These delays, in seconds, give the overlay time to settle before the first grid and after the
// click.
constexpr double probeAfter = 3.0;
constexpr double secondGridAfter = 1.5;
constexpr double meetingStartsIn = 90;
// Offsets in points from the widget's top-left corner, to the right and down.
constexpr double browseRight = 300, browseDown = 35;
// With the column values below, this makes 9 rows of 7 points for each widget.
constexpr int gridTop = 10, gridBottom = 330, gridRowStep = 40;
constexpr int gridLeft = 10, gridRight = 310, gridColumnStep = 50;
constexpr double probeAlpha = 0.01;
constexpr int leftButton = 1;
constexpr std::size_t labelLength = 15, superLength = 30;

std::string cut(std::string_view text, std::size_t length)
{
    return std::string(text.substr(0, length));
}

std::string yesNo(bool b)
{
    return b ? "true" : "false";
}

// The page role whose container holds `layer` or a layer above it, innermost first.
std::optional<MenuPager::Role> pageOf(const Layer* layer, const MenuNavigation* nav)
{
    if (!nav)
        return std::nullopt;
    const MenuPager& pager = *nav->sharedPager();
    // Climbs from the layer outward, so the nearest page container wins when containers are
    // nested.
    for (const Layer* l = layer; l; l = l->superlayer())
        for (int r = 0; r < MenuPager::roleCount; ++r)
            if (auto attached = pager.attached(MenuPager::Role(r)); attached && attached.get() == l)
                return MenuPager::Role(r);
    return std::nullopt;
}

std::optional<MenuPager::Role> pageHosted(const LayerRef& hosted, const MenuNavigation* nav)
{
    if (!hosted || !nav)
        return std::nullopt;
    const MenuPager& pager = *nav->sharedPager();
    // Compares the hosted layer itself with each container and, unlike pageOf, doesn't look at the
    // layers above it.
    for (int r = 0; r < MenuPager::roleCount; ++r)
        if (pager.attached(MenuPager::Role(r)) == hosted)
            return MenuPager::Role(r);
    return std::nullopt;
}

bool inEntrance(const Layer* layer)
{
    for (const Layer* l = layer; l; l = l->superlayer())
        if (l->name() == entranceLayerName)
            return true;
    return false;
}

void probeStep(Session& s, const Choice& choice, const std::string& themeID, const OverlayTheme& theme);

} // namespace

Choice choose(const std::vector<std::string>& arguments)
{
    Choice c;
    // The first word decides: "menu" may be followed by a theme, "themeswap" passes the remaining
    // words on, and an unknown word is itself taken as the theme.
    std::string first = arguments.empty() ? "" : arguments.front();
    if (first == "widgetfit") {
        c.variant = Choice::Variant::WidgetFit;
    } else if (first == "themeswap") {
        c.variant = Choice::Variant::ThemeSwap;
        c.rest.assign(arguments.begin() + 1, arguments.end());
    } else if (first == "menu") {
        c.variant = Choice::Variant::Menu;
        if (arguments.size() > 1)
            c.themeID = arguments[1];
    } else if (!arguments.empty()) {
        c.themeID = first;
    }
    return c;
}

std::string defaultThemeID()
{
    return Settings::standard().string("theme", "midnight");
}

Meeting probeMeeting(SystemTime now)
{
    Meeting m;
    m.id = "probe";
    m.title = "Weekly design review";
    // The start is 90 s away, so both grids, at about 3 and 4.5 s, are taken before the last
    // minute, when the glow and the pulse set in.
    m.start = now + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(meetingStartsIn));
    m.end = m.start + std::chrono::seconds(1800);
    m.joinURL = "https://meet.google.com/abc-defg-hij";
    m.attendeeCount = 6;
    m.calendarName = "Work";
    m.triggersOverlay = true;
    m.isOrganizer = true;
    return m;
}

MyWidgets::Stored probeBoards()
{
    // Both screens get the same single widget at a fixed spot, so the probe doesn't depend on the
    // user's own boards.
    MyWidgets::Stored record;
    for (WidgetScreen screen : {WidgetScreen::Widgets, WidgetScreen::Home})
        record.boards[std::string(rawValue(screen))] = {WidgetSpot(WidgetKind::Bluetooth, 0.06, 0.12)};
    return record;
}

std::string number(double value)
{
    char buffer[64];
    // Without a format, to_chars writes the shortest text that reads back as the same value,
    // independent of the locale.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return "nan";
    std::string out(buffer, end);
    // Whole numbers get a decimal part, so 90 prints as "90.0"; infinities and exponent forms stay
    // as they are.
    if (std::isfinite(value) && out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::string text(Point p)
{
    return "(" + number(p.x) + ", " + number(p.y) + ")";
}

std::string text(Rect r)
{
    return "(" + number(r.x) + ", " + number(r.y) + ", " + number(r.width) + ", " + number(r.height) + ")";
}

Point widgetPoint(double x, double y, Size content, double dx, double dy)
{
    // The widget's place is a fraction measured from the top, the result has y up. In 1000 × 800,
    // the spot (0.1, 0.25) with offsets 10 and 10 gives (110, 590).
    return {content.width * x + dx, content.height - (content.height * y + dy)};
}

std::string roleName(int role)
{
    // The index is the role's number, so the order here has to follow MenuPager::Role.
    static const char* const names[MenuPager::roleCount] = {
        "home",   "appearance", "settings", "widgets", "customizePanel", "clock",  "compactClock", "agenda",
        "card",   "backdrop",   "gear",     "catcher", "marker",         "customize", "editor"};
    return role >= 0 && role < MenuPager::roleCount ? names[role] : "?";
}

bool hiddenFrom(const Layer* layer)
{
    // A layer counts as hidden if it or a layer above it is hidden.
    for (const Layer* l = layer; l; l = l->superlayer())
        if (l->isHidden())
            return true;
    return false;
}

Session::Session(const Services& services) : services_(services)
{
    OverlayController::Services overlay;
    overlay.backend = services.backend;
    overlay.hooks = services.hooks;
    overlay.providers = services.providers;
    overlay_ = std::make_unique<OverlayController>(overlay);
}

Session::~Session() = default;

void Session::print(const std::string& line) const
{
    std::fputs(line.c_str(), services_.out);
    std::fputc('\n', services_.out);
    // Flushed after each line, so the output so far survives if the process ends abruptly.
    std::fflush(services_.out);
}

void Session::after(double seconds, std::function<void()> step)
{
    steps_.push_back(MainLoop::main().after(std::chrono::duration_cast<Duration>(Seconds(seconds)), std::move(step)));
}

void Session::exit(int status)
{
    // The first status stands; a later call neither replaces it nor quits the loop again.
    if (status_)
        return;
    status_ = status;
    MainLoop::main().quit(status);
}

OverlayWindow* Session::window() const
{
    for (const auto& w : overlay_->windows())
        if (w && w->isVisible())
            return w.get();
    return nullptr;
}

void Session::fadeWindows()
{
    // Nearly transparent rather than hidden, because window() only finds a visible window.
    for (OverlayWindow* w : OverlayWindow::all())
        w->setAlpha(probeAlpha);
}

void Session::send(OverlayWindow& window, WindowEvent::Type type, Point yUp)
{
    // The button mask changes before the event is delivered, so a handler that reads it during the
    // event sees the new state. Button 1 is bit 0.
    if (type == WindowEvent::Type::PointerDown)
        pressed_ |= 1u << (leftButton - 1);
    if (type == WindowEvent::Type::PointerUp)
        pressed_ &= ~(1u << (leftButton - 1));
    window.window().deliver({.type = type, .position = PerfSuite::fromYUp(yUp, window.host().size()), .button = leftButton});
}

void Session::click(OverlayWindow& window, Point yUp)
{
    send(window, WindowEvent::Type::PointerDown, yUp);
    send(window, WindowEvent::Type::PointerUp, yUp);
}

void Session::showMenu(const OverlayTheme& theme)
{
    // The same navigation goes to the view and to the controller and stays in the session, which
    // lets the later steps match layers to menu pages.
    nav_ = std::make_shared<MenuNavigation>(false, false, false);
    MenuOverlayView view;
    view.scheduler = services_.scheduler;
    view.auth = services_.auth;
    view.hasAccess = services_.hasAccess;
    view.baseTheme = theme;
    view.nav = nav_;
    // Settings, preview and close are stubs, so a click that reaches one of these callbacks has no
    // effect on the menu.
    view.settings = [](const OverlayTheme&, std::function<void()>, std::function<void()>) { return EmptyView(); };
    view.onPreview = [] {};
    view.onClose = [] {};
    // The editor's release watch reads the synthetic button, not the real pointer's.
    view.pressedMouseButtons = [this] { return pressed_; };
    view.providers = services_.providers;
    overlay_->show(OverlayContent::menu(view.body()), theme, false, nav_);
}

void Session::showMeeting(const Meeting& meeting, const OverlayTheme& theme)
{
    overlay_->show(OverlayContent::meeting(meeting), theme, false);
}

std::vector<std::string> pageLines(OverlayWindow& window, const MenuNavigation* nav)
{
    std::vector<std::string> lines;
    // The walk enters hosted trees as well, so pages nested inside another host are listed too.
    window.host().walk(
        [&](const ViewHost::NodeInfo& n) {
            auto role = pageHosted(n.hosted, nav);
            if (!role)
                return;
            bool hidden = hiddenFrom(n.hosted.get());
            // The toolkit's coordinates are y-down, as flipped views are.
            lines.push_back("page " + roleName(int(*role)) + " frame " + text(n.frame) + " hidden " + yesNo(hidden) +
                            " flipped true super " + (n.parentKind ? cut(n.parentKind, superLength) : "-"));
        },
        ViewHost::Walk::IntoHostedTrees);
    return lines;
}

std::string hitLabel(OverlayWindow& window, Point at, const MenuNavigation* nav)
{
    ViewHost& host = window.host();
    Size size = host.size();
    // The right and bottom edges are outside: in a width of 1000, x = 1000 gives "nil". NaN fails
    // the test as well.
    if (!(at.x >= 0 && at.y >= 0 && at.x < size.width && at.y < size.height))
        return "nil";
    auto hit = host.hitInfo(at);
    // Nothing of the tree takes the point: the window's host does, as a hosting view would.
    if (!hit)
        return "RootHost";
    // A node that hosts a layer is named after that layer: a menu page first, then the entrance
    // container.
    if (hit->hosted) {
        if (auto role = pageHosted(hit->hosted, nav))
            return "Page." + roleName(int(*role));
        if (hit->layer && hit->layer->name() == entranceLayerName)
            return "CardContainer";
    }
    // The root of a hosted tree says nothing by its kind, so its name comes from the layers around
    // it. Without a parent it is the window's own root.
    if (hit->hostRoot) {
        if (!hit->parentKind)
            return "RootHost";
        if (auto role = pageOf(hit->layer.get(), nav))
            return "Page." + roleName(int(*role));
        if (inEntrance(hit->layer.get()))
            return "CardHost";
    }
    return cut(hit->kind, labelLength);
}

std::vector<std::string> grid(const OverlayTheme& theme, OverlayWindow& window, const MenuNavigation* nav)
{
    std::vector<std::string> lines;
    // A theme without a scene has no widgets to probe, so the result is empty.
    if (!theme.scene)
        return lines;
    Size content = window.host().size();
    for (const WidgetSpot& w : theme.scene->only(SceneWhere::Overlay).widgets) {
        lines.push_back("widget " + std::string(rawValue(w.kind)) + " at (" + number(w.x) + ", " + number(w.y) + ")");
        for (int dy = gridTop; dy <= gridBottom; dy += gridRowStep) {
            std::string row = "  y+" + std::to_string(dy) + ":";
            for (int dx = gridLeft; dx <= gridRight; dx += gridColumnStep) {
                Point yUp = widgetPoint(w.x, w.y, content, dx, dy);
                // widgetPoint gives y up, but the hit test expects y down.
                row += " " + hitLabel(window, PerfSuite::fromYUp(yUp, content), nav);
            }
            lines.push_back(row);
        }
    }
    return lines;
}

namespace {

void printAll(const Session& s, const std::vector<std::string>& lines)
{
    for (const auto& line : lines)
        s.print(line);
}

void probeStep(Session& s, const Choice& choice, const std::string& themeID, const OverlayTheme& theme)
{
    OverlayWindow* window = s.window();
    // With nothing on screen the probe can't measure, so it ends with status 1.
    if (!window) {
        s.print("no overlay window");
        s.exit(1);
        return;
    }
    Size content = window->host().size();
    s.print("theme " + themeID + ", window " + std::to_string(int(content.width)) + "x" +
            std::to_string(int(content.height)) + ", root ViewHost");
    printAll(s, pageLines(*window, s.nav().get()));
    // The menu variant leaves here without an exit call; the session is handed over to probeRows.
    if (choice.variant == Choice::Variant::Menu && s.nav()) {
        MenuProbes::probeRows(s, *window, content);
        return;
    }
    printAll(s, grid(theme, *window, s.nav().get()));
    if (!theme.scene) {
        s.exit(0);
        return;
    }
    const WidgetSpot* music = nullptr;
    // Kept in a local because music points into its widgets after the loop.
    Scene overlay = theme.scene->only(SceneWhere::Overlay);
    // Takes the first music widget that isn't compact; without one there is nothing to click, and
    // the probe ends with status 0.
    for (const WidgetSpot& w : overlay.widgets)
        if (w.kind == WidgetKind::Music && w.look() != "compact") {
            music = &w;
            break;
        }
    if (!music) {
        s.exit(0);
        return;
    }
    Point browse = widgetPoint(music->x, music->y, content, browseRight, browseDown);
    s.print("clicking Browse at " + text(browse));
    s.click(*window, browse);
    // The window is looked up again because the click may have changed what is shown. The theme is
    // copied since this step runs after probeStep has returned, while the session lives until the
    // loop ends.
    s.after(secondGridAfter, [&s, theme] {
        if (OverlayWindow* w = s.window())
            printAll(s, grid(theme, *w, s.nav().get()));
        s.exit(0);
    });
}

} // namespace

int run(const std::vector<std::string>& arguments, const Services& services)
{
    Choice choice = choose(arguments);
    // These two variants return before a session, and with it an overlay controller, is created.
    if (choice.variant == Choice::Variant::WidgetFit)
        return WidgetFit::widgetFit(services.out) ? 0 : 1;
    if (choice.variant == Choice::Variant::ThemeSwap)
        return ThemeSwap::themeSwap(choice.rest, services);

    std::string themeID = choice.themeID.value_or(defaultThemeID());
    Session s(services);
    return probeOverlay(s, choice, themeID, OverlayTheme::named(themeID));
}

int probeOverlay(Session& s, const Choice& choice, const std::string& themeID, const OverlayTheme& theme)
{
    SystemTime start = OvraClock::now();
    if (choice.variant == Choice::Variant::Menu) {
        // The boards are saved before the menu is built, so that they are in place when it reads
        // them.
        MyWidgets::shared().save(probeBoards());
        s.showMenu(theme);
        s.print("(menu)");
    } else {
        s.showMeeting(probeMeeting(start), theme);
    }
    s.fadeWindows();
    // Queued before the loop starts, since run blocks. The session is captured by reference and
    // must outlive the loop; the other values are copied.
    s.after(probeAfter, [&s, choice, themeID, theme] { probeStep(s, choice, themeID, theme); });
    int status = MainLoop::main().run();
    // The status given to Session::exit takes precedence; the loop's own counts only if something
    // else ended it.
    return s.exitStatus().value_or(status);
}

} // namespace ovra::ClickProbe
