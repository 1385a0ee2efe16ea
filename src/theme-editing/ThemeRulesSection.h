#pragma once

#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeRules.h"
#include "ui/views/Forward.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

template <class T>
class Binding;

// The settings page's "Theme rules": a theme per calendar and, when switched on, per time of day,
// kept in "themeRules". Every change is one locked write of the stored record. Main thread.
struct ThemeRulesSection {
    OverlayTheme theme;
    std::vector<CalendarInfo> calendars;  // the calendars switched on, in the page's order

    View body() const;

    // The stored rules, read afresh; the defaults when nothing readable is stored.
    static ThemeRules rules();
    // Reads the stored record, changes it and stores it whole, in one locked write; when the
    // record can't be encoded the stored value stays and the reason comes back.
    static std::optional<std::string> change(const std::function<void(ThemeRules&)>& edit);
    // Every theme, then Surprise me, as (value, label).
    static std::vector<std::pair<std::string, std::string>> choices();
    // A calendar's rule: its theme id, or empty for none ("My theme"); writing empty removes it.
    static Binding<std::string> calendarRule(const std::string& calendarKey);

private:
    View picker(std::string label, Binding<std::string> id) const;
    View calendarRow(const CalendarInfo& calendar) const;
    View menu(Binding<std::string> id, std::vector<std::pair<std::string, std::string>> options) const;
    View caption(std::string text) const;
};

} // namespace ovra
