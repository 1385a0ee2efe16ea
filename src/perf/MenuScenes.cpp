/*
 * Builds the performance scenes that exercise the overlay menu, each one a view factory plus
 * optional setUp, drive and tearDown callbacks. A scene's view comes from a MenuBuilder, which
 * wraps the menu in the overlay root for one theme and keeps the scheduler alive for it. The
 * popups scene adds a scripted timetable: its drive turns the scene time into a slot, a slot into
 * at most one action, and sends that action to the shared PopupCenter. State that has to last
 * between frames sits in a shared object captured by the scene's callbacks, and tearDown resets it
 * so the scene can play again. The calendar mode, by contrast, goes through the standard settings
 * and so carries over from one scene to the next.
 */
#include "perf/MenuScenes.h"

#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/PopupCenter.h"
#include "kit/PopupList.h"
#include "kit/PopupRow.h"
#include "menu/MenuNavigation.h"
#include "menu/MenuOverlayView.h"
#include "menu/MenuSettingsView.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "overlay/RevealDriver.h"
#include "platform/Settings.h"
#include "theme-rendering/ThemeRendering.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "themes/FontNames.h"
#include "themes/OverlayOptions.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/KeyPress.h"
#include "ui/views/Leaves.h"
#include "ui/Font.h"
#include "ui/views/Liveness.h"
#include "ui/views/Shapes.h"
#include "ui/views/View.h"
#include "ui/views/ViewAnchor.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

