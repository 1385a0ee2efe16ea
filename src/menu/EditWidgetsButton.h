#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>

namespace ovra {

// The capsule that opens the widget editor, at the bottom-trailing corner of Home and the Widgets page.
struct EditWidgetsButton {
    OverlayTheme theme;
    std::function<void()> action;

    static constexpr const char* tooltip = "Add, move and set up the widgets around Up next";

    View body() const;
};

} // namespace ovra
