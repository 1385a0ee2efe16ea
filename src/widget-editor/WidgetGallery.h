#pragma once

#include "platform/Geometry.h"
#include "themes/OverlayTheme.h"
#include "themes/WidgetKind.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"
#include "widget-editor/GalleryGhost.h"

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class WidgetEditSession;

// The panel along the bottom of the widget editor: the widget kinds by group, undo and redo, Done.
// Widgets come from its tiles and go by being dropped on it; the canvas finishes both.
struct WidgetGallery {
    std::shared_ptr<WidgetEditSession> session;
    OverlayTheme theme;
    Size page;  // only compared: a new page size redraws the panel
    Binding<std::optional<GalleryGhost>> ghost;
    std::function<void()> done;
    bool sunk = false;  // a placed widget is being dragged
    bool removing = false;  // and it is over the panel
    std::function<void(WidgetKind, Point)> drop;
    // Window points to the canvas's space.
    std::function<Point(Point)> toCanvas;

    static constexpr double height = 222;
    static constexpr double bottomMargin = 28;
    static constexpr double maxWidth = 1000;
    // How far the panel lowers while a widget is dragged: 0.55 of its height.
    static constexpr double sunkDrop = 0.55 * height;
    static constexpr double tileDelaySeconds = 0.08;

    static double width(Size page) { return std::min(page.width - 64, maxWidth); }
    static double top(Size page) { return page.height - height - bottomMargin; }

    View body() const;
    // The panel redraws only when this changes: the theme's key, page, sunk, removing, the session.
    bool operator==(const WidgetGallery& other) const;
};

} // namespace ovra