namespace ovra::PerfSuite {

namespace {

constexpr const char* dot = " \u00b7 ";
constexpr const char* calendarViewKey = "calendarView";
constexpr double slotSeconds = 0.08;
constexpr double cycleSeconds = 2;
// A two-second cycle has 25 slots of 0.08 s, numbered 0 to 24, so with a stride of 100 the numbers
// of two cycles can't meet: the second cycle starts at 100. Keep this above cycleSeconds /
// slotSeconds if either changes.
constexpr int slotsPerCycle = 100;  // slot numbers of one cycle stay below this
constexpr int keyS = 0x53;  // Qt::Key_S
constexpr Size anchorSize{120, 24};
constexpr double anchorFromRight = 220;

// Writes the shared settings and doesn't remember the earlier value, so a scene that needs a
// certain mode has to set it in its own setUp.
void setCalendarView(const char* mode)
{
    Settings::standard().set(calendarViewKey, std::string(mode));
}

// With `sweeps` false the scene gets no drive at all, and its time passes without scripted input.
PerfScene pageScene(const std::string& label, double seconds, bool animated, std::function<View()> view, bool sweeps)
{
    PerfScene s;
    s.name = label;
    s.seconds = seconds;
    s.animated = animated;
    s.view = std::move(view);
    if (sweeps)
        s.drive = [](double t, OverlayWindow& window) { sweep(t, window); };
    return s;
}

// Hands the key straight to the popup manager without going through a window's event queue, so the
// popup reacts within the same drive call. `text` carries the typed character for keys that
// produce one; arrows leave it empty.
void press(int key, std::string text = {})
{
    WindowEvent e{.type = WindowEvent::Type::KeyDown};
    e.key = key;
    e.text = std::move(text);
    PopupCenter::shared().handleKey(e, nullptr);
}

} // namespace

// The view keeps the raw scheduler pointer, also inside the settings callback, so the caller must
// hold the scheduler for as long as the view exists. menuBuilder does this by capturing the shared
// pointer.
View menuView(const OverlayTheme& theme, Scheduler* scheduler, MenuPage page, std::shared_ptr<MenuNavigation> nav)
{
    MenuOverlayView view;
    view.scheduler = scheduler;
    view.auth = &CalendarAuth::shared();
    view.baseTheme = theme;
    view.nav = nav ? std::move(nav) : std::make_shared<MenuNavigation>(false, false, false);
    // The settings page is built on demand with the theme passed in at that moment. Only the
    // dismiss callback is forwarded, so the page can still close itself; the other callback is
    // ignored.
    view.settings = [scheduler](const OverlayTheme& t, std::function<void()>, std::function<void()> dismiss) {
        MenuSettingsView settings;
        settings.auth = &CalendarAuth::shared();
        settings.scheduler = scheduler;
        settings.theme = t;
        // A coroutine that finishes at once: choosing a provider in a scene starts no sign-in.
        settings.onSignIn = [](CalendarProvider) -> Task<void> { co_return; };
        settings.onAppearance = [] {};
        settings.onDismiss = std::move(dismiss);
        return settings.body();
    };
    view.onPreview = [] {};
    view.onClose = [] {};
    view.page = page;
    view.providers = &ThemeRendering::providers();
    return view.body();
}

View overlayRoot(const OverlayTheme& theme, OverlayContent content, std::shared_ptr<RevealDriver> reveal)
{
    OverlayView root;
    root.content = std::move(content);
    root.theme = theme;
    root.options = OverlayOptions::current();
    root.live = true;
    root.animate = true;
    // The three actions do nothing, so a click that lands on a button can't join, snooze or
    // dismiss anything during a run.
    root.onJoin = root.onSnooze = root.onDismiss = [] {};
    root.reveal = std::move(reveal);
    root.liveness = OverlayLiveness::always();
    root.drawsBackground = true;
    root.showsWidgets = true;
    root.providers = &ThemeRendering::providers();
    return root.body();
}

MenuBuilder menuBuilder(const OverlayTheme& theme, std::shared_ptr<Scheduler> scheduler)
{
    // Captures the theme by value and the scheduler by shared pointer. Each scene holding a copy
    // of this builder thereby keeps alive the scheduler whose raw pointer menuView receives.
    return [theme, scheduler](MenuPage page, std::shared_ptr<MenuNavigation> nav) {
        return overlayRoot(theme, OverlayContent::menu(menuView(theme, scheduler.get(), page, std::move(nav))));
    };
}

OverlayTheme glassCopy(const OverlayTheme& theme)
{
    OverlayTheme glass = theme;
    glass.menuSurface = MenuSurface::Glass;
    // The key must differ from the source theme's, since the id stays the same in both. A theme
    // without a style key falls back to its id: "aurora" becomes "aurora·glass".
    glass.styleKey = (theme.styleKey.empty() ? theme.id : theme.styleKey) + "\u00b7glass";
    return glass;
}

std::vector<PerfScene> menuScenes(const OverlayTheme& theme, std::shared_ptr<Scheduler> scheduler)
{
    MenuBuilder menu = menuBuilder(theme, scheduler);
    bool moving = animatedByTheme(theme);
    // Captures by reference, so it may only be used during this call. The callbacks stored in the
    // scenes capture `menu` and `week` by value instead.
    auto name = [&](const char* label) { return label + std::string(dot) + theme.id; };
    auto week = [] { setCalendarView("week"); };
    using Axis = MenuPager::Axis;

    std::vector<PerfScene> out;
    out.push_back(pageScene(name("menu home"), 2.5, moving, [menu] { return menu(MenuPage::Home, nullptr); }, true));
    out.push_back(stripFling("day strip fling", 1, theme, menu, week));
    out.push_back(stripFling("day strip fling back", -1, theme, menu, week));
    PerfScene month = pageScene(name("month grid"), 2, moving, [menu] { return menu(MenuPage::Calendar, nullptr); }, true);
    month.setUp = [] { setCalendarView("month"); };
    // Puts the week mode back, so the month grid doesn't carry over into the scenes played after
    // it.
    month.tearDown = week;
    out.push_back(std::move(month));
    // Marked animated whatever the theme, unlike the home and month scenes, which follow
    // animatedByTheme. The first navigation flag opens the appearance page, as the third opens
    // customize further down.
    PerfScene appearance = pageScene(name("appearance"), 4, true, [menu] {
        return menu(MenuPage::Home, std::make_shared<MenuNavigation>(true, false, false));
    }, false);
    // Asks for the missing thumbnails in setUp, ahead of the drive, instead of leaving that to the
    // page on show.
    appearance.setUp = [] { ThemeThumbnails::renderMissing(ThemeRenderer::standard()); };
    out.push_back(std::move(appearance));
    out.push_back(swipeScene("open appearance", Axis::Appearance, theme, menu));
    out.push_back(swipeScene("open appearance cold", Axis::Appearance, theme, menu, true));
    out.push_back(swipeScene("swipe calendar", Axis::Calendar, theme, menu));
    out.push_back(appearanceToCalendarScene(theme, menu));
    out.push_back(swipeScene("swipe widgets", Axis::Widgets, theme, menu));
    out.push_back(swipeScene("swipe settings", Axis::Settings, theme, menu));
    out.push_back(swipeScene("swipe customize", Axis::Customize, theme, menu));
    out.push_back(pickThemesScene(theme, menu));
    out.push_back(pageScene(name("menu customize"), 4, true, [menu] {
        return menu(MenuPage::Home, std::make_shared<MenuNavigation>(false, false, true));
    }, true));
    out.push_back(popupsScene(theme, menu));
    // The glass variant needs a builder of its own, because a builder fixes its theme when it is
    // made. Reusing `menu` would show the plain surfaces under a glass name.
    OverlayTheme glass = glassCopy(theme);
    out.push_back(popupsScene(glass, menuBuilder(glass, scheduler)));
    return out;
}

// Walks the table in order and takes the first range whose end lies above w. The ends are
// exclusive and must stay ascending: 0.35 is past 0.30 but below 0.38, so it opens the fonts,
// while exactly 0.38 already means Down. Anything from 2.00 on does nothing.
PopupAction popupAction(double w)
{
    struct Range {
        double until;
        PopupAction action;
    };
    static constexpr std::array<Range, 11> table{{
        {0.30, PopupAction::Nothing}, {0.38, PopupAction::OpenFonts}, {1.00, PopupAction::Down},
        {1.08, PopupAction::TypeS},   {1.30, PopupAction::Up},        {1.38, PopupAction::Close},
        {1.40, PopupAction::Nothing}, {1.48, PopupAction::OpenMenu},  {1.80, PopupAction::Down},
        {1.88, PopupAction::Close},   {2.00, PopupAction::Nothing},
    }};
    for (const auto& r : table)
        if (w < r.until)
            return r.action;
    return PopupAction::Nothing;
}

// Splits t into whole cycles and the rest. For t = 2.35 that is one cycle and w = 0.35, hence slot
// 1 * 100 + 4 = 104 and the action OpenFonts. The action is read from w, not from the slot's
// start, so the first call within a slot decides it.
std::optional<PopupAction> popupStep(double t, int& step)
{
    double cycles = std::trunc(t / cycleSeconds);
    double w = t - cycleSeconds * cycles;
    int slot = int(cycles) * slotsPerCycle + int(w / slotSeconds);
    // Later frames of the same slot give nothing; otherwise a list would be opened or an arrow
    // pressed on every frame. Slots skipped by a long frame aren't made up for.
    if (slot == step)
        return std::nullopt;
    step = slot;
    return popupAction(w);
}

std::vector<PopupRow> fontRows()
{
    static constexpr std::array<std::pair<FontChoice, FontDesign>, 13> choices{{
        {FontChoice::Standard, FontDesign::Default},   {FontChoice::Rounded, FontDesign::Rounded},
        {FontChoice::Serif, FontDesign::Serif},        {FontChoice::Mono, FontDesign::Monospaced},
        {FontChoice::Instrument, FontDesign::Serif},   {FontChoice::Fraunces, FontDesign::Serif},
        {FontChoice::Grotesk, FontDesign::Default},    {FontChoice::Jetbrains, FontDesign::Monospaced},
        {FontChoice::Terminal, FontDesign::Monospaced}, {FontChoice::Outfit, FontDesign::Default},
        {FontChoice::Pingfang, FontDesign::Default},   {FontChoice::Hiragino, FontDesign::Default},
        {FontChoice::Mincho, FontDesign::Serif},
    }};
    std::vector<PopupRow> rows;
    // The choices are repeated to make a list of 26 rows, so names occur twice and can't serve to
    // identify a row.
    for (int copy = 0; copy < 2; ++copy)
        for (const auto& [choice, design] : choices) {
            PopupRow row = PopupRow::item(std::string(fontDisplayName(choice)), [] {});
            // Rows use the system font in a matching design, not the named font itself: the
            // Fraunces row, for example, is drawn in the system serif.
            row.font = Font::system(13, FontWeight::Regular, design);
            rows.push_back(std::move(row));
        }
    // Index 3 is Mono in the first copy; it must follow if the choices are reordered.
    rows[3].checked = true;
    return rows;
}

// The actions are empty, so even an activated Delete changes nothing.
std::vector<PopupRow> menuRows()
{
    PopupRow copy = PopupRow::item("Make a copy", [] {});
    copy.icon = "plus.square.on.square";
    PopupRow exportRow = PopupRow::item("Export\u2026", [] {});
    exportRow.icon = "square.and.arrow.up";
    PopupRow remove = PopupRow::item("Delete", [] {});
    remove.icon = "trash";
    remove.destructive = true;
    return {copy, exportRow, PopupRow::divider(), remove};
}

// The view callback creates the anchor, and the drive later presents popups against it; the two
// share it through `state`. The glass suffix comes from the menu surface because a glass copy
// keeps its theme's id, and both scenes would otherwise have the same name.
PerfScene popupsScene(const OverlayTheme& theme, MenuBuilder menu)
{
    PerfScene s;
    s.name = "menu popups" + std::string(dot) + theme.id + (theme.menuSurface == MenuSurface::Glass ? " glass" : "");
    s.seconds = 4;
    s.animated = true;
    struct State {
        int step = -1;
        PopupAnchor anchor;
        bool warmed = false;
    };
    auto state = std::make_shared<State>();
    s.view = [state, menu] {
        // The anchor sits 220 pt left of the right edge, its top on the middle line.
        state->anchor = makePopupAnchor();
        // The 120 pt rectangle has 220 - 120 = 100 pt of trailing padding, which puts its left
        // edge 220 pt from the right. The 24 pt of top padding doubles the block's height to 48,
        // so centring it places the rectangle's top on the middle line. Hit testing is off to keep
        // the clear rectangle from taking input meant for the menu.
        View anchor = popupAnchor(Rectangle(Color::clear()).frame(anchorSize.width, anchorSize.height), state->anchor)
                          .padding(Edge::Top, anchorSize.height)
                          .padding(Edge::Trailing, anchorFromRight - anchorSize.width)
                          .allowsHitTesting(false);
        return menu(MenuPage::Home, std::make_shared<MenuNavigation>(false, false, true))
            .overlay(anchor, Alignment::trailing());
    };
    s.drive = [state, theme](double t, OverlayWindow& window) {
        sweep(t, window);
        // Until the anchor belongs to a window there is nothing to present against, so the drive
        // only sweeps. It returns before popupStep, which leaves the step untouched. Once
        // attached, the popups are warmed up a single time, before the first action.
        if (!state->warmed) {
            if (!state->anchor || !state->anchor->window())
                return;
            state->warmed = true;
            PopupCenter::shared().warmUp(&window.window());
        }
        auto action = popupStep(t, state->step);
        if (!action)
            return;
        auto& popups = PopupCenter::shared();
        switch (*action) {
        case PopupAction::Nothing: break;
        case PopupAction::OpenFonts: presentList(fontRows(), state->anchor, theme, PopupPlacement::below(true)); break;
        case PopupAction::OpenMenu: {
            // Uses the frame's own origin as well as half its size: a window at x = 100 with a
            // width of 800 gives 500, not 400.
            Rect f = window.frame();
            presentList(menuRows(), state->anchor, theme, PopupPlacement::at({f.x + f.width / 2, f.y + f.height / 2}));
            break;
        }
        case PopupAction::Down: press(keys::Down); break;
        case PopupAction::Up: press(keys::Up); break;
        case PopupAction::TypeS: press(keyS, "s"); break;
        case PopupAction::Close: popups.close(0, true); break;
        }
    };
    // Closes the popups before letting go of the anchor they were presented against. Setting the
    // step to -1, which no slot equals, lets a replay start again with its first slot and a new
    // warm-up.
    s.tearDown = [state] {
        PopupCenter::shared().close(0, false);
        state->anchor.reset();
        state->warmed = false;
        state->step = -1;
    };
    return s;
}

} // namespace ovra::PerfSuite
