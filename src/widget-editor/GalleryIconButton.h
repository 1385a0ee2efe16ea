#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <string>

namespace ovra {

// A small round icon button of the gallery's header.
struct GalleryIconButton {
    std::string symbol;
    std::string help;
    OverlayTheme theme;
    bool enabled = true;
    std::function<void()> action;
    // Ctrl-key shortcut that presses it while shown and enabled (a Qt key and modifier bits); 0: none.
    int shortcutKey = 0;
    unsigned shortcutModifiers = 0;

    View body() const;
};

} // namespace ovra
