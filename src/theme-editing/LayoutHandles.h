#pragma once

#include "themes/OverlayTheme.h"
#include "themes/ThemeStyle.h"
#include "ui/views/State.h"

namespace ovra {

// Drag handles over the live preview for the classic card, the grid blocks and the scene widgets.
// A drag moves its handle in half-cell jumps and writes the style once, on release. Fills the area
// it is given (the preview).
struct LayoutHandles {
    Binding<ThemeStyle> style;
    OverlayTheme theme;  // the theme being edited: its accent paints the handles

    View body() const;
    void commit(const std::string& id, double col, double row) const;

    static constexpr double handleSize = 22;
};

} // namespace ovra
