#pragma once

#include "menu/MenuOverlayView.h"
#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>

namespace ovra {

class CalendarAuth;
class MenuNavigation;
class Scheduler;

// The home page and the chrome around the pages, drawn with the shown theme: the stage (clocks,
// card, agenda), the pause corner, the settings sidebar and its banners, and the slots of pages
// that other parts of the program fill.
struct MenuChrome {
    Scheduler* scheduler = nullptr;
    CalendarAuth* auth = nullptr;
    OverlayTheme theme;
    std::shared_ptr<MenuNavigation> nav;
    MenuOverlayView::SettingsBuilder settings;
    std::function<void()> onClose;
    bool shortcutOn = true;
    bool setupDone = true;
    bool hasAccess = true;

    // A banner or the diagnostics question wants attention.
    bool showBanner() const;

    View home() const;
    View stage(Size page) const;
    // The big clock, or the calendar page's compact one.
    View clock(bool compact) const;
    View gearCorner() const;
    View settingsSidebar() const;
    View setupBanner() const;
    View accessBanner() const;
    View appearancePlaceholder() const;

    // The clock's natural size for this theme at this moment.
    Size clockSize(bool compact) const;
    // The agenda's natural size for what it shows now.
    Size agendaSize() const;
};

// The pause end as the menu shows it: the time today, else the short weekday and the time.
std::string pauseFormat(SystemTime end);

} // namespace ovra
