#pragma once

#include "menu/MenuTab.h"
#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class MenuNavigation;
class Settings;

// The page switcher at the bottom of the menu: the six tabs as a map of the pages on a plate, a pill
// on the tab the menu shows (its layer moves with the pager), the name of the hovered or pulled tab,
// and for five seconds after the menu opens a reminder of the swipe gestures.
struct MenuCompass {
    OverlayTheme theme;
    std::shared_ptr<MenuNavigation> nav;
    bool threeFinger = false;
    bool attention = false;
    std::function<void(MenuTab)> go;

    View body() const;

    // The swipe reminder's rule: due when fewer than four were shown, or when three days passed both
    // since the last one and since the last swipe. Counts it (unless a tool run) when due.
    static bool reminderDue(Settings& settings, SystemTime now, bool store);
    // A tab's name, tooltip and symbol.
    static const char* title(MenuTab tab);
    static const char* help(MenuTab tab);
    static const char* symbol(MenuTab tab);
};

} // namespace ovra
