#pragma once

#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

// One theme in the dock: its picture and its name, drawn with the page theme.
struct ThemeTile {
    OverlayTheme theme;  // the page theme
    std::string title;
    double width = 112;  // of the picture; its height is width × 0.625
    bool selected = false;
    std::function<void()> action;
    // When given, a delete button shows while the pointer is over the tile.
    std::function<void()> onDelete;
    std::function<View()> thumbnail;

    View body() const;
};

// A theme's thumbnail: the cached picture at once, else the shipped one while the drawn one comes.
// A new key keeps what shows; within 0.3 s of a change only the last key is asked for.
struct CachedThumbnail {
    OverlayTheme theme;
    OverlayOptions options;
    std::string customPath;

    View body() const;

    static constexpr double settleSeconds = 0.3;
};

// The Surprise me picture: a stripe of every designed theme's accent, blurred, with "shuffle".
View RandomTile();

} // namespace ovra
