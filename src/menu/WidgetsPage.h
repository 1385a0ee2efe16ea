#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>

namespace ovra {

class MenuNavigation;

// The menu page left of home: the user's "widgets" board, or an invitation while it is empty.
struct WidgetsPage {
    OverlayTheme theme;
    std::shared_ptr<MenuNavigation> nav;

    View body() const;
    // The empty state: the tile, the title, the line under it and, given an action, "Add Widgets".
    static View emptyState(const OverlayTheme& theme, std::function<void()> add = {});
};

} // namespace ovra
