#pragma once

#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <vector>

namespace ovra {

struct CalendarInfo;
class MenuNavigation;
struct OverlayTheme;

// The menu's places for views of folders above it, filled at start-up by the entry point (tests
// fill what they show). An empty slot shows nothing: a settings section leaves out its hairline too,
// and the Appearance page shows its placeholder.
struct MenuSlots {
    using Section = std::function<View(const OverlayTheme&)>;

    // The settings page's sections, in the page's order around its own (after a hairline each):
    // theme rules after the meeting start (given the calendars switched on); account, connector and
    // privacy after the calendars; updates at the end.
    std::function<View(const OverlayTheme&, const std::vector<CalendarInfo>&)> themeRules;
    Section account, connector, privacy, updates;
    // The settings sidebar's diagnostics question, above the page once setup is done, while
    // asksDiagnostics answers true (the process can record diagnostics and nobody answered yet).
    Section diagnosticsQuestion;
    std::function<bool()> asksDiagnostics;
    // The menu's Appearance page, with the try-on action behind its Play button.
    std::function<View(const OverlayTheme&, std::shared_ptr<MenuNavigation>, std::function<void()> onPreview)>
        appearancePage;

    static MenuSlots& shared();
};

} // namespace ovra
