#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/State.h"

#include <string>

namespace ovra {

// The colour editor under an open colour row: 24 ready colours, a saturation and brightness field,
// a hue bar and a hex field, each writing "#RRGGBB" into `hex` at once.
struct InlineColorPicker {
    OverlayTheme theme;  // the form's theme: its text colour draws the picker
    Binding<std::string> hex;

    View body() const;

    static constexpr double fieldHeight = 110;
    static constexpr double barHeight = 16;
};

} // namespace ovra
