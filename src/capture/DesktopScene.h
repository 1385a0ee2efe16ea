#pragma once

#include "platform/Color.h"
#include "ui/views/ViewValue.h"

#include <array>
#include <string>

namespace ovra {

// A drawn desktop (wallpaper, two document windows, a menu bar with the status item, a dock) shown
// behind the overlay in recordings, so clips look like a real screen without capturing one. No state
// and no clock: the same status text always gives the same picture, 1440×900 points centred in the
// space it is given.
struct DesktopScene {
    std::string menuBarText;

    static const std::array<Color, 8> dockColors;

    View body() const;
    View menuBar() const;
    static View dock();
    static View window(const std::string& title, double width, double height, int lines);
};

} // namespace ovra
