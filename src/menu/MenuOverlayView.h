#pragma once

#include "menu/MenuPager.h"
#include "menu/MenuTab.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>

namespace ovra {

class CalendarAuth;
class MenuNavigation;
struct OverlayProviders;
class Scheduler;

// The root view of the overlay menu: every page stacked at once, each in a page host the pager
// moves, the compass at the bottom. Built by the application shell with its navigation state.
struct MenuOverlayView {
    // Builds the settings page for a theme, with an open-appearance and a close-settings action.
    using SettingsBuilder = std::function<View(const OverlayTheme&, std::function<void()>, std::function<void()>)>;

    Scheduler* scheduler = nullptr;
    CalendarAuth* auth = nullptr;
    // Whether the double Alt tap can read the keyboard; none: always.
    std::function<bool()> hasAccess;
    // Whether three-finger swipes reach the menu (a touchpad gesture source is live); none: no.
    std::function<bool()> swipesLive;
    OverlayTheme baseTheme;
    std::shared_ptr<MenuNavigation> nav;
    SettingsBuilder settings;
    std::function<void()> onPreview;
    std::function<void()> onClose;
    MenuPage page = MenuPage::Home;
    // The mouse buttons held now (the widget editor's release watch); none: never held.
    std::function<unsigned()> pressedMouseButtons;
    // What draws a theme picked while the menu is open; must be given and outlive the view.
    const OverlayProviders* providers = nullptr;

    View body() const;

    // Where the clocks, the agenda and the card sit on a page of that size, from the measured
    // natural sizes of the clock, the compact clock and the agenda.
    static MenuPager::Morph morph(Size page, Size clock, Size compactClock, Size agenda);
    // A theme's key: its style key, or its id when that is empty.
    static std::string themeKey(const OverlayTheme& theme);
    // The tab opener the compass calls.
    static void go(MenuNavigation& nav, MenuTab tab);
};

} // namespace ovra
