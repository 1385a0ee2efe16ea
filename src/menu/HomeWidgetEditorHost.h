#pragma once

#include "ui/views/Forward.h"

#include <functional>
#include <memory>

namespace ovra {

class MenuNavigation;

// The widget editor over the menu's live page while the navigation state has an editing session;
// nothing otherwise.
struct HomeWidgetEditorHost {
    std::shared_ptr<MenuNavigation> nav;
    // The mouse buttons held now; unset: none.
    std::function<unsigned()> pressedButtons;

    View body() const;
};

} // namespace ovra
