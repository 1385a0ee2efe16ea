#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>

namespace ovra {

class MenuNavigation;

// The menu page left of home: the user's "widgets" board under its chrome.
struct WidgetsPage {
    OverlayTheme theme;
    std::shared_ptr<MenuNavigation> nav;

    View body() const;
};

} // namespace ovra
