#pragma once

#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/ViewValue.h"

#include <functional>

namespace ovra {

// Wraps a meeting's chip or row: a click opens the meeting's popover beside the pointer.
struct EventButton {
    Meeting meeting;
    OverlayTheme theme;
    std::function<void()> onClose;  // closes the menu
    View content;

    View body() const;
    void show() const;
};

} // namespace ovra
