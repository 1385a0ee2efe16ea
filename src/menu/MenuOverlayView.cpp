/*
 * Builds the root view of the overlay menu and works out where its home and calendar pieces sit.
 * Each build reads the settings, settles the theme, derives the flags and keys the pages depend
 * on, then stacks the pages in hosts that share the navigation's pager. Movement is not done here:
 * taps and notifications end in calls on the navigation. What has to survive a rebuild, namely the
 * observers, the picked theme and the first-show flag, lives in one shared state object.
 */
#include "menu/MenuOverlayView.h"

#include "menu/HomeWidgetEditorHost.h"
#include "menu/MenuChrome.h"
#include "menu/MenuCompass.h"
#include "menu/MenuNavigation.h"
#include "menu/MenuSlots.h"
#include "menu/PageHost.h"
#include "menu/WidgetsPage.h"
#include "overlay/OverlayNotifications.h"
#include "overlay/OverlayProviders.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "themes/ThemeImages.h"
#include "ui/views/ColorScheme.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"
#include "widgets/MenuSceneBackdrop.h"

#include <algorithm>
#include <set>

namespace ovra {

using Role = MenuPager::Role;

std::string MenuOverlayView::themeKey(const OverlayTheme& theme)
{
    return theme.styleKey.empty() ? theme.id : theme.styleKey;
}

// Computes both end layouts at once: the clock over the agenda, and the compact clock beside the
// card. Each pair is centred as a group on the same point, which lies 20 above the page's middle
// because 40 is taken off the height first.
MenuPager::Morph MenuOverlayView::morph(Size page, Size clock, Size compact, Size agenda)
{
    double W = page.width, H = page.height;
    // On a 1440 by 900 page the card is (1440 - 96) * 0.74 = 994.56 wide and 900 * 0.58 = 522
    // high; the limits take over on very large or low pages.
    double cardW = std::min((W - 96) * 0.74, 1240.0);
    double cardH = std::min(std::max(H * 0.58, 340.0), 560.0);
    double mx = W * 0.5, my = (H - 40) * 0.5;
    // L is half the height of the clock and agenda group with a gap of 56 between them; G is the
    // full width of the compact clock and card group with a gap of 72.
    double L = (clock.height + 56 + agenda.height) * 0.5;
    double G = cardW + compact.width + 72;
    MenuPager::Morph m;
    m.clock = {mx - clock.width / 2, my - L, clock.width, clock.height};
    m.compactClock = {mx - G / 2, my - compact.height / 2, compact.width, compact.height};
    m.agenda = {mx - agenda.width / 2, my + L - agenda.height, agenda.width, agenda.height};
    m.card = {mx + G / 2 - cardW, my - cardH / 2, cardW, cardH};
    return m;
}

// Translates a tab into navigation flags. Flags are cleared only when they are set, and the pages
// in the way are closed before the wanted one is opened.
void MenuOverlayView::go(MenuNavigation& nav, MenuTab tab)
{
    switch (tab) {
    case MenuTab::Settings:
        // The appearance flag comes first because the settings sidebar lies over the appearance
        // page: the pager counts settings as front only while appearance is open too.
        nav.setShowingAppearance(true);
        nav.setShowingSettings(true);
        break;
    case MenuTab::Appearance:
        if (nav.showingSettings())
            nav.setShowingSettings(false);
        if (nav.customizing())
            nav.setCustomizing(false);
        nav.setShowingAppearance(true);
        break;
    case MenuTab::Customize:
        nav.setShowingAppearance(true);
        nav.setCustomizing(true);
        break;
    case MenuTab::Widgets:
        if (nav.showingAppearance())
            nav.setShowingAppearance(false);
        if (nav.showingCalendar())
            nav.setShowingCalendar(false);
        nav.setShowingWidgets(true);
        break;
    case MenuTab::Home:
        if (nav.showingAppearance())
            nav.setShowingAppearance(false);
        if (nav.showingCalendar())
            nav.setShowingCalendar(false);
        if (nav.showingWidgets())
            nav.setShowingWidgets(false);
        break;
    case MenuTab::Calendar:
        if (nav.showingAppearance())
            nav.setShowingAppearance(false);
        if (nav.showingWidgets())
            nav.setShowingWidgets(false);
        nav.setShowingCalendar(true);
        break;
    }
}

namespace {

// What the root keeps across its rebuilds.
struct RootState {
    NotificationObserver pageSteps;
    NotificationObserver editWidgets;
    bool shown = false;
    // The last theme picked while the menu is open; empty means the menu's own theme is in use.
    std::optional<OverlayTheme> picked;
};

// The settings the root is built from; others (the compass's swipe dates written as a swipe
// starts, the options' switches) leave it alone.
std::shared_ptr<Observable> observingSettings()
{
    // An empty key passes as a change of unknown extent and rebuilds the root. A setting newly
    // read by the root must be added to this set, or changing it will not show until something
    // else causes a rebuild.
    return std::make_shared<ObservedObject>([](std::function<void()> changed) {
        return Settings::standard().observe("", [changed](const std::string& key) {
            static const std::set<std::string, std::less<>> read{
                "theme", ThemeImages::customImagePathKey, "themeStyles", "customThemes", "doubleOption", "onboardingDone",
                "shareDiagnostics"};
            if (key.empty() || read.contains(key))
                changed();
        });
    });
}

// The theme chosen in the settings while the menu is open, when it differs from the menu's own.
std::optional<OverlayTheme> followPickedTheme(const OverlayTheme& base, const std::optional<OverlayTheme>& picked)
{
    auto& settings = Settings::standard();
    std::string id = settings.string("theme", "midnight");
    // These two choices name no definite theme to switch to, so the previous pick, or none, stays
    // in force.
    if (id == "random" || (id == "custom" && settings.string(ThemeImages::customImagePathKey).empty()))
        return picked;
    OverlayTheme named = OverlayTheme::named(id);
    // The comparison is by key, not by id: a pick that shares the base theme's style key counts as
    // no pick, and the window's own background stays visible.
    if (MenuOverlayView::themeKey(named) == MenuOverlayView::themeKey(base))
        return std::nullopt;
    return named;
}

} // namespace

View MenuOverlayView::body() const
{
    // The component's function runs again on later rebuilds, so it holds its own copy of this
    // struct instead of a pointer to it.
    MenuOverlayView self = *this;
    const OverlayProviders* providers = &OverlayProviders::of(self.providers, "The menu overlay view");
    return Component("MenuOverlayView", [self, providers](Scope& s) {
        auto state = s.state(std::make_shared<RootState>()).get();
        auto nav = self.nav;
        // Not observing the navigation: the pages that show its flags observe it themselves, and a
        // swipe's flag changes must not rebuild the home page (it has no key).
        s.observe(observingSettings());
        auto& settings = Settings::standard();
        state->picked = followPickedTheme(self.baseTheme, state->picked);
        OverlayTheme theme = state->picked ? *state->picked : self.baseTheme;
        std::string key = themeKey(theme);
        bool shortcutOn = settings.boolean("doubleOption", true);
        bool setupDone = settings.boolean("onboardingDone", true);
        // The two missing callbacks default in opposite ways: no access check means access is
        // granted, no swipe check means swipes are not offered.
        bool access = !self.hasAccess || self.hasAccess();
        bool threeFinger = self.swipesLive && self.swipesLive();
        MenuChrome chrome{self.scheduler, self.auth, theme, nav, self.settings, self.onClose};
        chrome.shortcutOn = shortcutOn;
        chrome.setupDone = setupDone;
        chrome.hasAccess = access;
        bool banner = chrome.showBanner();
        // The observers are registered once and kept in the state; without this test each rebuild
        // would subscribe again.
        if (!state->pageSteps.connected()) {
            std::weak_ptr<MenuNavigation> weak = nav;
            state->pageSteps = NotificationCenter::shared().observe(ovraMenuPage, [weak](const Notification& n) {
                auto nav = weak.lock();
                if (!nav || !n.object)
                    return;
                try {
                    size_t used = 0;
                    int step = std::stoi(*n.object, &used);
                    // The whole text must be a number: "-1" steps by -1, while "1x" parses as 1
                    // but uses one character of two and is ignored. Numbers too large for an int
                    // throw and are dropped as well.
                    if (used == n.object->size())
                        nav->step(step);
                } catch (const std::exception&) {
                    // Not an integer: ignored.
                }
            });
        }
        if (!state->editWidgets.connected()) {
            std::weak_ptr<MenuNavigation> weak = nav;
            // The state owns this observer, so a strong pointer to the state in its callback would
            // form a cycle and neither would be freed.
            std::weak_ptr<RootState> root = state;
            state->editWidgets = NotificationCenter::shared().observe(ovraMenuEditWidgets, [weak, root, base = self.baseTheme](const Notification&) {
                auto nav = weak.lock();
                auto kept = root.lock();
                // The pick is read when the notification arrives, since the callback outlives the
                // build that registered it and the theme may have changed.
                if (nav && kept)
                    nav->editWidgets(kept->picked ? *kept->picked : base, WidgetScreen::Widgets);
            });
        }
        auto pager = nav->sharedPager();
        // Dark text implies a light theme, and the other way round.
        ColorScheme scheme = luminance(theme.text) < 0.5 ? ColorScheme::Light : ColorScheme::Dark;
        // Joins the values the sidebar depends on, so that the key changes with any of them. Theme
        // key "k" with the banner on, setup unfinished, access and shortcut on gives "k|1|0|1|1".
        // The compass key follows the same rule, with the swipe flag in place of the setup flag.
        std::string sidebarKey = key + "|" + (banner ? "1" : "0") + "|" + (setupDone ? "1" : "0") + "|" +
                                 (access ? "1" : "0") + "|" + (shortcutOn ? "1" : "0");
        std::string compassKey = key + "|" + (banner ? "1" : "0") + "|" + (shortcutOn ? "1" : "0") + "|" +
                                 (access ? "1" : "0") + "|" + (threeFinger ? "1" : "0");
        MenuCompass compass{theme, nav, threeFinger, banner, [nav](MenuTab tab) { go(*nav, tab); }};
        // The last argument points at the pager's own widget areas while sharing ownership of the
        // pager, so the backdrop and the pager's hit test use one list and the pager outlives its
        // users.
        MenuSceneBackdrop backdrop{theme, nav->homeShown(), nav->homeLive(), nav->widgetEditState(),
                                   std::shared_ptr<ClickThroughAreas>(pager, &pager->widgetAreas)};
        {
            std::weak_ptr<MenuNavigation> weak = nav;
            backdrop.onPress = [weak, theme](const WidgetsLayer::Press& press) {
                if (auto n = weak.lock())
                    n->widgetPress(press, WidgetScreen::Home, theme);
            };
            backdrop.onEdit = [weak, theme] {
                if (auto n = weak.lock())
                    n->editWidgets(theme, WidgetScreen::Home);
            };
            backdrop.onRemove = [weak, theme](int index) {
                if (auto n = weak.lock())
                    n->removeWidget(index, WidgetScreen::Home, theme);
            };
        }
        // A theme picked while the menu is open brings its own background over the window's; the
        // stack around it keeps the pages' places, and it fades in and out with its theme.
        Views picked;
        if (state->picked) {
            // The request points into the kept state, not at a local copy of the theme.
            OverlayProviders::BackgroundRequest request{&*state->picked, true, true, nullptr};
            View background = providers->background ? providers->background(request) : EmptyView();
            // The background must not take clicks meant for the pages. Its identity includes the
            // image path, so a new custom image under the same theme id also counts as a new
            // background and fades in.
            picked.push_back(background.allowsHitTesting(false)
                                 .id(state->picked->id + "|" + settings.string(ThemeImages::customImagePathKey))
                                 .transition(Transition::opacity()));
        }
        // The order runs from back to front. The tap catcher lies under the settings sidebar, so a
        // tap beside the sidebar closes it, and the editor comes last, over everything.
        Views layers{
            ZStack(std::move(picked)),
            PageHost(pager, Role::Backdrop, key, backdrop.body()),
            PageHost(pager, Role::Home, std::nullopt, chrome.home()),
            PageHost(pager, Role::Widgets, key, WidgetsPage{theme, nav}.body()),
            PageHost(pager, Role::Appearance, key,
                     MenuSlots::shared().appearancePage ? MenuSlots::shared().appearancePage(theme, nav, self.onPreview)
                                                        : chrome.appearancePlaceholder()),
            PageHost(pager, Role::Catcher, std::nullopt,
                     Rectangle(Color::clear())
                         .contentShape([](Rect r) { return Path::rect(r); })
                         .onTapGesture([nav] { nav->setShowingSettings(false); })),
            PageHost(pager, Role::Settings, sidebarKey,
                     chrome.settingsSidebar().frame(Frame::fill().align(Alignment::leading()))),
            IsolatedHost(compassKey, [compass, scheme] { return compass.body().environment(colorScheme, scheme); })
                .frame(1000, 156)
                .frame(Frame::fill().align(Alignment::bottom())),
            PageHost(pager, Role::Editor, std::string("editor"),
                     HomeWidgetEditorHost{nav, self.pressedMouseButtons}.body()),
        };
        // The fade is tied to the picked theme's id, with an empty string for no pick, so other
        // rebuilds do not start it.
        View root = ZStack(std::move(layers))
                        .animation(ViewAnimation::easeInOut(0.45), state->picked ? state->picked->id : std::string())
                        .environment(colorScheme, scheme);
        // The jump to the calendar belongs to the first build only; repeated on a rebuild it would
        // pull the user back from another page.
        if (!state->shown) {
            state->shown = true;
            if (self.page == MenuPage::Calendar)
                nav->jump(true);
        }
        return root;
    });
}

} // namespace ovra
