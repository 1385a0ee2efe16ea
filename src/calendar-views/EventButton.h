#pragma once

#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <memory>

namespace ovra {

class ViewAnchor;

// Wraps a meeting's chip or row: a click opens the meeting's popover beside it, never over it.
struct EventButton {
    Meeting meeting;
    OverlayTheme theme;
    std::function<void()> onClose;  // closes the menu
    View content;

    View body() const;
    // Opens the popover beside the view `from` anchors (a PopupAnchor).
    void show(const std::shared_ptr<ViewAnchor>& from) const;
};

} // namespace ovra
