#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <memory>

namespace ovra {

class MenuNavigation;

// The menu page left of home: the user's "widgets" board, or an invitation while it is empty.
struct WidgetsPage {
    OverlayTheme theme;
    std::shared_ptr<MenuNavigation> nav;

    View body() const;
    // The empty state: the tile, the title and the line under it.
    static View emptyState(const OverlayTheme& theme);
};

} // namespace ovra
