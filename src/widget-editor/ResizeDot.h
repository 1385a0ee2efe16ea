#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <optional>
#include <string>

namespace ovra {

// The accent dot at a placed widget's bottom-right corner: dragged to resize the widget, double
// clicked for its natural size (the canvas attaches both). The crosshair belongs to the dot's own
// hit circle, so it goes with the dot however the dot goes.
struct ResizeDot {
    OverlayTheme theme;
    bool active = false;  // the widget is being resized with it
    std::optional<std::string> label;  // the size read-out, in tiles

    static constexpr double diameter = 14;
    static constexpr double hitMargin = 8;
    static constexpr double hitDiameter = diameter + 2 * hitMargin;

    static double scale(bool active, bool hover) { return active ? 1.3 : hover ? 1.18 : 1; }

    // The dot's hit circle is at the top-leading corner; place the view by that corner, unframed,
    // so the read-out beside it keeps its own width.

    View body() const;
};

} // namespace ovra
