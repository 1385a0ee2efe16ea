/*
 * Fills two slots of the shared menu with functions that build their view afresh from the theme
 * passed at each call, and hands the end of a pending theme deletion to the trash.
 */
#include "theme-editing/ThemeEditing.h"

#include "menu/MenuSlots.h"
#include "theme-editing/AppearanceView.h"
#include "theme-editing/ThemeRulesSection.h"
#include "theme-editing/ThemeTrash.h"
#include "ui/views/View.h"

namespace ovra {

void ThemeEditing::install()
{
    MenuSlots& slots = MenuSlots::shared();
    slots.appearancePage = [](const OverlayTheme& theme, std::shared_ptr<MenuNavigation> nav,
                              std::function<void()> onPreview) {
        return AppearanceView{.theme = theme, .onPreview = std::move(onPreview), .nav = std::move(nav)}.body();
    };
    slots.themeRules = [](const OverlayTheme& theme, const std::vector<CalendarInfo>& calendars) {
        return ThemeRulesSection{.theme = theme, .calendars = calendars}.body();
    };
}

// Without a pending deletion this removes no picture.
void ThemeEditing::finishPending() { ThemeTrash::shared()->finish(); }

} // namespace ovra
