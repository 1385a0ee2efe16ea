#pragma once

#include "platform/Geometry.h"
#include "themes/OverlayTheme.h"
#include "themes/WidgetKind.h"
#include "themes/WidgetStyle.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"
#include "widget-editor/GalleryGhost.h"
#include "widgets/WidgetScreen.h"

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class WidgetEditSession;

// One widget kind in the gallery: a miniature of its starting spot and its name. A click adds it,
// a drag carries a ghost of it onto the page.
struct GalleryTile {
    WidgetKind kind = WidgetKind::Time;
    std::shared_ptr<WidgetEditSession> session;  // not observed
    WidgetScreen screen = WidgetScreen::Home;
    bool full = false;
    WidgetStyle look;
    OverlayTheme theme;
    Binding<std::optional<GalleryGhost>> ghost;
    std::function<void(WidgetKind, Point)> drop;
    // Window points to the canvas's space.
    std::function<Point(Point)> toCanvas;

    static constexpr double width = 172;
    static constexpr double miniatureHeight = 112;

    // How much the miniature of a widget of that natural size is shrunk: it fits 160 × 104 and is
    // never drawn above 0.55 of its size.
    static double scale(Size natural);
    // The miniature's card: a glass or unset card shows as a faint solid one.
    static WidgetStyle tileStyle(const WidgetStyle& look);
    // The gallery's theme with the look's font, accent and text.
    static OverlayTheme tileTheme(const OverlayTheme& theme, const WidgetStyle& look);
    static std::string tooltip(WidgetKind kind, bool full);

    View body() const;
};

} // namespace ovra
